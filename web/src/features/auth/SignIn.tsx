import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { ApiError } from "../../shared/api/client";
import { serverQuery } from "../../shared/api/queries";
import { Challenge } from "./Challenge";
import { useAuth, useSetupAdmin, useSignIn } from "./useAuth";

// The one page for creating the first admin and for signing in.
export function SignIn({ linkVariant = false }: { linkVariant?: boolean }) {
  const auth = useAuth();
  const server = useQuery({ ...serverQuery, retry: false });
  const setupMode = auth.status === "setup";
  const [name, setName] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const signIn = useSignIn();
  const setupAdmin = useSetupAdmin();
  const busy = signIn.isPending || setupAdmin.isPending;
  // The check token, bound to the provider and site key it was made for.
  const [token, setToken] = useState<{ bound: string; value: string } | null>(null);
  const [resets, setResets] = useState(0);

  const challenge = auth.challenge;
  const bound = challenge ? `${challenge.provider}\n${challenge.siteKey}` : "";
  const currentToken = challenge && token?.bound === bound ? token.value : undefined;
  const needsToken = !!challenge && !currentToken;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    if (setupMode && password !== confirm) {
      setError("Passwords do not match.");
      return;
    }
    setError("");
    try {
      await (setupMode ? setupAdmin : signIn).mutateAsync({ name: name.trim(), password, challengeToken: currentToken });
    } catch (err) {
      setError(err instanceof ApiError && err.message ? err.message : "Couldn’t reach the server. Check your connection and try again.");
      setToken(null);
      setResets((n) => n + 1);
      void auth.refresh();
    }
  };

  const serverName = server.data?.name;
  const panel = (title: string, subtitle: string, body?: React.ReactNode, line?: string) => (
    <main className="signin">
      <div className="panel">
        <img src="/favicon.svg" alt="" width={48} height={48} className="logo" />
        {serverName && <p className="server-name">{serverName}</p>}
        <h1>{title}</h1>
        <p className="subtitle">{subtitle}</p>
        {body}
      </div>
      {line && <p className="under">{line}</p>}
    </main>
  );

  if (setupMode && !auth.adminAllowed) {
    return panel("This server isn’t set up yet", "For safety, the first account can only be created from the server’s home network or tailnet.");
  }

  const form = (
    <form onSubmit={submit} className="form">
      <label className="field">
        <span>Name</span>
        <input
          name="name"
          autoComplete="username"
          required
          maxLength={64}
          placeholder={setupMode ? "What people will see, such as Sam" : undefined}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <label className="field">
        <span>Password</span>
        <input
          name="password"
          type="password"
          autoComplete={setupMode ? "new-password" : "current-password"}
          required
          minLength={setupMode ? 8 : undefined}
          maxLength={256}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      {setupMode && (
        <label className="field">
          <span>Confirm password</span>
          <input
            name="confirm"
            type="password"
            autoComplete="new-password"
            required
            maxLength={256}
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        </label>
      )}
      {challenge && (
        <Challenge
          provider={challenge.provider}
          siteKey={challenge.siteKey}
          action={setupMode ? "setup" : "login"}
          resetCount={resets}
          onToken={(t) => setToken(t ? { bound, value: t } : null)}
        />
      )}
      {setupMode && <p className="note">The first admin is made from the home network. You’re on it.</p>}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="primary" disabled={busy || needsToken}>
        {busy ? "…" : setupMode ? "Create admin and continue" : "Sign in"}
      </button>
    </form>
  );

  if (setupMode) {
    return panel(
      "Create the first admin",
      "This server is new. The first account runs it and adds everyone else.",
      form,
      "Next: choose your Movies and TV folders.",
    );
  }
  return panel(
    linkVariant ? "Sign in to link a device" : "Sign in",
    linkVariant
      ? "Your TV or the Pellucine app is showing a code. Sign in, then check it matches before you approve it."
      : "Your movies, shows and live TV, on this server.",
    form,
    "Forgot your password? An admin of this server can set a new one.",
  );
}
