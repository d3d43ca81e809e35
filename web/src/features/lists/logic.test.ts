import { describe, expect, it } from "vitest";
import { IMPORT_MAX_BYTES, changedFields, draftOf, emptyDraft, fnv1a, mdblistSlug, previewKey, retryText, suggestedName, validate, type Draft } from "./logic";

const draft = (more: Partial<Draft>): Draft => ({ ...emptyDraft, ...more });

describe("preview key", () => {
  it.each([
    ["", "811c9dc5"],
    ["a", "e40c292c"],
    ["foobar", "bf9cf968"],
  ])("FNV-1a of %j is %s", (text, hex) => expect(fnv1a(text)).toBe(hex));

  it("replaces an import's text by its hash and length; the same text twice is one key", () => {
    const text = "Alien (1979)\nHeat (1995)\n";
    const one = previewKey({ mediaType: "movie", source: { kind: "import", text }, limit: 250 });
    const two = previewKey({ mediaType: "movie", source: { kind: "import", text: (" " + text).slice(1) }, limit: 250 });
    expect(one).toEqual(["list-preview", { mediaType: "movie", source: { kind: "import", text: `${fnv1a(text)}:${text.length}` }, limit: 250 }]);
    expect(JSON.stringify(one)).toBe(JSON.stringify(two));
    expect(JSON.stringify(previewKey({ mediaType: "movie", source: { kind: "import", text: text + "x" }, limit: 250 }))).not.toBe(JSON.stringify(one));
    expect(previewKey({ mediaType: "tv", source: { kind: "tmdb", chart: "popular" }, limit: 50 })[1].source).toEqual({ kind: "tmdb", chart: "popular" });
  });
});

describe("validation", () => {
  it.each<[string, Partial<Draft>, string]>([
    ["nothing chosen", {}, "Choose what the list is."],
    ["a chart", { kind: "tmdb", chart: "popular" }, ""],
    ["a TMDB list without its link", { kind: "tmdb", chart: "list", ref: " " }, "Enter the TMDB list’s link or ID."],
    ["a collection without its link", { kind: "tmdb", chart: "collection" }, "Enter the TMDB collection’s link or ID."],
    ["a two-digit year", { kind: "tmdb", chart: "discover", yearFrom: "85" }, "Enter years as four digits, such as 1985."],
    ["a year before films", { kind: "tmdb", chart: "discover", yearTo: "1869" }, "Enter years as four digits, such as 1985."],
    ["years the wrong way round", { kind: "tmdb", chart: "discover", yearFrom: "2000", yearTo: "1990" }, "The first year is after the last."],
    ["votes with a fraction", { kind: "tmdb", chart: "discover", minVotes: "2.5" }, "Enter the number of votes as a whole number."],
    ["a good discover", { kind: "tmdb", chart: "discover", yearFrom: "1990", yearTo: "1999", minVotes: "100" }, ""],
    ["MDBList without a list", { kind: "mdblist" }, "Enter the list’s link, its ID, or user/name."],
    ["a library filter without a library", { kind: "library" }, "Choose a library."],
    ["an empty import", { kind: "import", text: "  " }, "Paste a list or choose a file."],
    ["an import of 1,048,576 bytes", { kind: "import", text: "a".repeat(IMPORT_MAX_BYTES) }, ""],
    ["an import of 1,048,577 bytes", { kind: "import", text: "a".repeat(IMPORT_MAX_BYTES + 1) }, "That’s more than 1 MB. Split it into smaller lists."],
    ["bytes, not characters, count", { kind: "import", text: "é".repeat(IMPORT_MAX_BYTES / 2) + "a" }, "That’s more than 1 MB. Split it into smaller lists."],
  ])("%s", (_, d, want) => expect(validate(draft(d))).toBe(want));
});

describe("suggested names", () => {
  const genres: Record<number, string> = { 28: "Action", 35: "Comedy" };
  const labels: Record<string, string> = { unwatched: "Unwatched", continuing: "Still airing", added: "Date added" };
  const names = {
    genreName: (id: number) => genres[id] ?? "",
    languageName: (c: string) => (c === "fr" ? "French" : c),
    filterLabel: (f: string) => labels[f],
    sortLabel: (s: string) => labels[s],
  };
  it.each<[string, Partial<Draft>, string]>([
    ["a chart of films", { kind: "tmdb", chart: "popular" }, "Popular movies"],
    ["a chart of series", { kind: "tmdb", chart: "trending-week", mediaType: "tv" }, "Trending TV shows this week"],
    ["now playing", { kind: "tmdb", chart: "now-playing" }, "Now playing in theaters"],
    ["a TMDB collection", { kind: "tmdb", chart: "collection", ref: "10" }, "TMDB collection"],
    ["two genres and a year range", { kind: "tmdb", chart: "discover", genres: [28, 35], yearFrom: "1990", yearTo: "1999" }, "Action & Comedy movies 1990–1999"],
    ["a first year and a language", { kind: "tmdb", chart: "discover", yearFrom: "2010", language: "fr", mediaType: "tv" }, "TV shows since 2010 in French"],
    ["a last year only", { kind: "tmdb", chart: "discover", yearTo: "1980" }, "Movies up to 1980"],
    ["a library filter", { kind: "library", libraryId: 1, filter: "unwatched", genre: "Thriller", decade: 1990 }, "Unwatched Thriller movies from the 1990s"],
    ["a library without a filter", { kind: "library", libraryId: 1, sort: "added" }, "Movies by date added"],
    ["an MDBList address", { kind: "mdblist", mdblist: "https://mdblist.com/lists/someone/best-horror-films" }, "Best horror films"],
    ["an MDBList slug", { kind: "mdblist", mdblist: "someone/top-picks" }, "Top picks"],
    ["an MDBList ID", { kind: "mdblist", mdblist: "14532" }, "MDBList list"],
    ["an import file", { kind: "import", text: "x", fileName: "watchlist-2024.csv" }, "watchlist-2024"],
    ["a pasted import", { kind: "import", text: "x" }, "Imported list"],
  ])("%s", (_, d, want) => expect(suggestedName(draft(d), names)).toBe(want));

  it("names a library list by the library's kind", () => {
    expect(suggestedName(draft({ kind: "library", libraryId: 2, filter: "continuing" }), { ...names, libraryType: "tv" })).toBe("Still airing TV shows");
    expect(mdblistSlug("user/list/")).toBe("list");
  });
});

describe("retry texts", () => {
  const now = Date.parse("2026-12-17T10:00:00Z");
  const at = (ms: number) => new Date(now + ms).toISOString();
  it.each([
    [30_000, "It tries again soon."],
    [-5_000, "It tries again soon."],
    [60_000, "It tries again in 1 minute."],
    [25 * 60_000, "It tries again in 25 minutes."],
    [3_599_000, "It tries again in 1 hour."],
    [3_600_000, "It tries again in 1 hour."],
    [20 * 3_600_000, "It tries again in 20 hours."],
    [40 * 3_600_000, "It tries again in 2 days."],
    [6 * 86_400_000, "It tries again in 6 days."],
  ])("%d ms ahead: %s", (ms, want) => expect(retryText(at(ms), now)).toBe(want));
  it("says nothing without a time", () => expect(retryText(undefined, now)).toBe(""));
});

describe("editing", () => {
  const list = { name: "Popular movies", limit: 50, owner: "me", mediaType: "movie", source: { kind: "tmdb", chart: "popular" } };
  it("sends only what changed", () => {
    const draft = draftOf(list.source, list.mediaType);
    expect(changedFields(list, { name: " Popular movies ", limit: 50, shared: false, draft })).toEqual({});
    expect(changedFields(list, { name: "Hits", limit: 100, shared: true, draft })).toEqual({ name: "Hits", limit: 100, shared: true });
    expect(changedFields(list, { name: "Popular movies", limit: 50, shared: false, draft: { ...draft, chart: "top-rated" } })).toEqual({
      source: { kind: "tmdb", chart: "top-rated" },
    });
  });
});
