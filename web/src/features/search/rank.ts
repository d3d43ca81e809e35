// Search's reckoning, apart from rendering: how well a title matches what
// was typed, the order of suggestions and results, and the keyboard's walk
// through the suggestion list.
import type { SearchEpisode, SearchMovie, SearchResults, SearchShow } from "../../shared/api/types";
import { episodePath as episodePage, moviePath, showPath } from "../../shared/routing";

// Text as search compares it: accents taken off, lower case.
export function fold(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

const isWordChar = (c: string | undefined) => !!c && /[\p{L}\p{N}]/u.test(c);

// How a title matches the typed text: 0 the same, 1 it begins so, 2 a word
// of it begins so, 3 it holds the text, 4 it does not.
export function rank(title: string, typed: string): number {
  const t = fold(title).trim();
  const q = fold(typed).trim();
  if (q === "") return 4;
  if (t === q) return 0;
  if (t.startsWith(q)) return 1;
  let at = t.indexOf(q);
  if (at < 0) return 4;
  while (at >= 0) {
    if (!isWordChar(t[at - 1])) return 2;
    at = t.indexOf(q, at + 1);
  }
  return 3;
}

export type Title = { kind: "movie"; item: SearchMovie } | { kind: "show"; item: SearchShow };

const byName = new Intl.Collator("en", { sensitivity: "base", numeric: true });

// Films and series together: by name (without case and accents), then by
// how well each matches; titles of one rank keep their name order, and
// titles alike in both keep the server's order.
export function rankTitles(results: Pick<SearchResults, "movies" | "shows">, typed: string): Title[] {
  const titles: Title[] = [
    ...results.movies.map((item) => ({ kind: "movie" as const, item })),
    ...results.shows.map((item) => ({ kind: "show" as const, item })),
  ];
  const named = titles.map((t, i) => ({ t, i, name: fold(t.item.title) })).sort((a, b) => byName.compare(a.name, b.name) || a.i - b.i);
  return named
    .map(({ t }, i) => ({ t, i, r: rank(t.item.title, typed) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map(({ t }) => t);
}

// What the header's list offers: at most five titles and three episodes.
export const MAX_TITLES = 5;
export const MAX_EPISODES = 3;
export const MIN_CHARS = 2;
export const DEBOUNCE_MS = 200;

export type Suggestions = { titles: Title[]; episodes: SearchEpisode[] };

export function suggestions(results: SearchResults | undefined, typed: string): Suggestions {
  if (!results) return { titles: [], episodes: [] };
  return { titles: rankTitles(results, typed).slice(0, MAX_TITLES), episodes: results.episodes.slice(0, MAX_EPISODES) };
}

// Whether the list opens for the typed text.
export const opens = (typed: string) => typed.trim().length >= MIN_CHARS;

// While the answer for newer text is on its way, only the suggestions that
// still hold the text stay.
export function stillMatching(s: Suggestions, typed: string): Suggestions {
  const q = fold(typed.trim());
  const holds = (text: string) => fold(text).includes(q);
  return {
    titles: s.titles.filter((t) => holds(t.item.title)),
    episodes: s.episodes.filter((e) => holds(e.title) || holds(e.showTitle)),
  };
}

// The next selected option when an arrow key moves through `count`
// options; -1 is nothing selected, which the walk passes through as it
// wraps.
export function step(selected: number, count: number, key: "ArrowDown" | "ArrowUp"): number {
  const positions = count + 1; // the options and "nothing"
  const at = selected < 0 ? count : selected;
  const next = (at + (key === "ArrowDown" ? 1 : -1) + positions) % positions;
  return next === count ? -1 : next;
}

// Whether a key press lands in something that takes typing, where "/" is
// only a slash.
export function typingInto(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") {
    const type = (el as HTMLInputElement).type;
    return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(type);
  }
  return (el as HTMLElement).isContentEditable === true;
}

// Where an episode's page is.
export const episodePath = (e: Pick<SearchEpisode, "showId" | "seasonNumber" | "id">) => episodePage(e.showId, e.seasonNumber, e.id);

export const titlePath = (t: Title) => (t.kind === "movie" ? moviePath(t.item.id) : showPath(t.item.id));

// "S1 · E2".
export const episodeCode = (e: Pick<SearchEpisode, "seasonNumber" | "number">) =>
  e.seasonNumber === 0 ? `Special ${e.number}` : `S${e.seasonNumber} · E${e.number}`;

// The search page's sections and chips.
export type Kind = "all" | "movies" | "shows" | "episodes";

export type Sections = { best?: Title; shows: SearchShow[]; movies: SearchMovie[]; episodes: SearchEpisode[] };

// The best match is the title that ranks first when it holds the text; the
// films and series after it follow in rank order.
export function sections(results: SearchResults, typed: string): Sections {
  const ranked = rankTitles(results, typed);
  const best = ranked[0] && rank(ranked[0].item.title, typed) < 4 ? ranked[0] : undefined;
  const rest = ranked.filter((t) => t !== best);
  return {
    best,
    shows: rest.flatMap((t) => (t.kind === "show" ? [t.item] : [])),
    movies: rest.flatMap((t) => (t.kind === "movie" ? [t.item] : [])),
    episodes: results.episodes,
  };
}

export type Chip = { kind: Kind; label: string; count: number };

// "All" with the total, then each kind that found something.
export function chips(results: SearchResults): Chip[] {
  const kinds: Chip[] = [
    { kind: "movies", label: "Movies", count: results.movies.length },
    { kind: "shows", label: "Shows", count: results.shows.length },
    { kind: "episodes", label: "Episodes", count: results.episodes.length },
  ].filter((c) => c.count > 0) as Chip[];
  const total = kinds.reduce((n, c) => n + c.count, 0);
  return [{ kind: "all", label: "All", count: total }, ...kinds];
}

// The sections one chip shows.
export function narrowed(s: Sections, kind: Kind): Sections {
  if (kind === "all") return s;
  const keep = (k: Exclude<Kind, "all">) => kind === k;
  return {
    best: s.best && keep(s.best.kind === "movie" ? "movies" : "shows") ? s.best : undefined,
    shows: keep("shows") ? s.shows : [],
    movies: keep("movies") ? s.movies : [],
    episodes: keep("episodes") ? s.episodes : [],
  };
}
