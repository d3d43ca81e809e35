// The short notice at the foot of the screen: at most one at a time.
// Showing one ends the one before it (its `done` runs); after its time it
// closes and `done` runs; "Undo" runs `undo` instead.
import { useSyncExternalStore } from "react";

export type Notice = { id: number; text: string; icon?: "saved" | "removed"; undo?: () => void; done?: () => void };

let current: Notice | undefined;
let timer: ReturnType<typeof setTimeout> | undefined;
let nextId = 1;
const listeners = new Set<() => void>();
const tell = () => listeners.forEach((l) => l());

function close(run: "done" | "undo" | "none") {
  const n = current;
  if (!n) return;
  current = undefined;
  if (timer) clearTimeout(timer);
  timer = undefined;
  tell();
  if (run === "undo") n.undo?.();
  else if (run === "done") n.done?.();
}

export function showNotice(text: string, opts: { icon?: Notice["icon"]; undo?: () => void; done?: () => void; ms?: number } = {}): void {
  close("done");
  current = { id: nextId++, text, icon: opts.icon, undo: opts.undo, done: opts.done };
  timer = setTimeout(() => close("done"), opts.ms ?? 5000);
  tell();
}

export const undoNotice = () => close("undo");

// Leaving the page ends the notice as if its time had run out.
if (typeof window !== "undefined") window.addEventListener("pagehide", () => close("done"));
export const dismissNotice = () => close("done");

export function useNotice(): Notice | undefined {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => current,
  );
}
