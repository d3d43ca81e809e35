// What a list's entry says about itself when the library lacks it.
import type { MediaListEntry } from "../../shared/api/types";

export type EntryState =
  | { kind: "library" }
  | { kind: "not-found"; text: "Not found"; why: string }
  | { kind: "request"; text: "Request" }
  | { kind: "state"; text: string };

const stateTexts: Record<string, string> = { requested: "Requested", downloading: "Downloading", available: "Available" };

export function entryState(e: Pick<MediaListEntry, "item" | "found" | "tmdbId" | "requestState">): EntryState {
  if (e.item) return { kind: "library" };
  if (!e.found) return { kind: "not-found", text: "Not found", why: "This title is no longer on TMDB, so it can’t be matched or requested." };
  if (e.requestState === "requestable" && (e.tmdbId ?? 0) > 0) return { kind: "request", text: "Request" };
  return { kind: "state", text: stateTexts[e.requestState ?? ""] ?? "Not in your library" };
}

// Whether the entries show that requests are not set up here: titles are
// missing and none of them carries a request state.
export function requestsOff(entries: readonly Pick<MediaListEntry, "item" | "found" | "requestState">[]): boolean {
  const missing = entries.filter((e) => !e.item && e.found);
  return missing.length > 0 && missing.every((e) => !e.requestState);
}

// The shares of the library's titles on a list that are watched and still
// to watch.
export function watchedShares(entries: readonly Pick<MediaListEntry, "item">[]): { watched: number; toWatch: number } {
  const held = entries.filter((e) => e.item);
  const watched = held.filter((e) => e.item!.watched).length;
  return { watched, toWatch: held.length - watched };
}

export type Chip = "all" | "in" | "missing" | "unwatched";
export function chipFilter(chip: Chip): (e: Pick<MediaListEntry, "item">) => boolean {
  switch (chip) {
    case "in":
      return (e) => !!e.item;
    case "missing":
      return (e) => !e.item;
    case "unwatched":
      return (e) => !!e.item && !e.item.watched;
    default:
      return () => true;
  }
}
