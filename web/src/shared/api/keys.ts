// The query cache's keys: the first element names the kind of data, and
// invalidating a key refreshes every query whose key begins with it.
export const keys = {
  session: ["session"] as const,
  health: ["health"] as const,
  server: ["server"] as const,
  libraries: ["libraries"] as const,
  library: (id: number) => ["libraries", id] as const,
  home: ["home"] as const,
  rows: (libraryId: number) => ["rows", libraryId] as const,
  items: (libraryId: number, query?: unknown) =>
    query === undefined ? (["items", libraryId] as const) : (["items", libraryId, query] as const),
  collections: (libraryId: number) => ["collection", libraryId, "all"] as const,
  movie: (id: number) => ["movie", id] as const,
  search: (q: string) => ["search", q] as const,
  show: (id: number) => ["show", id] as const,
  season: (id: number, number: number) => ["show", id, "season", number] as const,
  person: (id: number) => ["person", id] as const,
  related: (kind: "movie" | "show", id: number) => ["related", kind, id] as const,
  file: (id: number) => ["file", id] as const,
  plans: (fileIds: readonly number[]) => ["plans", ...fileIds] as const,
  preferences: ["preferences"] as const,
  settings: ["settings"] as const,
  browse: (path: string | undefined) => ["settings", "browse", path ?? ""] as const,
  checkPath: (path: string) => ["settings", "check-path", path] as const,
  rowLayout: (scope: "me" | "default", screen: string) => ["row-layout", scope, screen] as const,
  lists: ["lists"] as const,
  list: (id: number) => ["lists", id] as const,
  listEntries: (id: number, query?: unknown) =>
    query === undefined ? (["lists", id, "entries"] as const) : (["lists", id, "entries", query] as const),
  listSources: ["list-sources"] as const,
};

// The kinds of data that show a person's watch state: every query of them is
// refreshed after a watched mark changes.
const WATCH_KINDS = ["home", "items", "rows", "lists", "movie", "show", "related", "search", "person", "collection"];
export const showsWatchState = (q: { queryKey: readonly unknown[] }) => WATCH_KINDS.includes(String(q.queryKey[0]));
