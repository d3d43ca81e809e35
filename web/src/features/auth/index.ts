// The public face of sign-in and the session: what other features and the
// app may use.
export { SignIn } from "./SignIn";
export { useAuth, useSignIn, useSetupAdmin, useSignOut, ConfirmProvider, useWithConfirm } from "./useAuth";
export { ConfirmationCancelled } from "./confirm";
export { loseSession, sessionQuery, minutesLeft, type AuthState, type SessionStatus } from "./session";
