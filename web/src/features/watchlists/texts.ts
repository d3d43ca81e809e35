// The words of the watchlist button, the picker, "My lists" and a
// watchlist's page.
import { count } from "../../shared/format";

export type Named = { id: number; name: string };

export type ButtonText = { label: string; caption: string; picker: boolean; saved: boolean };

// The button for a title on the watchlists `on` (ids): with two or more
// watchlists it opens the picker; else it adds to or removes from the only
// one ("Watchlist" before any exists). `saved` covers a title known to be
// saved whose watchlists are not known.
export function buttonText(lists: readonly Named[], on: readonly number[], saved = on.length > 0): ButtonText {
  const only = lists.length === 1 ? lists[0] : undefined;
  const nameOf = (id: number | undefined) => lists.find((w) => w.id === id)?.name ?? only?.name ?? "Watchlist";
  const picker = lists.length >= 2;
  const label = picker ? "Save to watchlist…" : saved ? `Remove from ${nameOf(on[0])}` : `Add to ${only?.name ?? "Watchlist"}`;
  const caption = on.length >= 2 ? `On ${on.length} watchlists` : on.length === 1 || (saved && !picker) ? `On ${nameOf(on[0])}` : "Watchlist";
  return { label, caption, picker, saved };
}

export const titlesText = (n: number) => count(n, "title");

// "Watchlist · 3 titles · 2 in your library", or "Watchlist · No titles yet".
export function countLine(titles: number, inLibrary: number): string {
  if (titles <= 0) return "Watchlist · No titles yet";
  return `Watchlist · ${titlesText(titles)} · ${inLibrary} in your library`;
}

// What deleting a watchlist says: its titles in the library stay there.
export function deleteText(inLibrary: number): string {
  const stays = inLibrary > 0 ? `Its ${titlesText(inLibrary)} ${inLibrary === 1 ? "stays" : "stay"} in your library. ` : "";
  return stays + "This can’t be undone.";
}

export const PAGE_SIZE = 250;

// The pager of a watchlist's page: shown with more than one page; the first
// and last positions on this page and the total.
export function pagerText(offset: number, total: number, size = PAGE_SIZE): { text: string; previous: boolean; next: boolean } | undefined {
  if (total <= size) return undefined;
  const last = Math.min(total, offset + size);
  return { text: `${offset + 1}–${last} of ${total}`, previous: offset > 0, next: last < total };
}

export type EntryType = "all" | "movie" | "tv";

// The empty page: a heading and a line for the whole watchlist, one line
// under a type.
export function emptyText(type: EntryType): { title: string; text?: string } {
  if (type === "movie") return { title: "No movies on this watchlist." };
  if (type === "tv") return { title: "No TV shows on this watchlist." };
  return { title: "Nothing on this watchlist yet", text: "Press Watchlist on a movie’s or show’s page to save it here." };
}

export const SORTS = [
  { value: "added", label: "Date added", hint: "newest saved first" },
  { value: "title", label: "Title", hint: "by title" },
  { value: "released", label: "Release year", hint: "newest released first" },
] as const;
export type EntrySort = (typeof SORTS)[number]["value"];

export const TYPES: readonly { value: EntryType; label: string }[] = [
  { value: "all", label: "All" },
  { value: "movie", label: "Movies" },
  { value: "tv", label: "TV shows" },
];
