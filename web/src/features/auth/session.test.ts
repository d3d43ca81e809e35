import { describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { keys } from "../../shared/api/keys";
import { completeSignIn, initialSession, stateFromStatus, type AuthState } from "./session";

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

describe("the confirmation window from the status reply", () => {
  const now = Date.parse("2026-01-01T12:00:00Z");
  it.each([
    [{ confirmedUntil: "2026-01-01T12:05:00Z", confirmedWith: "passkey" as const }, now + 300000, "passkey"],
    [{ adminConfirmedUntil: "2026-01-01T12:05:00Z" }, now + 300000, "password"],
    [{ confirmedUntil: "2026-01-01T11:55:00Z" }, 0, "password"],
    [{ confirmedUntil: "not a time" }, 0, "password"],
  ])("%j", (reply, until, how) => {
    const s = stateFromStatus({ setupRequired: false, adminAllowed: true, ...reply }, { ...base, confirmedUntil: 0 }, now);
    expect([s.confirmedUntil, s.confirmedWith]).toEqual([until, how]);
  });
});

describe("signing in", () => {
  it("drops everything of the previous person, even answers still in flight", async () => {
    const qc = new QueryClient();
    qc.setQueryData(keys.session, base);
    qc.setQueryData(["home"], "the first person's home");
    let answer: (v: string) => void = () => {};
    const late = qc.fetchQuery({ queryKey: ["libraries"], queryFn: () => new Promise<string>((r) => (answer = r)) });
    await completeSignIn(qc, { id: 2, name: "b", isAdmin: false }, "password");
    answer("the first person's libraries");
    await late.catch(() => {}); // removed queries are cancelled
    expect(qc.getQueryData(["home"])).toBeUndefined();
    expect(qc.getQueryData(["libraries"])).toBeUndefined();
    const s = qc.getQueryData<AuthState>(keys.session)!;
    expect([s.status, s.user?.id, s.signedInWith, s.scope, s.confirmedUntil]).toEqual(["ready", 2, "password", 4, 0]);
  });
});
