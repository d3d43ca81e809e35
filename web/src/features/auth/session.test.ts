import { describe, expect, it } from "vitest";
import { initialSession, stateFromStatus, type AuthState } from "./session";

const base: AuthState = { ...initialSession, status: "ready", user: { id: 1, name: "a", isAdmin: true }, adminAllowed: true, onAdminNetwork: true, signedInWith: "setup", scope: 3 };

describe("status reply", () => {
  it.each([
    [{ setupRequired: true, adminAllowed: true }, "setup"],
    [{ setupRequired: false, adminAllowed: false }, "login"],
    [{ setupRequired: false, adminAllowed: true, user: { id: 2, name: "b", isAdmin: false } }, "ready"],
  ])("%j gives %s", (s, want) => expect(stateFromStatus(s, base).status).toBe(want));

  it("keeps the way of signing in only for the same person", () => {
    expect(stateFromStatus({ setupRequired: false, adminAllowed: true, user: { id: 1, name: "a", isAdmin: true } }, base).signedInWith).toBe("setup");
    expect(stateFromStatus({ setupRequired: false, adminAllowed: true, user: { id: 2, name: "b", isAdmin: false } }, base).signedInWith).toBeUndefined();
  });

  it("ignores check providers it cannot show", () => {
    const s = stateFromStatus({ setupRequired: false, adminAllowed: true, challenge: { provider: "hcaptcha", siteKey: "k" } }, base);
    expect(s.challenge).toBeUndefined();
  });
});
