// How Home and the library Overview turn the server's rows into what is
// shown: the rows built here when a reply has none, which rows show, their
// headings and their See all targets.
import type { HomeData, LibraryRows, ScreenRow } from "../../shared/api/types";

// The home rows of a reply without `rows`, in their fixed order.
export function fallbackHomeRows(h: HomeData): ScreenRow[] {
  const tv = h.tvLibraryId;
  const film = h.movieLibraryId;
  return [
    { id: "continue", style: "continue", title: "Continue watching", continue: h.continueWatching },
    { id: "recentlyAddedShows", style: "poster", title: "Recently added · TV Shows", items: h.recentlyAddedShows, seeAll: { kind: "library", libraryId: tv, sort: "added" } },
    { id: "recentlyAired", style: "episode", title: "Recently aired · Episodes", episodes: h.recentlyAired, seeAll: { kind: "library", libraryId: tv, sort: "aired" } },
    { id: "recentlyAddedMovies", style: "poster", title: "Recently added · Movies", items: h.recentlyAddedMovies, seeAll: { kind: "library", libraryId: film, sort: "added" } },
    { id: "recentlyReleased", style: "poster", title: "Recently released · Movies", items: h.recentlyReleased, seeAll: { kind: "library", libraryId: film, sort: "released" } },
  ];
}

// A library's Overview rows of a reply without `rows`.
export function fallbackLibraryRows(type: "movie" | "tv", libraryId: number, r: LibraryRows): ScreenRow[] {
  const seeAll = (sort: string) => ({ kind: "library", libraryId, sort });
  return type === "tv"
    ? [
        { id: "recentlyAdded", style: "poster", title: "Recently added · newest episodes per show", items: r.recentlyAdded, seeAll: seeAll("added") },
        { id: "recentlyAired", style: "episode", title: "Recently aired · episodes of shows you have", episodes: r.recentlyAired, seeAll: seeAll("aired") },
      ]
    : [
        { id: "recentlyAdded", style: "poster", title: "Recently added · newest files", items: r.recentlyAdded, seeAll: seeAll("added") },
        { id: "recentlyReleased", style: "wide", title: "Recently released · by release date", items: r.recentlyReleased, seeAll: seeAll("released") },
      ];
}

export function hasContent(row: ScreenRow, liveShown: boolean): boolean {
  switch (row.style) {
    case "poster":
    case "wide":
      return (row.items?.length ?? 0) > 0;
    case "episode":
      return (row.episodes?.length ?? 0) > 0;
    case "continue":
      return (row.continue?.length ?? 0) > 0;
    case "live":
      return liveShown;
    default:
      return false;
  }
}

// The first continue row with something in it: shown at the top of Home.
export function topContinue(rows: readonly ScreenRow[]): ScreenRow | undefined {
  return rows.find((r) => r.style === "continue" && (r.continue?.length ?? 0) > 0);
}

// The rows shown below the top: those with something, without the one
// already shown at the top.
export function shownRows(rows: readonly ScreenRow[], liveShown: boolean, top?: ScreenRow): ScreenRow[] {
  return rows.filter((r) => r !== top && hasContent(r, liveShown));
}

// A row's heading and note: the title split at its first " · "; list and
// collection rows keep the whole title.
export function splitTitle(row: ScreenRow): { heading: string; note: string } {
  const whole = row.listId !== undefined || row.source !== undefined || row.id.startsWith("collection");
  const at = row.title.indexOf(" · ");
  if (whole || at < 0) return { heading: row.title, note: "" };
  return { heading: row.title.slice(0, at), note: row.title.slice(at + 3) };
}

const sortLabels: Record<string, string> = {
  title: "Title",
  added: "Date added",
  released: "Release date",
  aired: "Last aired",
  year: "Year",
  rating: "Rating",
  runtime: "Runtime",
};

export type LibraryRef = { id: number; type: "movie" | "tv" };

export type SeeAll =
  | { kind: "list"; listId: number; label: string; note: string }
  | {
      kind: "library";
      to: "/movies" | "/tv";
      search: { library?: number; view?: string; sort?: string; filter?: string; genre?: string; decade?: number };
      label: string;
      note: string;
    };

// Where a row's "See all ›" goes and what its See all card says; none for
// a row without a target.
export function seeAllOf(row: ScreenRow, libraries: readonly LibraryRef[]): SeeAll | undefined {
  const s = row.seeAll;
  if (!s) return undefined;
  if (s.kind === "list") {
    const listId = s.listId ?? row.listId;
    return listId === undefined ? undefined : { kind: "list", listId, label: "See all", note: "With the ones you don’t have" };
  }
  if (s.kind !== "library") return undefined;
  const id = s.libraryId ?? row.items?.[0]?.libraryId;
  const lib = libraries.find((l) => l.id === id);
  if (!lib) return undefined;
  const firstOfType = libraries.find((l) => l.type === lib.type);
  const any = !!(s.sort || s.filter || s.genre || s.decade);
  const sortLabel = s.sort ? sortLabels[s.sort] : undefined;
  return {
    kind: "library",
    to: lib.type === "movie" ? "/movies" : "/tv",
    search: {
      library: firstOfType?.id === lib.id ? undefined : lib.id,
      view: any ? "all" : undefined,
      sort: s.sort || undefined,
      filter: s.filter || undefined,
      genre: s.genre || undefined,
      decade: s.decade || undefined,
    },
    label: lib.type === "movie" ? "See all movies" : "See all TV shows",
    note: sortLabel ? `By ${sortLabel.toLowerCase()}` : "",
  };
}
