// Admin writes that the server may refuse until the person confirms it is
// them (away from home): ask once, then retry once.
import { isConfirmationRequired } from "../api/client";
import { sessionScope } from "./session";

export class ConfirmationCancelled extends Error {
  override name = "ConfirmationCancelled";
  constructor() {
    super("");
  }
}

type Ask = (words: string) => Promise<boolean>;
let ask: Ask | null = null;
let pending: Promise<boolean> | null = null;

// The dialog registers itself while mounted.
export function registerConfirmDialog(fn: Ask): () => void {
  ask = fn;
  return () => {
    if (ask === fn) ask = null;
  };
}

export async function withConfirm<T>(action: () => Promise<T>, words: string): Promise<T> {
  const scope = sessionScope();
  try {
    return await action();
  } catch (e) {
    if (!isConfirmationRequired(e)) throw e;
  }
  if (sessionScope() !== scope || !ask) throw new ConfirmationCancelled();
  // Only one dialog at a time: a second request shares its answer.
  if (!pending) {
    pending = ask(words).finally(() => {
      pending = null;
    });
  }
  const ok = await pending;
  if (!ok || sessionScope() !== scope) throw new ConfirmationCancelled();
  return action();
}
