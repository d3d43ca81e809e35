import { describe, expect, it } from "vitest";
import type { ItemTotals, LibraryCollection } from "../../shared/api/types";
import { chooseTab, collectionHeld, footer, letterJump, libraryTabs, summary, unmatchedPill } from "./grid";

const letters = [
  { letter: "#", offset: 0 },
  { letter: "A", offset: 3 },
  { letter: "M", offset: 130 },
  { letter: "T", offset: 250 },
];

describe("the letter index", () => {
  it.each([
    ["a letter on a held page", "A", { first: 0, last: 0 }, { offset: 3, page: 0, how: "scroll" }],
    ["a letter on the page after the last", "M", { first: 0, last: 0 }, { offset: 130, page: 1, how: "append" }],
    ["a letter further on", "T", { first: 0, last: 0 }, { offset: 250, page: 2, how: "replace" }],
    ["a letter before the held pages", "A", { first: 2, last: 2 }, { offset: 3, page: 0, how: "replace" }],
  ])("reaches %s", (_n, letter, held, want) => {
    expect(letterJump(letters, letter, held)).toEqual(want);
  });

  it("has nothing for a letter no title begins with", () => {
    expect(letterJump(letters, "Q", { first: 0, last: 0 })).toBeUndefined();
  });

  it("counts what is shown", () => {
    expect(footer(0, 120, 130)).toBe("120 of 130");
    expect(footer(240, 120, 1000)).toBe("241–360 of 1,000");
  });
});

const totals = (more: Partial<ItemTotals>): ItemTotals =>
  ({ items: 0, episodes: 0, continuing: 0, unmatched: 0, totalSize: 0, unwatched: 0, inProgress: 0, newEpisodes: 0, following: 0, addedThisMonth: 0, ...more });

describe("the library header", () => {
  it.each([
    ["movie", totals({ items: 1, unwatched: 1 }), "1 movie · 1 you haven’t watched"],
    ["movie", totals({ items: 5, unwatched: 0, addedThisMonth: 2 }), "5 movies · you’ve watched them all · 2 added this month"],
    ["tv", totals({ items: 3, episodes: 40, continuing: 1 }), "3 shows · 40 episodes · 1 still airing"],
    ["tv", totals({ items: 3, episodes: 40, newEpisodes: 2 }), "3 shows · 40 episodes · 2 with new episodes for you"],
  ] as const)("sums up a %s library", (type, t, text) => expect(summary(type, t)).toBe(text));

  it("counts files waiting for a match", () => {
    expect(unmatchedPill({ unmatchedCount: 1, pendingCount: 0 })).toBe("1 file needs a match ›");
    expect(unmatchedPill({ unmatchedCount: 2, pendingCount: 3 })).toBe("5 files need a match ›");
    expect(unmatchedPill({ unmatchedCount: 0, pendingCount: 0 })).toBe("");
  });
});

describe("tabs", () => {
  it("offers no Collections tab without collections, and its view opens the Overview", () => {
    const offered = libraryTabs("movie", 4, 0);
    expect(offered.map((t) => t.label)).toEqual(["Overview", "All movies", "Genres (4)"]);
    expect(chooseTab("collections", undefined, offered)).toBe("overview");
    expect(chooseTab("collections", "all", offered)).toBe("overview");
  });

  it("takes the view, then the remembered tab", () => {
    const offered = libraryTabs("movie", 4, 2);
    expect(offered.at(-1)?.label).toBe("Collections (2)");
    expect(chooseTab("collections", "all", offered)).toBe("collections");
    expect(chooseTab(undefined, "genres", offered)).toBe("genres");
    expect(chooseTab(undefined, undefined, offered)).toBe("overview");
    expect(libraryTabs("tv", 1, 3).map((t) => t.id)).toEqual(["overview", "all", "genres"]);
  });
});

describe("collections", () => {
  const c = (more: Partial<LibraryCollection>): LibraryCollection => ({ id: 1, name: "C", count: 2, ...more });
  it.each([
    [c({ total: 2, firstYear: 1999, lastYear: 2003 }), "2 of 2 · 1999–2003", "You have both"],
    [c({ count: 3, total: 3, firstYear: 2001, lastYear: 2001 }), "3 of 3 · 2001", "You have all three"],
    [c({ count: 2, total: 5 }), "2 of 5", "You have 2 of 5"],
    [c({ count: 1 }), "1 film", ""],
  ])("words %j", (col, held, have) => expect(collectionHeld(col)).toEqual({ count: held, have }));
});
