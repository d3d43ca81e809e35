import { describe, expect, it } from "vitest";
import { known, on, readMembership, stillShows, targetOf, writeMembership, type CacheEntry, type Membership, type Target } from "./membership";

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
    const out = new Map<string, unknown>(writeMembership(entries, film, on([2])).map(([k, v]) => [JSON.stringify(k), v]));
    expect(out.get('["movie",5]')).toMatchObject({ watchlists: [2] });
    expect(out.get('["watchlists","movie",11]')).toMatchObject({ items: [{ id: 1, contains: false, titles: 3 }, { id: 2, contains: true, titles: 4 }] });
    const h = out.get('["home"]') as { rows: { items: unknown[] }[] };
    expect(h.rows[0]!.items[0]).toMatchObject({ watchlisted: true });
    expect(h.rows[0]!.items[1]).toBe(other);
    expect(out.get('["search","t"]')).toMatchObject({ movies: [{ watchlisted: true }] });
    expect(readMembership([...out.entries()].map(([k, v]) => [JSON.parse(k), v]), film)).toEqual({ saved: true, ids: [2] });
  });
  it("changes nothing that already says so", () => {
    expect(writeMembership([movie([2]), perTitle([2]), home(card("movie", 11, true))], film, on([2]))).toEqual([]);
  });
  it("writes only the cards' marks when the watchlists are not known", () => {
    const out = writeMembership([movie([]), perTitle([]), home(card("movie", 11))], film, { saved: true });
    expect(out.map(([k]) => k)).toEqual([["home"]]);
  });
});

describe("a failed change restores the cache only while it still shows that change", () => {
  // Each case: what the failed change set, then what the cache shows now.
  const cases: [string, Membership, Membership, boolean][] = [
    ["nothing changed since: restore", on([1]), on([1]), true],
    ["a later removal overtook it: leave alone", on([1]), on([]), false],
    ["a later save to another watchlist overtook it: leave alone", on([1]), on([1, 2]), false],
    ["only the mark is known and it agrees: restore", on([]), { saved: false }, true],
    ["only the mark is known and a later save set it: leave alone", on([]), { saved: true }, false],
  ];
  it.each(cases)("%s", (_, set, now, restore) => {
    expect(stillShows(now, set)).toBe(restore);
  });

  it("leaves a change that overtook a failed one in the cache", () => {
    // A save to watchlist 1, then a removal from it, then the save fails.
    let cache: CacheEntry[] = [movie([])];
    const apply = (m: Membership) => {
      const changed = new Map(writeMembership(cache, film, m).map(([k, v]) => [JSON.stringify(k), v]));
      cache = cache.map(([k, v]) => [k, changed.get(JSON.stringify(k)) ?? v]);
    };
    const before = readMembership(cache, film);
    apply(on([1]));
    apply(on([]));
    if (stillShows(readMembership(cache, film), on([1]))) apply(before);
    expect(readMembership(cache, film)).toEqual({ saved: false, ids: [] });
    // Without the later removal the failure puts the cache back.
    apply(on([1]));
    if (stillShows(readMembership(cache, film), on([1]))) apply(before);
    expect(readMembership(cache, film)).toEqual(before);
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
    expect(known({ saved: true }, 7)).toEqual({ saved: true, ids: [7] });
    expect(known({ saved: true }, undefined)).toEqual({ saved: true });
    expect(known({ saved: false }, undefined)).toEqual({ saved: false, ids: [] });
    expect(known({ saved: true, ids: [3] }, 7)).toEqual({ saved: true, ids: [3] });
  });
});
