import { describe, expect, it } from "vitest";
import type { BrowseItem, ContinueItem, HomeData, ScreenRow } from "../../shared/api/types";
import { fallbackHomeRows, seeAllOf, shownRows, splitTitle, topContinue } from "./logic";

const film = { kind: "movie", id: 1, title: "A", libraryId: 1 } as BrowseItem;
const going = { kind: "movie", title: "A", fileId: 1, positionMs: 1, durationMs: 2, updatedAt: "" } as ContinueItem;
const home = (more: Partial<HomeData> = {}): HomeData =>
  ({ continueWatching: [], recentlyAddedShows: [], recentlyAired: [], recentlyAddedMovies: [], recentlyReleased: [], totals: { movies: 0, shows: 0, episodes: 0, files: 0, totalSize: 0 }, ...more }) as HomeData;

describe("home rows", () => {
  it("builds the five rows in their fixed order when the reply has none", () => {
    const rows = fallbackHomeRows(home({ movieLibraryId: 1, tvLibraryId: 2, recentlyAddedMovies: [film] }));
    expect(rows.map((r) => [r.title, r.style])).toEqual([
      ["Continue watching", "continue"],
      ["Recently added · TV Shows", "poster"],
      ["Recently aired · Episodes", "episode"],
      ["Recently added · Movies", "poster"],
      ["Recently released · Movies", "poster"],
    ]);
    expect(rows.map((r) => r.seeAll && [r.seeAll.libraryId, r.seeAll.sort])).toEqual([undefined, [2, "added"], [2, "aired"], [1, "added"], [1, "released"]]);
  });

  it("shows no empty row and not again the continue row shown at the top", () => {
    const rows: ScreenRow[] = [
      { id: "c", style: "continue", title: "Continue watching", continue: [going] },
      { id: "e", style: "poster", title: "Empty", items: [] },
      { id: "p", style: "poster", title: "Films", items: [film] },
      { id: "x", style: "episode", title: "No episodes" },
      { id: "l", style: "live", title: "On now" },
    ];
    const top = topContinue(rows);
    expect(top?.id).toBe("c");
    expect(shownRows(rows, false, top).map((r) => r.id)).toEqual(["p"]);
    expect(shownRows(rows, true, top).map((r) => r.id)).toEqual(["p", "l"]);
  });

  it("splits a title at its first separator, except a list's", () => {
    expect(splitTitle({ id: "a", style: "poster", title: "Recently added · Movies · new" })).toEqual({ heading: "Recently added", note: "Movies · new" });
    expect(splitTitle({ id: "a", style: "poster", title: "Top · Picks", listId: 3 })).toEqual({ heading: "Top · Picks", note: "" });
  });

  it("sends See all to the library with the row's choices", () => {
    const libs = [{ id: 1, type: "movie" as const }, { id: 5, type: "movie" as const }, { id: 2, type: "tv" as const }];
    const row = (seeAll: ScreenRow["seeAll"]): ScreenRow => ({ id: "r", style: "poster", title: "R", items: [film], seeAll });
    expect(seeAllOf(row({ kind: "library", libraryId: 1, sort: "added" }), libs)).toMatchObject({
      to: "/movies",
      search: { library: undefined, view: "all", sort: "added" },
      label: "See all movies",
      note: "By date added",
    });
    expect(seeAllOf(row({ kind: "library", libraryId: 5 }), libs)).toMatchObject({ search: { library: 5, view: undefined }, note: "" });
    expect(seeAllOf(row({ kind: "library", libraryId: 2, genre: "Drama" }), libs)).toMatchObject({ to: "/tv", label: "See all TV shows" });
    expect(seeAllOf(row({ kind: "other" }), libs)).toBeUndefined();
    expect(seeAllOf(row(undefined), libs)).toBeUndefined();
  });
});

