import { describe, expect, it } from "vitest";
import { nameProblem } from "./names";
import { buttonText, countLine, deleteText, emptyText, pagerText } from "./texts";

describe("watchlist names", () => {
  const cases: [string, string, string[], { count: number; max: number } | undefined, string][] = [
    ["a new name", "Films for Sunday", ["Watchlist"], undefined, ""],
    ["the default name in other case with spaces", "  watchlist ", ["Watchlist"], undefined, "You already have a watchlist called Watchlist."],
    ["an empty name", "   ", [], undefined, "Give the watchlist a name."],
    ["61 characters", "x".repeat(61), [], undefined, "A watchlist's name has at most 60 characters."],
    ["60 characters", "x".repeat(60), [], undefined, ""],
    ["60 characters outside the basic plane", "🎬".repeat(60), [], undefined, ""],
    ["at the maximum", "Another", ["A"], { count: 25, max: 25 }, "You have 25 watchlists, the most you can make."],
    ["below the maximum", "Another", ["A"], { count: 24, max: 25 }, ""],
  ];
  it.each(cases)("%s", (_, name, others, limit, want) => {
    expect(nameProblem(name, others, limit)).toBe(want);
  });
});

describe("the watchlist button", () => {
  const one = [{ id: 4, name: "Later" }];
  const two = [...one, { id: 5, name: "Kids" }];
  const cases: [string, { id: number; name: string }[], number[], boolean | undefined, string, string, boolean][] = [
    ["no watchlist yet", [], [], undefined, "Add to Watchlist", "Watchlist", false],
    ["saved before the list was read back", [], [0], undefined, "Remove from Watchlist", "On Watchlist", false],
    ["one watchlist, not saved", one, [], undefined, "Add to Later", "Watchlist", false],
    ["one watchlist, saved", one, [4], undefined, "Remove from Later", "On Later", false],
    ["one watchlist, saved by a card's mark", one, [], true, "Remove from Later", "On Later", false],
    ["two watchlists, not saved", two, [], undefined, "Save to watchlist…", "Watchlist", true],
    ["two watchlists, on one", two, [5], undefined, "Save to watchlist…", "On Kids", true],
    ["two watchlists, on both", two, [4, 5], undefined, "Save to watchlist…", "On 2 watchlists", true],
  ];
  it.each(cases)("%s", (_, lists, on, saved, label, caption, picker) => {
    expect(buttonText(lists, on, saved)).toMatchObject({ label, caption, picker });
  });
});

describe("a watchlist's page", () => {
  it.each([
    [0, 0, "Watchlist · No titles yet"],
    [1, 0, "Watchlist · 1 title · 0 in your library"],
    [3, 2, "Watchlist · 3 titles · 2 in your library"],
  ])("%i titles, %i in the library: %s", (titles, inLibrary, want) => expect(countLine(titles, inLibrary)).toBe(want));

  it.each([
    [0, "This can’t be undone."],
    [1, "Its 1 title stays in your library. This can’t be undone."],
    [2, "Its 2 titles stay in your library. This can’t be undone."],
  ])("deleting with %i in the library", (inLibrary, want) => expect(deleteText(inLibrary)).toBe(want));

  it.each([
    [0, 250, undefined],
    [0, 251, { text: "1–250 of 251", previous: false, next: true }],
    [250, 612, { text: "251–500 of 612", previous: true, next: true }],
    [500, 612, { text: "501–612 of 612", previous: true, next: false }],
  ])("pager at %i of %i", (offset, total, want) => expect(pagerText(offset, total)).toEqual(want));

  it("says what is empty under each type", () => {
    expect(emptyText("all")).toEqual({ title: "Nothing on this watchlist yet", text: "Press Watchlist on a movie’s or show’s page to save it here." });
    expect(emptyText("movie").title).toBe("No movies on this watchlist.");
    expect(emptyText("tv").title).toBe("No TV shows on this watchlist.");
  });
});
