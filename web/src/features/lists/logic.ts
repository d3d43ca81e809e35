// The list screens' reckoning: the preview's cache key, the form's checks,
// the name suggested from its choices, and the texts of a failing source.
import type { MediaListSource } from "../../shared/api/types";
import { timeAgo } from "../../shared/format";

// 32-bit FNV-1a over the text's UTF-8 bytes, as lower-case hexadecimal.
export function fnv1a(text: string): string {
  let h = 2166136261;
  for (const b of new TextEncoder().encode(text)) {
    h ^= b;
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16);
}

// The preview's cache key: the request, with an import's text replaced by
// its hash and length so that the same text twice shares one entry and the
// key never holds a megabyte.
export function previewKey(req: { mediaType: string; source: MediaListSource; limit: number }) {
  const { text, ...rest } = req.source;
  const source = text === undefined ? rest : { ...rest, text: `${fnv1a(text)}:${text.length}` };
  return ["list-preview", { mediaType: req.mediaType, source, limit: req.limit }] as const;
}

// The most bytes of UTF-8 an import may hold.
export const IMPORT_MAX_BYTES = 1048576;
export const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

export type Kind = "tmdb" | "mdblist" | "library" | "import";
export type MediaType = "movie" | "tv" | "all";

// The form's choices as typed: numbers stay text until they are checked.
export type Draft = {
  kind: Kind | "";
  mediaType: MediaType;
  chart: string;
  genres: number[];
  yearFrom: string;
  yearTo: string;
  minRating: string;
  minVotes: string;
  language: string;
  sortBy: string;
  ref: string;
  mdblist: string;
  libraryId: number;
  filter: string;
  genre: string;
  decade: number;
  sort: string;
  text: string;
  fileName: string;
};

export const emptyDraft: Draft = {
  kind: "",
  mediaType: "movie",
  chart: "",
  genres: [],
  yearFrom: "",
  yearTo: "",
  minRating: "",
  minVotes: "",
  language: "",
  sortBy: "popularity",
  ref: "",
  mdblist: "",
  libraryId: 0,
  filter: "",
  genre: "",
  decade: 0,
  sort: "title",
  text: "",
  fileName: "",
};

const year = (s: string) => (/^\d{4}$/.test(s.trim()) && +s >= 1870 && +s <= 3000 ? +s : undefined);

// Why the "What goes in" choices cannot make a list yet, or "".
export function validate(d: Draft): string {
  switch (d.kind) {
    case "":
      return "Choose what the list is.";
    case "tmdb":
      if (!d.chart) return "Choose what the list is.";
      if (d.chart === "list" && !d.ref.trim()) return "Enter the TMDB list’s link or ID.";
      if (d.chart === "collection" && !d.ref.trim()) return "Enter the TMDB collection’s link or ID.";
      if (d.chart === "discover") {
        const from = d.yearFrom.trim() ? year(d.yearFrom) : 0;
        const to = d.yearTo.trim() ? year(d.yearTo) : 0;
        if (from === undefined || to === undefined) return "Enter years as four digits, such as 1985.";
        if (from && to && from > to) return "The first year is after the last.";
        if (d.minVotes.trim() && !/^\d+$/.test(d.minVotes.trim())) return "Enter the number of votes as a whole number.";
      }
      return "";
    case "mdblist":
      return d.mdblist.trim() ? "" : "Enter the list’s link, its ID, or user/name.";
    case "library":
      return d.libraryId > 0 ? "" : "Choose a library.";
    case "import":
      if (!d.text.trim()) return "Paste a list or choose a file.";
      return utf8Bytes(d.text) > IMPORT_MAX_BYTES ? "That’s more than 1 MB. Split it into smaller lists." : "";
  }
}

// The source the server is sent for a valid draft.
export function sourceOf(d: Draft): MediaListSource {
  switch (d.kind) {
    case "tmdb": {
      if (d.chart === "list" || d.chart === "collection") return { kind: "tmdb", chart: d.chart, ref: d.ref.trim() };
      if (d.chart !== "discover") return { kind: "tmdb", chart: d.chart };
      const rating = d.minRating.trim() ? Number(d.minRating) : undefined;
      return {
        kind: "tmdb",
        chart: "discover",
        genres: d.genres.length ? d.genres : undefined,
        yearFrom: year(d.yearFrom),
        yearTo: year(d.yearTo),
        minRating: rating !== undefined && Number.isFinite(rating) && rating > 0 ? rating : undefined,
        minVotes: d.minVotes.trim() ? Number(d.minVotes) : undefined,
        language: d.language || undefined,
        sortBy: d.sortBy || undefined,
      };
    }
    case "mdblist":
      return { kind: "mdblist", ref: d.mdblist.trim() };
    case "library":
      return { kind: "library", libraryId: d.libraryId, filter: d.filter || undefined, genre: d.genre || undefined, decade: d.decade || undefined, sort: d.sort || undefined };
    case "import":
      return { kind: "import", text: d.text };
    default:
      return { kind: "" };
  }
}

const kindWord = (t: MediaType) => (t === "tv" ? "TV shows" : "movies");

// The name suggested from the choices. `genreName` names a TMDB genre id,
// `languageName` a language code; `libraryType` is the chosen library's, and
// `filterLabel` and `sortLabel` name its grid's filters and sorts.
export function suggestedName(
  d: Draft,
  names: {
    genreName?: (id: number) => string;
    languageName?: (code: string) => string;
    libraryType?: "movie" | "tv";
    filterLabel?: (filter: string) => string | undefined;
    sortLabel?: (sort: string) => string | undefined;
  } = {},
): string {
  const kind = kindWord(d.mediaType);
  switch (d.kind) {
    case "tmdb":
      switch (d.chart) {
        case "trending-day":
          return `Trending ${kind} today`;
        case "trending-week":
          return `Trending ${kind} this week`;
        case "popular":
          return `Popular ${kind}`;
        case "top-rated":
          return `Top rated ${kind}`;
        case "now-playing":
          return "Now playing in theaters";
        case "upcoming":
          return "Upcoming movies";
        case "on-the-air":
          return "On the air this week";
        case "airing-today":
          return "Airing today";
        case "list":
          return "TMDB list";
        case "collection":
          return "TMDB collection";
        case "discover": {
          const genres = d.genres.map((g) => names.genreName?.(g) ?? String(g)).join(" & ");
          const from = year(d.yearFrom);
          const to = year(d.yearTo);
          const years = from && to ? `${from}–${to}` : from ? `since ${from}` : to ? `up to ${to}` : "";
          const lang = d.language ? `in ${names.languageName?.(d.language) ?? d.language}` : "";
          return capital([genres, kind, years, lang].filter(Boolean).join(" "));
        }
      }
      return "";
    case "mdblist": {
      const slug = mdblistSlug(d.mdblist);
      return slug ? capital(slug.replaceAll("-", " ")) : "MDBList list";
    }
    case "library": {
      const libKind = kindWord(names.libraryType ?? d.mediaType);
      const filter = d.filter ? (names.filterLabel?.(d.filter) ?? "") : "";
      if (!filter && !d.genre && !d.decade) return capital(`${libKind} by ${(names.sortLabel?.(d.sort) ?? d.sort).toLowerCase()}`);
      const head = [filter, d.genre, libKind].filter(Boolean).join(" ");
      return capital(d.decade ? `${head} from the ${d.decade}s` : head);
    }
    case "import": {
      const base = d.fileName.replace(/\.[^./\\]*$/, "").trim();
      return base || "Imported list";
    }
  }
  return "";
}

const capital = (s: string) => (s ? s[0]!.toUpperCase() + s.slice(1) : s);

// The slug of an MDBList address or "user/list-name"; none for a bare ID.
export function mdblistSlug(ref: string): string {
  const t = ref.trim().replace(/[?#].*$/, "").replace(/\/+$/, "");
  const m = /^(?:https?:\/\/)?(?:www\.)?mdblist\.com\/lists\/[^/]+\/([^/]+)$/i.exec(t) ?? /^[^/\s:]+\/([^/\s]+)$/.exec(t);
  return m ? decodeURIComponentSafe(m[1]!) : "";
}

function decodeURIComponentSafe(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// When a failing source tries again, from now.
export function retryText(retryAt: string | undefined, now: number = Date.now()): string {
  if (!retryAt) return "";
  const t = Date.parse(retryAt);
  if (Number.isNaN(t)) return "";
  const ms = t - now;
  if (ms < 60000) return "It tries again soon.";
  const min = Math.round(ms / 60000);
  if (min < 60) return `It tries again in ${min} ${min === 1 ? "minute" : "minutes"}.`;
  const hours = Math.round(ms / 3600000);
  if (ms < 36 * 3600000) return `It tries again in ${hours} ${hours === 1 ? "hour" : "hours"}.`;
  return `It tries again in ${Math.round(ms / 86400000)} days.`;
}

// The words of a TMDB chart, and the line under it on the form.
export const chartTexts: Record<string, [string, string]> = {
  "trending-day": ["Trending today", "What people watch on TMDB today"],
  "trending-week": ["Trending this week", "The same, over the week"],
  popular: ["Popular", "TMDB’s popularity, updated daily"],
  "top-rated": ["Top rated", "Highest rated, all time"],
  "now-playing": ["Now playing", "In cinemas now"],
  upcoming: ["Upcoming", "Coming to cinemas"],
  "on-the-air": ["On the air", "Airing in the next week"],
  "airing-today": ["Airing today", "Episodes airing today"],
  discover: ["Build my own", "Titles that match what you choose"],
  list: ["A TMDB list", "A TMDB list"],
  collection: ["A TMDB collection", "A TMDB collection"],
};

// Charts a media type can take: films have no on-the-air or airing-today,
// series no now-playing, upcoming or collection.
export function chartFits(chart: string, mediaType: MediaType): boolean {
  if (mediaType === "movie") return chart !== "on-the-air" && chart !== "airing-today";
  if (mediaType === "tv") return chart !== "now-playing" && chart !== "upcoming" && chart !== "collection";
  return false;
}

// A list's ownership word on its page.
export const ownerWord = (owner: string) => (owner === "everyone" ? "For everyone" : owner === "me" ? "Yours" : "List");

// The state line of a list's page.
export function stateLine(
  l: { fetching: boolean; source: MediaListSource; fetchedAt?: string; createdAt: string },
  now: number = Date.now(),
): string {
  if (l.fetching) return "Fetching now…";
  if (l.source.kind === "library") return "Follows your library as it changes";
  if (l.source.kind === "import") return "Imported " + timeAgo(l.createdAt, now);
  if (l.fetchedAt) return "Updated " + timeAgo(l.fetchedAt, now);
  return "Not fetched yet";
}

// The words "Show n more" and "Showing …" under a list's entries.
export const PAGE_STEP = 60;
export function showMore(shown: number, total: number): { more: string; showing: string } {
  const left = Math.min(PAGE_STEP, total - shown);
  return {
    more: left > 0 ? `Show ${left} more` : "",
    showing: shown >= total ? `Showing all ${total}` : `Showing ${shown} of ${total}`,
  };
}

// The form's choices for a list that exists.
export function draftOf(s: MediaListSource, mediaType: string): Draft {
  const d: Draft = { ...emptyDraft, mediaType: mediaType === "tv" || mediaType === "all" ? mediaType : "movie" };
  switch (s.kind) {
    case "tmdb":
      return {
        ...d,
        kind: "tmdb",
        chart: s.chart ?? "",
        ref: s.ref ?? "",
        genres: s.genres ?? [],
        yearFrom: s.yearFrom ? String(s.yearFrom) : "",
        yearTo: s.yearTo ? String(s.yearTo) : "",
        minRating: s.minRating ? String(s.minRating) : "",
        minVotes: s.minVotes ? String(s.minVotes) : "",
        language: s.language ?? "",
        sortBy: s.sortBy || emptyDraft.sortBy,
      };
    case "mdblist":
      return { ...d, kind: "mdblist", mdblist: s.ref ?? "" };
    case "library":
      return { ...d, kind: "library", libraryId: s.libraryId ?? 0, filter: s.filter ?? "", genre: s.genre ?? "", decade: s.decade ?? 0, sort: s.sort || emptyDraft.sort };
    case "import":
      return { ...d, kind: "import" };
  }
  return d;
}

// The fields of an edit that differ from the list as saved; none when
// nothing changed. An import's source never changes.
export function changedFields(
  before: { name: string; limit: number; owner: string; source: MediaListSource; mediaType: string },
  after: { name: string; limit: number; shared: boolean; draft: Draft },
): { name?: string; limit?: number; shared?: boolean; source?: MediaListSource } {
  const out: { name?: string; limit?: number; shared?: boolean; source?: MediaListSource } = {};
  if (after.name.trim() !== before.name) out.name = after.name.trim();
  if (after.limit !== before.limit && before.source.kind !== "import") out.limit = after.limit;
  if (after.shared !== (before.owner === "everyone")) out.shared = after.shared;
  if (before.source.kind !== "import") {
    const was = JSON.stringify(sourceOf(draftOf(before.source, before.mediaType)));
    const now = sourceOf(after.draft);
    if (JSON.stringify(now) !== was) out.source = now;
  }
  return out;
}

// The languages discover offers, named by the browser.
export const discoverLanguages = ["en", "fr", "es", "de", "it", "ja", "ko", "zh", "hi", "pt", "ru", "sv", "da", "no", "nl", "pl", "tr", "ar", "th", "fa", "he"];
export function languageName(code: string): string {
  try {
    return new Intl.DisplayNames(undefined, { type: "language" }).of(code) ?? code;
  } catch {
    return code;
  }
}
