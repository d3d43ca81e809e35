// The library screen's reckoning: pages and the letter index, the header
// summary, the tabs, and the words of collections.
import type { ItemTotals, LetterOffset, Library, LibraryCollection } from "../../shared/api/types";
import { count, number } from "../../shared/format";
import type { Tab } from "./prefs";

export const PAGE = 120;

export const pageOf = (offset: number) => Math.floor(offset / PAGE);

// Where a letter's first title is and how to reach it from the pages held
// (first to last, by page number): scroll when its page is held, append it
// when it is the page after the last, else load it in place of the others.
export function letterJump(
  letters: readonly LetterOffset[] | undefined,
  letter: string,
  held: { first: number; last: number },
): { offset: number; page: number; how: "scroll" | "append" | "replace" } | undefined {
  const found = letters?.find((l) => l.letter === letter);
  if (!found) return undefined;
  const page = pageOf(found.offset);
  const how = page >= held.first && page <= held.last ? "scroll" : page === held.last + 1 ? "append" : "replace";
  return { offset: found.offset, page, how };
}

// The footer under the grid: positions from first to last shown, or from
// the start only the count shown.
export function footer(firstOffset: number, shown: number, total: number): string {
  if (shown === 0) return "";
  if (firstOffset === 0) return `${number(shown)} of ${number(total)}`;
  return `${number(firstOffset + 1)}–${number(firstOffset + shown)} of ${number(total)}`;
}

const part = (n: number, text: string) => (n > 0 ? `${number(n)}${text}` : "");

// The header's summary line; parts with a zero count are left out.
export function summary(type: Library["type"], t: ItemTotals): string {
  const parts =
    type === "movie"
      ? [
          t.items > 0 ? `${number(t.items)} ${t.items === 1 ? "movie" : "movies"}` : "",
          t.items > 0 ? (t.unwatched === 0 ? "you’ve watched them all" : `${number(t.unwatched)} you haven’t watched`) : "",
          part(t.addedThisMonth, " added this month"),
        ]
      : [
          part(t.items, " shows"),
          part(t.episodes, " episodes"),
          part(t.continuing, " still airing"),
          part(t.newEpisodes, " with new episodes for you"),
        ];
  return parts.filter(Boolean).join(" · ");
}

// The admin's pill for files that wait for a match, or "" when none do.
export function unmatchedPill(lib: Pick<Library, "unmatchedCount" | "pendingCount">): string {
  const n = lib.unmatchedCount + lib.pendingCount;
  if (n <= 0) return "";
  return `${number(n)}${n === 1 ? " file needs" : " files need"} a match ›`;
}

export type TabInfo = { id: Tab; label: string };

export function libraryTabs(type: Library["type"], genres: number, collections: number): TabInfo[] {
  const out: TabInfo[] = [
    { id: "overview", label: "Overview" },
    { id: "all", label: type === "movie" ? "All movies" : "All shows" },
    { id: "genres", label: `Genres (${genres})` },
  ];
  if (type === "movie" && collections > 0) out.push({ id: "collections", label: `Collections (${collections})` });
  return out;
}

// The tab shown: the address's view, else the remembered tab, else the
// Overview; one the library does not offer reads as the Overview.
export function chooseTab(view: string | undefined, remembered: Tab | undefined, offered: readonly TabInfo[]): Tab {
  const wanted = view === "all" || view === "collections" ? view : (remembered ?? "overview");
  return offered.some((t) => t.id === wanted) ? wanted : "overview";
}

const words = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"];

// How much of a collection the library holds.
export function collectionHeld(c: LibraryCollection): { count: string; have: string } {
  const span = c.firstYear && c.lastYear && c.firstYear !== c.lastYear ? `${c.firstYear}–${c.lastYear}` : c.firstYear ? String(c.firstYear) : "";
  const held = c.total ? `${c.count} of ${c.total}` : count(c.count, "film");
  let have = "";
  if (c.total) {
    if (c.count >= c.total) have = c.total === 2 ? "You have both" : `You have all ${words[c.total] ?? number(c.total)}`;
    else have = `You have ${c.count} of ${c.total}`;
  }
  return { count: [held, span].filter(Boolean).join(" · "), have };
}
