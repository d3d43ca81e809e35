// The library grid's view choices, remembered per library in this browser.
// Each stored field is used only when it is valid on its own.
import { readJSON, storageKeys, writeJSON } from "../../shared/storage";

export const sorts = ["title", "added", "year", "rating", "released", "runtime", "aired"] as const;
export const filters = ["unwatched", "inProgress", "following", "continuing", "ended"] as const;
export const pictures = ["4k", "hdr"] as const;
export const tabs = ["overview", "all", "genres", "collections"] as const;

export type Sort = (typeof sorts)[number];
export type Filter = "" | (typeof filters)[number];
export type PictureFilter = "" | (typeof pictures)[number];
export type Tab = (typeof tabs)[number];

export type Prefs = {
  sort: Sort;
  filter: Filter;
  picture: PictureFilter;
  rated: string;
  genre: string;
  decade: number;
  tab?: Tab;
  view: "grid" | "list";
  size: number;
  columns: { size: boolean };
};

export const defaultPrefs: Prefs = {
  sort: "title",
  filter: "",
  picture: "",
  rated: "",
  genre: "",
  decade: 0,
  view: "grid",
  size: 3,
  columns: { size: false },
};

const isOneOf = <T extends string>(list: readonly T[], v: unknown): v is T => typeof v === "string" && (list as readonly string[]).includes(v);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// The stored value read field by field over the defaults.
export function parsePrefs(stored: unknown): Prefs {
  const p: Prefs = { ...defaultPrefs, columns: { ...defaultPrefs.columns } };
  if (!isObject(stored)) return p;
  if (isOneOf(sorts, stored.sort)) p.sort = stored.sort;
  // An older version kept the picture filters in `filter`.
  if (isOneOf(pictures, stored.filter)) p.picture = stored.filter;
  else if (stored.filter === "" || isOneOf(filters, stored.filter)) p.filter = stored.filter;
  if (stored.picture === "" || isOneOf(pictures, stored.picture)) p.picture = stored.picture;
  if (typeof stored.rated === "string" && stored.rated.length <= 32) p.rated = stored.rated;
  if (typeof stored.genre === "string" && stored.genre.length <= 64) p.genre = stored.genre;
  if (typeof stored.decade === "number" && Number.isInteger(stored.decade) && stored.decade >= 0) p.decade = stored.decade;
  if (isOneOf(tabs, stored.tab)) p.tab = stored.tab;
  if (stored.view === "grid" || stored.view === "list") p.view = stored.view;
  if (typeof stored.size === "number" && Number.isInteger(stored.size) && stored.size >= 1 && stored.size <= 5) p.size = stored.size;
  if (isObject(stored.columns) && typeof stored.columns.size === "boolean") p.columns.size = stored.columns.size;
  return p;
}

const key = (libraryId: number) => storageKeys.library + libraryId;

export function readPrefs(libraryId: number): Prefs {
  return parsePrefs(readJSON<unknown>("local", key(libraryId), null));
}

export function writePrefs(libraryId: number, prefs: Prefs): void {
  writeJSON("local", key(libraryId), prefs);
}

// What the grid starts from: the address when it names any of sort,
// filter, genre or decade (sort then defaults to title), else the
// remembered choices.
export function startingPrefs(
  remembered: Prefs,
  search: { sort?: string; filter?: string; genre?: string; decade?: number },
): Prefs {
  if (search.sort === undefined && search.filter === undefined && search.genre === undefined && search.decade === undefined)
    return remembered;
  const fromFilter = search.filter ?? "";
  return {
    ...remembered,
    sort: isOneOf(sorts, search.sort) ? search.sort : "title",
    filter: isOneOf(filters, fromFilter) ? fromFilter : "",
    picture: isOneOf(pictures, fromFilter) ? fromFilter : "",
    rated: "",
    genre: search.genre ?? "",
    decade: search.decade ?? 0,
  };
}

export function isFiltered(p: Prefs): boolean {
  return p.filter !== "" || p.picture !== "" || p.rated !== "" || p.genre !== "" || p.decade !== 0;
}
