// The session scope and the confirmation window: page-wide state that
// outlives any one screen.

let scope = 0;

// Goes up at every sign-in, sign-up, sign-out and loss of the session; work
// that began under another scope is dropped.
export function sessionScope(): number {
  return scope;
}
export function raiseScope(): number {
  return ++scope;
}

export type ConfirmedWith = "password" | "passkey";

type Listener = () => void;
const listeners = new Set<Listener>();
let confirmedUntil = 0;
let confirmedWith: ConfirmedWith = "password";

export const CONFIRM_WINDOW_MS = 600000;

export function confirmation(): { until: number; with: ConfirmedWith } {
  return { until: confirmedUntil, with: confirmedWith };
}

function set(until: number, how: ConfirmedWith) {
  if (until === confirmedUntil && how === confirmedWith) return;
  confirmedUntil = until;
  confirmedWith = how;
  for (const l of listeners) l();
}

export function confirmNow(how: ConfirmedWith, now = Date.now()) {
  set(now + CONFIRM_WINDOW_MS, how);
}

export function resetConfirmation() {
  set(0, "password");
}

// From the status reply: taken only when it lies in the future.
export function confirmationFromStatus(
  until: string | undefined,
  adminUntil: string | undefined,
  how: ConfirmedWith | undefined,
  now = Date.now(),
) {
  const text = until ?? adminUntil;
  if (!text) return;
  const t = Date.parse(text);
  if (Number.isNaN(t) || t <= now) return;
  set(t, how ?? "password");
}

export function onConfirmationChange(l: Listener): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

// Minutes left in the window, rounded up; 0 when past.
export function minutesLeft(now = Date.now()): number {
  const left = confirmedUntil - now;
  return left <= 0 ? 0 : Math.ceil(left / 60000);
}
