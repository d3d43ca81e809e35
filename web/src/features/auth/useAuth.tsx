// The session as screens use it: the state from the session query and the
// operations that change it, each a mutation.
import { createContext, useCallback, useContext, useState, type ReactNode } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { keys } from "../../shared/api/keys";
import type { Credentials, User } from "../../shared/api/types";
import { ConfirmDialog } from "./ConfirmDialog";
import { createConfirmer, type Ask, type Confirmer, type WithConfirm } from "./confirm";
import { completeSignIn, initialSession, sessionQuery, sessionScope, signOut, type AuthState } from "./session";

export function useAuth(): AuthState & { refresh: () => Promise<void> } {
  const qc = useQueryClient();
  const q = useQuery(sessionQuery);
  const refresh = useCallback(() => qc.invalidateQueries({ queryKey: keys.session }), [qc]);
  return { ...(q.data ?? initialSession), refresh };
}

type SignInInput = { name: string; password: string; challengeToken?: string };

function body({ name, password, challengeToken }: SignInInput): Credentials {
  const b: Credentials = { name, password };
  if (challengeToken) b.challengeToken = challengeToken;
  return b;
}

const asUser = (u: User): User => ({ id: u.id, name: u.name, isAdmin: u.isAdmin });

// Password sign-in (POST /api/auth/login).
export function useSignIn() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: SignInInput) => unwrap(api.POST("/api/auth/login", { body: body(input) })),
    onSuccess: (u) => completeSignIn(qc, asUser(u), "password"),
  });
}

// Creating the first admin (POST /api/setup).
export function useSetupAdmin() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: SignInInput) => unwrap(api.POST("/api/setup", { body: body(input) })),
    onSuccess: (u) => completeSignIn(qc, asUser(u), "setup"),
  });
}

export function useSignOut() {
  const qc = useQueryClient();
  return useMutation({ mutationFn: () => signOut(qc) });
}

const ConfirmContext = createContext<Confirmer | null>(null);

// Holds the page's confirmation dialog for admin actions away from home.
export function ConfirmProvider({ children }: { children: ReactNode }) {
  const qc = useQueryClient();
  const [confirmer] = useState(() => createConfirmer(() => sessionScope(qc)));
  const register = useCallback((ask: Ask) => confirmer.register(ask), [confirmer]);
  return (
    <ConfirmContext.Provider value={confirmer}>
      {children}
      <ConfirmDialog register={register} />
    </ConfirmContext.Provider>
  );
}

// Runs an admin write, asking the person to confirm it is them when the
// server wants that, then retrying once.
export function useWithConfirm(): WithConfirm {
  const c = useContext(ConfirmContext);
  if (!c) throw new Error("useWithConfirm outside ConfirmProvider");
  return c.withConfirm;
}
