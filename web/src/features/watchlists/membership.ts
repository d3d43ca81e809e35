// Which of the person's watchlists hold a title, as the query cache knows
// it, and the same fact written back into every cached copy of the title.
// The cache is read as a list of (key, data) pairs, so that these rules
// stay apart from the query client.

export type MediaType = "movie" | "tv";
// A title as a watchlist holds it.
export type Target = { mediaType: MediaType; tmdbId: number };
// What is known: whether the title is saved at all, and when the cache says
// so, on which watchlists (ids, ascending).
export type Membership = { saved: boolean; ids?: number[] };
export type CacheEntry = readonly [readonly unknown[], unknown];

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);

// A card's kind as a watchlist's media type: films are "movie", series
// ("show" or "tv") are "tv"; anything else cannot be saved.
export function mediaTypeOf(kind: unknown): MediaType | undefined {
  if (kind === "movie") return "movie";
  if (kind === "show" || kind === "tv") return "tv";
  return undefined;
}

// The watchlist target of a card or title; none without a TMDB id.
export function targetOf(t: { kind?: unknown; mediaType?: unknown; tmdbId?: number | null }): Target | undefined {
  const mediaType = mediaTypeOf(t.mediaType ?? t.kind);
  if (!mediaType || !t.tmdbId || t.tmdbId <= 0) return undefined;
  return { mediaType, tmdbId: t.tmdbId };
}

export const perTitleKey = (t: Target) => ["watchlists", t.mediaType, t.tmdbId] as const;

// The kinds of cached data whose cards carry the `watchlisted` mark, in
// the order they are believed.
const FLAG_KINDS = ["home", "rows", "related", "items", "search", "lists", "requests", "person", "collection"];
const carriesFlag = (key: readonly unknown[]) =>
  FLAG_KINDS.includes(String(key[0])) && (key[0] !== "requests" || key[1] === "search" || key[1] === "lookup");

// Whether a query's data can show a title's membership (a change calls off
// its reads in flight).
export const showsMembership = (key: readonly unknown[]) => ["movie", "show", "watchlists"].includes(String(key[0])) || carriesFlag(key);

const isDetail = (key: readonly unknown[], t: Target) => key.length === 2 && key[0] === (t.mediaType === "movie" ? "movie" : "show");
const isPerTitle = (key: readonly unknown[], t: Target) =>
  key.length === 3 && key[0] === "watchlists" && key[1] === t.mediaType && key[2] === t.tmdbId;

// Whether a record is this title: its TMDB id and its kind or media type.
function isTitle(v: Rec, t: Target): boolean {
  return v.tmdbId === t.tmdbId && mediaTypeOf(v.mediaType ?? v.kind) === t.mediaType;
}

function findFlag(v: unknown, t: Target, depth = 0): boolean | undefined {
  if (depth > 12) return undefined;
  if (Array.isArray(v)) {
    for (const x of v) {
      const f = findFlag(x, t, depth + 1);
      if (f !== undefined) return f;
    }
    return undefined;
  }
  if (!isRec(v)) return undefined;
  if (isTitle(v, t)) return v.watchlisted === true;
  for (const x of Object.values(v)) {
    const f = findFlag(x, t, depth + 1);
    if (f !== undefined) return f;
  }
  return undefined;
}

const sorted = (ids: readonly number[]) => [...new Set(ids)].sort((a, b) => a - b);

// Membership by preference: a cached film's or series' `watchlists`, then
// the per-title watchlist query, then the `watchlisted` mark of any cached
// card of the title. Nothing found: not saved.
export function readMembership(entries: readonly CacheEntry[], t: Target): Membership {
  for (const [key, data] of entries) {
    if (isDetail(key, t) && isRec(data) && data.tmdbId === t.tmdbId && Array.isArray(data.watchlists)) {
      const ids = sorted(data.watchlists as number[]);
      return { saved: ids.length > 0, ids };
    }
  }
  for (const [key, data] of entries) {
    if (isPerTitle(key, t) && isRec(data) && Array.isArray(data.items)) {
      const ids = sorted((data.items as Rec[]).filter((w) => w.contains === true).map((w) => Number(w.id)));
      return { saved: ids.length > 0, ids };
    }
  }
  for (const kind of FLAG_KINDS) {
    for (const [key, data] of entries) {
      if (key[0] !== kind || !carriesFlag(key)) continue;
      const f = findFlag(data, t);
      if (f !== undefined) return { saved: f };
    }
  }
  return { saved: false };
}

function setFlag(v: unknown, t: Target, on: boolean, depth = 0): unknown {
  if (depth > 12) return v;
  if (Array.isArray(v)) {
    let changed = false;
    const out = v.map((x) => {
      const y = setFlag(x, t, on, depth + 1);
      if (y !== x) changed = true;
      return y;
    });
    return changed ? out : v;
  }
  if (!isRec(v)) return v;
  if (isTitle(v, t)) return (v.watchlisted === true) === on ? v : { ...v, watchlisted: on };
  let out: Rec | undefined;
  for (const [k, x] of Object.entries(v)) {
    const y = setFlag(x, t, on, depth + 1);
    if (y !== x) (out ??= { ...v })[k] = y;
  }
  return out ?? v;
}

// A watchlist listing with `contains` set by the ids, and each count moved
// by one where that changed.
function setContains(data: Rec, ids: readonly number[]): Rec {
  if (!Array.isArray(data.items)) return data;
  let changed = false;
  const items = (data.items as Rec[]).map((w) => {
    const now = ids.includes(Number(w.id));
    if ((w.contains === true) === now) return w;
    changed = true;
    const titles = typeof w.titles === "number" ? Math.max(0, w.titles + (now ? 1 : -1)) : w.titles;
    return { ...w, contains: now, titles };
  });
  return changed ? { ...data, items } : data;
}

// The cache entries that change when the title has this membership, with
// their new data. Without ids only the cards' marks are written.
export function writeMembership(entries: readonly CacheEntry[], t: Target, m: Membership): CacheEntry[] {
  const want = m.ids ? sorted(m.ids) : undefined;
  const out: CacheEntry[] = [];
  for (const [key, data] of entries) {
    if (!isRec(data)) continue;
    let next: unknown = data;
    if (isDetail(key, t)) {
      if (want && data.tmdbId === t.tmdbId && !sameIds(Array.isArray(data.watchlists) ? (data.watchlists as number[]) : [], want))
        next = { ...data, watchlists: want };
    } else if (isPerTitle(key, t)) {
      if (want) next = setContains(data, want);
    } else if (carriesFlag(key)) {
      next = setFlag(data, t, want ? want.length > 0 : m.saved);
    }
    if (next !== data) out.push([key, next]);
  }
  return out;
}

// Membership on exactly these watchlists.
export const on = (ids: readonly number[]): Membership => ({ saved: ids.length > 0, ids: sorted(ids) });

export function sameIds(a: readonly number[], b: readonly number[]): boolean {
  const x = sorted(a);
  const y = sorted(b);
  return x.length === y.length && x.every((v, i) => v === y[i]);
}

// Whether the cache still shows what a change set, so that undoing that
// change on failure undoes nothing newer.
export function stillShows(now: Membership, set: Membership): boolean {
  return now.ids && set.ids ? sameIds(now.ids, set.ids) : now.saved === set.saved;
}

// Membership with its ids filled in where the person's watchlists tell
// them: a saved title of a person with one watchlist is on that one, and an
// unsaved one is on none.
export function known(m: Membership, only: number | undefined): Membership {
  if (m.ids) return m;
  if (!m.saved) return { saved: false, ids: [] };
  return only !== undefined ? { saved: true, ids: [only] } : m;
}
