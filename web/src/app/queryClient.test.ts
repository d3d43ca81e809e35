import { describe, expect, it } from "vitest";
import { ApiError } from "../shared/api/client";
import { keys } from "../shared/api/keys";
import type { AuthState } from "../features/auth";
import { makeQueryClient } from "./queryClient";

const signedIn: AuthState = {
  status: "ready",
  user: { id: 1, name: "Ada", isAdmin: true },
  adminAllowed: true,
  onAdminNetwork: false,
  passkeysOn: false,
  passkeys: false,
  passkeysHere: 0,
  scope: 7,
  confirmedUntil: Date.now() + 60000,
  confirmedWith: "password",
};

describe("a 401 seen by the query cache", () => {
  const refusal = (url: string) => new ApiError(401, { detail: "sign in required" }, null, url);

  it.each([
    ["a query outside sign-in", "query", "http://h/api/home", "login", 8],
    ["a mutation outside sign-in", "mutation", "http://h/api/libraries", "login", 8],
    ["the sign-in request", "mutation", "http://h/api/auth/login", "ready", 7],
    ["the setup request", "mutation", "http://h/api/setup", "ready", 7],
  ])("from %s", async (_name, kind, url, status, scope) => {
    const qc = makeQueryClient();
    qc.setQueryData(keys.session, signedIn);
    const fail = () => Promise.reject(refusal(url));
    if (kind === "query") await qc.fetchQuery({ queryKey: ["home"], queryFn: fail, retry: false }).catch(() => {});
    else await qc.getMutationCache().build(qc, { mutationFn: fail }).execute(undefined).catch(() => {});
    const s = qc.getQueryData<AuthState>(keys.session)!;
    expect([s.status, s.scope]).toEqual([status, scope]);
    // A lost session closes the confirmation window too.
    expect(s.confirmedUntil > 0).toBe(status === "ready");
  });
});
