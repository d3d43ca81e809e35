// The session: who is signed in and what the server says about this visit,
// held as one query so that every screen reads the same state. Signing in,
// signing out, creating the first admin, confirming and losing the session
// all change this one entry of the query cache.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";
import type { AuthStatus, User } from "../../shared/api/types";
import { remove, removePrefixed, storageKeys, writeText } from "../../shared/storage";

export type SessionStatus = "loading" | "setup" | "login" | "ready";
export type SignedInWith = "password" | "setup" | "passkey";
export type ConfirmedWith = "password" | "passkey";

export interface AuthState {
  status: SessionStatus;
  user?: User;
  adminAllowed: boolean;
  adminLimit?: "network" | "https";
  onAdminNetwork: boolean;
  challenge?: { provider: "turnstile" | "recaptcha"; siteKey: string };
  passkeysOn: boolean;
  passkeys: boolean;
  passkeysHere: number;
  signedInWith?: SignedInWith;
  // Goes up at every sign-in, sign-up, sign-out and loss of the session;
  // work that began under another scope is dropped.
  scope: number;
  // The confirmation window (epoch milliseconds, 0 for none) and its way.
  confirmedUntil: number;
  confirmedWith: ConfirmedWith;
}

export const initialSession: AuthState = {
  status: "loading",
  adminAllowed: false,
  onAdminNetwork: false,
  passkeysOn: false,
  passkeys: false,
  passkeysHere: 0,
  scope: 0,
  confirmedUntil: 0,
  confirmedWith: "password",
};

export const CONFIRM_WINDOW_MS = 600000;

// Reads the status reply into the session state; the previous state keeps
// `signedInWith` only while the same person stays signed in, and its scope
// and confirmation window unless the reply holds a later one.
export function stateFromStatus(s: AuthStatus, prev: AuthState, now = Date.now()): AuthState {
  const status: SessionStatus = s.setupRequired ? "setup" : s.user ? "ready" : "login";
  const c = s.challenge;
  const challenge =
    c && (c.provider === "turnstile" || c.provider === "recaptcha") && c.siteKey
      ? { provider: c.provider as "turnstile" | "recaptcha", siteKey: c.siteKey }
      : undefined;
  const until = Date.parse(s.confirmedUntil ?? s.adminConfirmedUntil ?? "");
  const confirmed = !Number.isNaN(until) && until > now;
  return {
    status,
    user: s.user,
    adminAllowed: !!s.adminAllowed,
    adminLimit: s.adminLimit,
    onAdminNetwork: !!s.onAdminNetwork,
    challenge,
    passkeysOn: s.passkeysOn ?? false,
    passkeys: s.passkeys ?? false,
    passkeysHere: s.passkeysHere ?? 0,
    signedInWith: s.user && prev.user?.id === s.user.id ? prev.signedInWith : undefined,
    scope: prev.scope,
    confirmedUntil: confirmed ? until : prev.confirmedUntil,
    confirmedWith: confirmed ? (s.confirmedWith ?? "password") : prev.confirmedWith,
  };
}

export function currentSession(qc: QueryClient): AuthState {
  return qc.getQueryData<AuthState>(keys.session) ?? initialSession;
}

export function sessionScope(qc: QueryClient): number {
  return currentSession(qc).scope;
}

export const sessionQuery = queryOptions({
  queryKey: keys.session,
  queryFn: async ({ client }): Promise<AuthState> => {
    let reply: AuthStatus;
    try {
      reply = await unwrap(api.GET("/api/auth/status"));
    } catch {
      // Whatever went wrong, the person can still try to sign in.
      return { ...currentSession(client), status: "login", user: undefined };
    }
    const next = stateFromStatus(reply, currentSession(client));
    if (next.user) writeText("local", storageKeys.signedIn, String(next.user.id));
    else remove("local", storageKeys.signedIn);
    return next;
  },
  retry: false,
  // Read at start and refreshed when the session changes (or the event
  // stream reconnects), not on every focus of the window.
  staleTime: Infinity,
  // The scope and the confirmation window live here for the page's life.
  gcTime: Infinity,
});

function update(qc: QueryClient, change: (s: AuthState) => AuthState) {
  qc.setQueryData<AuthState>(keys.session, (s) => change(s ?? initialSession));
}

// A new scope with the confirmation window closed.
const nextScope = (s: AuthState): AuthState => ({ ...s, scope: s.scope + 1, confirmedUntil: 0, confirmedWith: "password" });

const refresh = (qc: QueryClient) => qc.invalidateQueries({ queryKey: keys.session });

// After a password, setup or passkey sign-in: nothing of the previous
// person stays in the cache, not even from requests still in flight.
export async function completeSignIn(qc: QueryClient, user: User, how: SignedInWith) {
  await qc.cancelQueries({ queryKey: keys.session });
  qc.removeQueries({ predicate: (q) => q.queryKey[0] !== keys.session[0] });
  update(qc, (s) => ({ ...nextScope(s), status: "ready", user, signedInWith: how, passkeysHere: 0 }));
  await refresh(qc);
}

export async function signOut(qc: QueryClient) {
  update(qc, nextScope);
  removePrefixed("local", [...storageKeys.newEpisodesPerPerson]);
  try {
    await api.POST("/api/auth/logout");
  } catch {
    // signed out here whatever the server said
  }
  await qc.cancelQueries({ queryKey: keys.session });
  qc.removeQueries({ predicate: (q) => q.queryKey[0] !== keys.session[0] });
  update(qc, (s) => ({ ...s, status: "login", user: undefined, signedInWith: undefined }));
  await refresh(qc);
}

// A request outside sign-in and setup answered 401: the sign-in page shows,
// or the shell again if the session turns out to be good after all.
export function loseSession(qc: QueryClient) {
  update(qc, (s) => ({ ...nextScope(s), status: s.status === "ready" ? "login" : s.status }));
  removePrefixed("local", [...storageKeys.newEpisodesPerPerson]);
  void refresh(qc);
}

export function confirmNow(qc: QueryClient, how: ConfirmedWith, now = Date.now()) {
  update(qc, (s) => ({ ...s, confirmedUntil: now + CONFIRM_WINDOW_MS, confirmedWith: how }));
}

// Minutes left in the window, rounded up; 0 when past.
export function minutesLeft(s: AuthState, now = Date.now()): number {
  const left = s.confirmedUntil - now;
  return left <= 0 ? 0 : Math.ceil(left / 60000);
}
