import { describe, expect, it } from "vitest";
import { knownIds, readMembership, stillShows, targetOf, writeMembership, type CacheEntry, type Target } from "./membership";

const film: Target = { mediaType: "movie", tmdbId: 11 };
const card = (kind: string, tmdbId: number, watchlisted?: boolean) => ({ kind, id: 5, tmdbId, title: "T", ...(watchlisted ? { watchlisted } : {}) });
const home = (...items: unknown[]): CacheEntry => [["home"], { rows: [{ id: "r", items }], totals: {} }];
const movie = (watchlists?: number[]): CacheEntry => [["movie", 5], { id: 5, tmdbId: 11, title: "T", ...(watchlists ? { watchlists } : {}) }];
const perTitle = (contains: number[]): CacheEntry => [
  ["watchlists", "movie", 11],
  { items: [1, 2].map((id) => ({ id, name: `W${id}`, titles: 3, contains: contains.includes(id) })), max: 25, maxTitles: 500 },
];

describe("membership as the cache knows it", () => {
  const cases: [string, CacheEntry[], { saved: boolean; ids?: number[] }][] = [
    ["nothing cached: not saved", [], { saved: false }],
    ["a card's mark", [home(card("movie", 11, true))], { saved: true }],
    ["a card of a series with the same TMDB id is another title", [home(card("show", 11, true))], { saved: false }],
    ["a card without the mark", [home(card("movie", 11))], { saved: false }],
    ["the per-title query beats a card", [home(card("movie", 11)), perTitle([2])], { saved: true, ids: [2] }],
    ["the film beats the per-title query", [perTitle([2]), movie([1, 2])], { saved: true, ids: [1, 2] }],
    ["a film without watchlists reads from the next source", [movie(), home(card("movie", 11, true))], { saved: true }],
    ["a request search result by media type", [[["requests", "search", "t"], { items: [{ mediaType: "movie", tmdbId: 11, watchlisted: true }] }]], { saved: true }],
    ["other requests data is not read", [[["requests", "mine"], { items: [{ mediaType: "movie", tmdbId: 11, watchlisted: true }] }]], { saved: false }],
  ];
  it.each(cases)("%s", (_, entries, want) => {
    expect(readMembership(entries, film)).toEqual(want);
  });
});

describe("writing membership into every cached copy", () => {
  it("sets the film's watchlists, the per-title ticks and counts, and every card's mark", () => {
    const other = card("movie", 12);
    const entries = [movie([]), perTitle([]), home(card("movie", 11), other), [["search", "t"], { movies: [card("movie", 11)] }] as CacheEntry];
    const out = new Map(writeMembership(entries, film, [2]).map(([k, v]) => [JSON.stringify(k), v as never]));
    expect(out.get('["movie",5]')).toMatchObject({ watchlists: [2] });
    expect(out.get('["watchlists","movie",11]')).toMatchObject({ items: [{ id: 1, contains: false, titles: 3 }, { id: 2, contains: true, titles: 4 }] });
    const h = out.get('["home"]') as { rows: { items: unknown[] }[] };
    expect(h.rows[0]!.items[0]).toMatchObject({ watchlisted: true });
    expect(h.rows[0]!.items[1]).toBe(other);
    expect(out.get('["search","t"]')).toMatchObject({ movies: [{ watchlisted: true }] });
    expect(readMembership([...out.entries()].map(([k, v]) => [JSON.parse(k), v]), film)).toEqual({ saved: true, ids: [2] });
  });
  it("changes nothing that already says so", () => {
    expect(writeMembership([movie([2]), perTitle([2]), home(card("movie", 11, true))], film, [2])).toEqual([]);
  });
});

describe("a failed change restores the cache only while it still shows that change", () => {
  // Each case: what the failed change set, then what the cache shows now.
  const cases: [string, number[], { saved: boolean; ids?: number[] }, boolean][] = [
    ["nothing changed since: restore", [1], { saved: true, ids: [1] }, true],
    ["a later removal overtook it: leave alone", [1], { saved: false, ids: [] }, false],
    ["a later save to another watchlist overtook it: leave alone", [1], { saved: true, ids: [1, 2] }, false],
    ["only the mark is known and it agrees: restore", [], { saved: false }, true],
    ["only the mark is known and a later save set it: leave alone", [], { saved: true }, false],
  ];
  it.each(cases)("%s", (_, set, now, restore) => {
    expect(stillShows(now, set)).toBe(restore);
  });

  it("leaves a change that overtook a failed one in the cache", () => {
    // A save to watchlist 1, then a removal from it, then the save fails.
    let cache: CacheEntry[] = [movie([])];
    const apply = (ids: number[]) => {
      const changed = new Map(writeMembership(cache, film, ids).map(([k, v]) => [JSON.stringify(k), v]));
      cache = cache.map(([k, v]) => [k, changed.get(JSON.stringify(k)) ?? v]);
    };
    const before = readMembership(cache, film);
    apply([1]);
    apply([]);
    if (stillShows(readMembership(cache, film), [1])) apply(before.ids ?? []);
    expect(readMembership(cache, film)).toEqual({ saved: false, ids: [] });
  });
});

describe("targets", () => {
  it.each([
    [{ kind: "movie", tmdbId: 3 }, { mediaType: "movie", tmdbId: 3 }],
    [{ kind: "show", tmdbId: 4 }, { mediaType: "tv", tmdbId: 4 }],
    [{ mediaType: "tv", tmdbId: 4 }, { mediaType: "tv", tmdbId: 4 }],
    [{ kind: "movie", tmdbId: 0 }, undefined],
    [{ kind: "unmatched", tmdbId: 3 }, undefined],
  ])("%o → %o", (t, want) => expect(targetOf(t)).toEqual(want));

  it("takes a saved title of a person with one watchlist to be on it", () => {
    expect(knownIds({ saved: true }, 7)).toEqual([7]);
    expect(knownIds({ saved: true }, undefined)).toEqual([]);
    expect(knownIds({ saved: true, ids: [3] }, 7)).toEqual([3]);
  });
});
