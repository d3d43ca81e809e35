import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { api, unwrap, UNAUTHORIZED_EVENT } from "../api/client";
import type { AuthStatus, Credentials, User } from "../api/pending";
import { remove, removePrefixed, writeText } from "../lib/storage";
import { confirmationFromStatus, raiseScope, resetConfirmation } from "./session";

export type SessionStatus = "loading" | "setup" | "login" | "ready";
export type SignedInWith = "password" | "setup" | "passkey";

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
}

export interface Auth extends AuthState {
  refresh: () => Promise<void>;
  login: (name: string, password: string, challengeToken?: string) => Promise<void>;
  setup: (name: string, password: string, challengeToken?: string) => Promise<void>;
  signedIn: (user: User) => void;
  logout: () => Promise<void>;
}

const initial: AuthState = {
  status: "loading",
  adminAllowed: false,
  onAdminNetwork: false,
  passkeysOn: false,
  passkeys: false,
  passkeysHere: 0,
};

const NEW_EPISODE_KEYS = ["pelc.newEpisodes.cursor:", "pelc.newEpisodes.banner:"];

// Reads the status reply into the session state; the previous state keeps
// `signedInWith` only while the same person stays signed in.
export function stateFromStatus(s: AuthStatus, prev: AuthState): AuthState {
  const status: SessionStatus = s.setupRequired ? "setup" : s.user ? "ready" : "login";
  const c = s.challenge;
  const challenge =
    c && (c.provider === "turnstile" || c.provider === "recaptcha") && c.siteKey
      ? { provider: c.provider as "turnstile" | "recaptcha", siteKey: c.siteKey }
      : undefined;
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
  };
}

const AuthContext = createContext<Auth | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const [state, setState] = useState<AuthState>(initial);
  const stateRef = useRef(state);
  stateRef.current = state;

  const refresh = useCallback(async () => {
    try {
      const s = await unwrap(api.GET("/api/auth/status"));
      const next = stateFromStatus(s, stateRef.current);
      confirmationFromStatus(s.confirmedUntil, s.adminConfirmedUntil, s.confirmedWith);
      if (next.user) writeText("local", "pelc.newEpisodes.signedIn", String(next.user.id));
      else remove("local", "pelc.newEpisodes.signedIn");
      setState(next);
    } catch {
      // Whatever went wrong, the person can still try to sign in.
      setState((prev) => ({ ...prev, status: "login", user: undefined }));
    }
  }, []);

  const complete = useCallback(
    async (user: User, how: SignedInWith) => {
      raiseScope();
      resetConfirmation();
      queryClient.clear();
      setState((prev) => ({ ...prev, status: "ready", user, signedInWith: how, passkeysHere: 0 }));
      await refresh();
    },
    [queryClient, refresh],
  );

  const login = useCallback(
    async (name: string, password: string, challengeToken?: string) => {
      const body: Credentials = { name, password };
      if (challengeToken) body.challengeToken = challengeToken;
      const u = await unwrap(api.POST("/api/auth/login", { body }));
      await complete({ id: u.id, name: u.name, isAdmin: u.isAdmin }, "password");
    },
    [complete],
  );

  const setup = useCallback(
    async (name: string, password: string, challengeToken?: string) => {
      const body: Credentials = { name, password };
      if (challengeToken) body.challengeToken = challengeToken;
      const u = await unwrap(api.POST("/api/setup", { body }));
      await complete({ id: u.id, name: u.name, isAdmin: u.isAdmin }, "setup");
    },
    [complete],
  );

  const signedIn = useCallback((user: User) => void complete(user, "passkey"), [complete]);

  const logout = useCallback(async () => {
    raiseScope();
    resetConfirmation();
    removePrefixed("local", NEW_EPISODE_KEYS);
    try {
      await api.POST("/api/auth/logout");
    } catch {
      // signed out here whatever the server said
    }
    queryClient.clear();
    setState((prev) => ({ ...prev, status: "login", user: undefined, signedInWith: undefined }));
    await refresh();
  }, [queryClient, refresh]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(() => {
    const lost = () => {
      raiseScope();
      resetConfirmation();
      removePrefixed("local", NEW_EPISODE_KEYS);
      setState((prev) => (prev.status === "ready" ? { ...prev, status: "login" } : prev));
      void refresh();
    };
    window.addEventListener(UNAUTHORIZED_EVENT, lost);
    return () => window.removeEventListener(UNAUTHORIZED_EVENT, lost);
  }, [refresh]);

  const value = useMemo<Auth>(
    () => ({ ...state, refresh, login, setup, signedIn, logout }),
    [state, refresh, login, setup, signedIn, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): Auth {
  const v = useContext(AuthContext);
  if (!v) throw new Error("useAuth outside AuthProvider");
  return v;
}
