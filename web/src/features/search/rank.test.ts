import { describe, expect, test } from "vitest";
import type { SearchEpisode, SearchMovie, SearchResults, SearchShow } from "../../shared/api/types";
import { chips, narrowed, opens, rank, rankTitles, sections, step, stillMatching, suggestions } from "./rank";

const movie = (id: number, title: string): SearchMovie => ({ id, title, tmdbId: id, libraryId: 1, credits: [], fileCount: 1, genres: [], overview: "" });
const show = (id: number, title: string): SearchShow => ({ id, title, tmdbId: id, libraryId: 2, credits: [], episodeCount: 1, genres: [], overview: "" });
const episode = (id: number, title: string, showTitle = "Some Show"): SearchEpisode => ({
  id, title, showTitle, showId: 9, seasonNumber: 1, number: id, fileId: id,
});
const results = (movies: SearchMovie[], shows: SearchShow[] = [], episodes: SearchEpisode[] = []): SearchResults => ({ movies, shows, episodes });
const names = (ts: { item: { title: string } }[]) => ts.map((t) => t.item.title);

describe("rank", () => {
  test.each([
    ["Amélie", "amelie", 0],
    ["AMÉLIE", "Amelie", 0],
    ["Terminator", "te", 1],
    ["The Terminal", "te", 2],
    ["Late Tea", "te", 2],
    ["Hôtel Étoile", "eto", 2],
    ["Water", "te", 3],
    ["Zorro", "te", 4],
    ["Anything", "", 4],
  ])("%s against %s is %i", (title, typed, want) => {
    expect(rank(title, typed)).toBe(want);
  });
});

describe("rankTitles", () => {
  test("orders by rank, then by name without case or accents", () => {
    const got = rankTitles(results([movie(1, "Water"), movie(2, "ten"), movie(3, "Late Tea"), movie(4, "Té")], [show(5, "Tempest")]), "te");
    expect(names(got)).toEqual(["Té", "Tempest", "ten", "Late Tea", "Water"]);
  });

  test("titles alike keep the server's order", () => {
    const got = rankTitles(results([movie(1, "Heat"), movie(2, "heat")], [show(3, "Heat")]), "heat");
    expect(got.map((t) => `${t.kind}${t.item.id}`)).toEqual(["movie1", "movie2", "show3"]);
  });
});

describe("suggestions", () => {
  test("at most five titles and three episodes", () => {
    const many = results(
      Array.from({ length: 8 }, (_, i) => movie(i, `Test ${i}`)),
      [],
      Array.from({ length: 6 }, (_, i) => episode(i, `Test episode ${i}`)),
    );
    const s = suggestions(many, "test");
    expect(s.titles).toHaveLength(5);
    expect(s.episodes).toHaveLength(3);
  });

  test.each([
    ["", false],
    ["t", false],
    [" t ", false],
    ["te", true],
  ])("typing %j opens the list: %s", (typed, want) => {
    expect(opens(typed)).toBe(want);
  });

  test("while the next answer is pending only suggestions still holding the text stay", () => {
    const s = suggestions(results([movie(1, "Terminator"), movie(2, "Tenet")], [], [episode(1, "Pilot", "Terminal City"), episode(2, "Tea")]), "te");
    const kept = stillMatching(s, "term");
    expect(names(kept.titles)).toEqual(["Terminator"]);
    expect(kept.episodes.map((e) => e.title)).toEqual(["Pilot"]);
  });
});

describe("step", () => {
  test.each([
    [-1, 3, "ArrowDown", 0],
    [0, 3, "ArrowDown", 1],
    [2, 3, "ArrowDown", -1],
    [-1, 3, "ArrowUp", 2],
    [0, 3, "ArrowUp", -1],
    [1, 3, "ArrowUp", 0],
    [-1, 0, "ArrowDown", -1],
  ] as const)("from %i of %i, %s goes to %i", (from, count, key, want) => {
    expect(step(from, count, key)).toBe(want);
  });
});

describe("the search page", () => {
  const found = results([movie(1, "Tenet"), movie(2, "Water")], [show(3, "Test Pilot"), show(4, "Late Tea")], [episode(5, "Teeth")]);

  test("the best match ranks first and leaves its kind's section", () => {
    const s = sections(found, "tenet");
    expect(s.best?.item.title).toBe("Tenet");
    expect(s.movies.map((m) => m.title)).toEqual(["Water"]);
    expect(s.shows.map((m) => m.title)).toEqual(["Late Tea", "Test Pilot"]);
  });

  test("no best match when no title holds the text", () => {
    expect(sections(results([movie(1, "Zorro")]), "te").best).toBeUndefined();
  });

  test("chips count each kind that found something", () => {
    expect(chips(found).map((c) => `${c.label} ${c.count}`)).toEqual(["All 5", "Movies 2", "Shows 2", "Episodes 1"]);
    expect(chips(results([movie(1, "Tenet")])).map((c) => c.label)).toEqual(["All", "Movies"]);
  });

  test("a chip narrows the sections to its kind", () => {
    const s = sections(found, "tenet");
    const shows = narrowed(s, "shows");
    expect(shows.best).toBeUndefined();
    expect(shows.movies).toEqual([]);
    expect(shows.episodes).toEqual([]);
    expect(shows.shows).toHaveLength(2);
    expect(narrowed(s, "movies").best?.item.title).toBe("Tenet");
  });
});
