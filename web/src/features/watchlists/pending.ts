// Removals wait for their notice to end before they are sent; until then
// the title shows as not saved on the watchlist it is leaving. Each is held
// by title and watchlist: media type, TMDB id and the watchlist's id, or
// "*" for all of them, joined by ":".
import type { Target } from "./membership";

export type Place = number | "*";
export const pendingKey = (t: Target, place: Place) => [t.mediaType, t.tmdbId, place].join(":");

export class PendingRemovals {
  private readonly held = new Set<string>();
  private readonly listeners = new Set<() => void>();
  // Bumped on every change, so that a screen can tell it needs redrawing.
  version = 0;

  private tell() {
    this.version++;
    this.listeners.forEach((l) => l());
  }

  // Holds a removal; false when the same one is already waiting.
  add(t: Target, place: Place): boolean {
    const k = pendingKey(t, place);
    if (this.held.has(k)) return false;
    this.held.add(k);
    this.tell();
    return true;
  }

  // Lets go of a removal (sent or undone); false when none was held.
  drop(t: Target, place: Place): boolean {
    const had = this.held.delete(pendingKey(t, place));
    if (had) this.tell();
    return had;
  }

  has(t: Target, place: Place): boolean {
    return this.held.has(pendingKey(t, place));
  }

  // The watchlists a title shows on: those it is on, less those it is
  // waiting to leave (all of them for a removal from every watchlist).
  shown(t: Target, ids: readonly number[]): number[] {
    if (this.has(t, "*")) return [];
    return ids.filter((id) => !this.has(t, id));
  }

  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => void this.listeners.delete(l);
  };
}
