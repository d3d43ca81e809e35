import { useEffect, useState, type FormEvent } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ApiError, api, unwrap } from "../../shared/api/client";
import { Dialog } from "../../shared/components/Dialog";
import { waitText } from "../../shared/format";
import type { Ask } from "./confirm";
import { confirmNow, initialSession, loseSession, sessionQuery, sessionScope } from "./session";

type Open = { words: string; resolve: (ok: boolean) => void; scope: number; opener: Element | null };

// The password way of confirming an admin action away from home.
export function ConfirmDialog({ register }: { register: (ask: Ask) => () => void }) {
  const qc = useQueryClient();
  const { user } = useQuery(sessionQuery).data ?? initialSession;
  const [open, setOpen] = useState<Open | null>(null);
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [blockedUntil, setBlockedUntil] = useState(0);
  const [now, setNow] = useState(Date.now());

  const check = useMutation({
    mutationFn: (pw: string) => unwrap(api.POST("/api/auth/confirm", { body: { password: pw } })),
    onSuccess: () => confirmNow(qc, "password"),
  });
  const busy = check.isPending;

  useEffect(
    () =>
      register(
        (words) =>
          new Promise<boolean>((resolve) => {
            setPassword("");
            setError("");
            setOpen({ words, resolve, scope: sessionScope(qc), opener: document.activeElement });
          }),
      ),
    [register, qc],
  );

  useEffect(() => {
    if (blockedUntil <= Date.now()) return;
    const t = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(t);
  }, [blockedUntil]);

  if (!open) return null;

  const close = (ok: boolean) => {
    const o = open;
    setOpen(null);
    o.resolve(ok && sessionScope(qc) === o.scope);
  };

  const blocked = blockedUntil > now;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy || blocked) return;
    setError("");
    try {
      await check.mutateAsync(password);
      close(true);
    } catch (err) {
      if (err instanceof ApiError && err.status === 401 && err.message === "sign in required") {
        loseSession(qc);
        close(false);
      } else if (err instanceof ApiError && err.status === 429) {
        setBlockedUntil(Date.now() + err.retryAfter * 1000);
        setNow(Date.now());
        setError("Too many tries.");
      } else if (err instanceof ApiError && err.status === 401) {
        setError("That password isn’t right. Try again.");
      } else {
        setError(err instanceof ApiError ? err.message : "Couldn’t check your password. Try again.");
      }
    }
  };

  return (
    <Dialog labelledBy="confirm-title" onClose={() => close(false)} locked={busy} opener={open.opener} onSubmit={submit}>
      <h2 id="confirm-title">Enter your password</h2>
      <p>You’re away from home. Enter your password to {open.words}.</p>
      <label className="field">
        <span>Password for {user?.name}</span>
        <input
          data-autofocus
          type="password"
          autoComplete="current-password"
          maxLength={256}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
      </label>
      {error && (
        <p className="error" role="alert">
          {error}
          {blocked ? ` Try again in ${waitText((blockedUntil - now) / 1000)}.` : ""}
        </p>
      )}
      <p className="note">This browser won’t ask again for 10 minutes. This action is recorded in the server’s log.</p>
      <div className="actions">
        <button type="button" onClick={() => close(false)} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={busy || blocked || password === ""}>
          {busy ? "Checking…" : "Continue"}
        </button>
      </div>
    </Dialog>
  );
}
