// Screens loaded on first use. When a screen's module fails to load (the
// server is down, or it was updated and the old module names are gone), the
// page reloads itself once for that failure, but only once the server
// answers again, so an outage never swaps the app for the browser's error
// page. A second failure with the same message is shown as the screen's
// error.
import { lazyRouteComponent } from "@tanstack/react-router";
import { readText, writeText } from "./storage";

const MODULE_LOAD_ERRORS = [
  "Failed to fetch dynamically imported module",
  "error loading dynamically imported module",
  "Importing a module script failed",
];

export function isModuleLoadError(e: unknown): e is Error {
  return e instanceof Error && MODULE_LOAD_ERRORS.some((p) => e.message.startsWith(p));
}

// A screen whose module failed to load: the page reloads for it once the
// server answers again (see ScreenError, which starts the wait when the
// screen shows).
export class ServerUnreachable extends Error {
  override name = "ServerUnreachable";
  constructor(readonly loadError: string) {
    super("Couldn’t reach the server, so this screen didn’t open. It opens when the server answers again.");
  }
}

// The same key the router keeps, so either marks the one reload.
export const reloadKey = (message: string) => "tanstack_router_reload:" + message;

async function serverAnswers(): Promise<boolean> {
  try {
    const r = await fetch("/api/health", { cache: "no-store", signal: AbortSignal.timeout(5000) });
    return r.ok;
  } catch {
    return false;
  }
}

let waiting = false;

// Polls the server's health and reloads the page once it answers.
export function reloadWhenServerAnswers(message: string, opts: { answers?: () => Promise<boolean>; every?: number; reload?: () => void } = {}) {
  if (waiting) return;
  waiting = true;
  const answers = opts.answers ?? serverAnswers;
  const reload = opts.reload ?? (() => window.location.reload());
  const tick = async () => {
    if (await answers()) {
      waiting = false;
      writeText("session", reloadKey(message), "1");
      reload();
      return;
    }
    setTimeout(() => void tick(), opts.every ?? 2000);
  };
  void tick();
}

// The failure a screen's module load ends in: the original error once the
// page already reloaded for it (shown as the screen's error), else one that
// waits for the server.
export function moduleLoadFailure(e: unknown): unknown {
  if (!isModuleLoadError(e) || readText("session", reloadKey(e.message)) !== null) return e;
  return new ServerUnreachable(e.message);
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function lazyScreen<M extends Record<string, any>, K extends keyof M>(importer: () => Promise<M>, name: K) {
  return lazyRouteComponent<M, K>(
    () =>
      importer().catch((e: unknown) => {
        throw moduleLoadFailure(e);
      }),
    name,
  );
}
