// Admin writes that the server may refuse until the person confirms it is
// them (away from home): ask once, then retry once.
import { isConfirmationRequired } from "../../shared/api/client";

export class ConfirmationCancelled extends Error {
  override name = "ConfirmationCancelled";
  constructor() {
    super("");
  }
}

export type Ask = (words: string) => Promise<boolean>;
export type WithConfirm = <T>(action: () => Promise<T>, words: string) => Promise<T>;

export interface Confirmer {
  // The dialog registers itself while mounted.
  register(ask: Ask): () => void;
  withConfirm: WithConfirm;
}

// One per page (the confirmation provider holds it); `scope` reads the
// session scope.
export function createConfirmer(scope: () => number): Confirmer {
  let ask: Ask | null = null;
  let pending: Promise<boolean> | null = null;
  return {
    register(fn) {
      ask = fn;
      return () => {
        if (ask === fn) ask = null;
      };
    },
    async withConfirm(action, words) {
      const began = scope();
      try {
        return await action();
      } catch (e) {
        if (!isConfirmationRequired(e)) throw e;
      }
      if (scope() !== began || !ask) throw new ConfirmationCancelled();
      // Only one dialog at a time: a second request shares its answer.
      if (!pending) {
        pending = ask(words).finally(() => {
          pending = null;
        });
      }
      const ok = await pending;
      if (!ok || scope() !== began) throw new ConfirmationCancelled();
      return action();
    },
  };
}
