// A list's titles on its page: chips, a sort, the watched bar, and 60 at a
// time.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import type { MediaList, MediaListEntry } from "../../shared/api/types";
import { number } from "../../shared/format";
import { useAuth } from "../auth";
import { EntryCard } from "./Entry";
import { chipFilter, requestsOff, watchedShares, type Chip } from "./entry";
import type { ListSearch } from "./ListPage";
import { PAGE_STEP, showMore } from "./logic";

const PAGE = 250;
const sorts: [string, string][] = [
  ["", "List order"],
  ["title", "Title"],
  ["released", "Release year"],
];

// Every entry of a list, read a page at a time.
async function allEntries(id: number, sort: "title" | "released" | undefined, mediaType: "movie" | "tv" | undefined) {
  const items: MediaListEntry[] = [];
  let total = 0;
  let inLibrary = 0;
  for (let offset = 0; ; offset += PAGE) {
    const page = await unwrap(api.GET("/api/lists/{id}/entries", { params: { path: { id }, query: { offset, limit: PAGE, sort, mediaType } } }));
    items.push(...page.items);
    total = page.total;
    inLibrary = page.inLibrary;
    if (page.items.length === 0 || items.length >= total) break;
  }
  return { items, total, inLibrary };
}

export function Entries({ list, search }: { list: MediaList; search: ListSearch }) {
  const auth = useAuth();
  const navigate = useNavigate();
  const [chip, setChip] = useState<Chip>("all");
  const [shown, setShown] = useState(PAGE_STEP);
  const mediaType = search.type === "movie" || search.type === "tv" ? search.type : undefined;
  const sort = search.sort === "title" || search.sort === "released" ? search.sort : undefined;
  const entries = useQuery({
    queryKey: keys.listEntries(list.id, { sort, mediaType, entries: list.entries, fetchedAt: list.fetchedAt }),
    queryFn: () => allEntries(list.id, sort, mediaType),
    placeholderData: keepPreviousData,
  });
  const choose = (more: ListSearch) => {
    setShown(PAGE_STEP);
    void navigate({ to: "/lists/$listId", params: { listId: String(list.id) }, search: { type: search.type, sort: search.sort, ...more }, replace: true });
  };

  if (entries.isPending) return <p>Loading…</p>;
  if (entries.isError && !entries.data)
    return (
      <p className="error" role="alert">
        {readFailureText(entries.error, "Couldn’t load this list’s titles. Try again.")}
      </p>
    );
  const all = entries.data.items;
  if (all.length === 0 && !mediaType)
    return (
      <p className="empty">
        {list.fetchedAt || list.source.kind === "import" || list.source.kind === "library"
          ? "Nothing is on this list."
          : "The list hasn’t been fetched yet."}
      </p>
    );
  const missing = all.filter((e) => !e.item).length;
  const chips: [Chip, string, number][] = [
    ["all", "All", all.length],
    ["in", "In your library", all.length - missing],
    ...(missing > 0 ? ([["missing", "Not in your library", missing]] as [Chip, string, number][]) : []),
    ["unwatched", "Unwatched", all.filter(chipFilter("unwatched")).length],
  ];
  const picked = all.filter(chipFilter(chip));
  const visible = picked.slice(0, shown);
  const words = showMore(visible.length, picked.length);
  const shares = watchedShares(all);
  const held = shares.watched + shares.toWatch;
  const off = requestsOff(all);

  return (
    <section className="list-body" aria-label="Titles">
      <div className="controls">
        <div role="group" aria-label="Show" className="chips">
          {chips.map(([c, label, n]) => (
            <button
              key={c}
              type="button"
              aria-pressed={chip === c}
              onClick={() => {
                setChip(c);
                setShown(PAGE_STEP);
              }}
            >
              {label}
              <span className="count"> {number(n)}</span>
            </button>
          ))}
        </div>
        {list.mediaType === "all" && (
          <label>
            Type{" "}
            <select value={mediaType ?? ""} onChange={(e) => choose({ type: e.target.value || undefined })}>
              <option value="">All</option>
              <option value="movie">Movies</option>
              <option value="tv">TV shows</option>
            </select>
          </label>
        )}
        <label>
          Sort{" "}
          <select value={sort ?? ""} onChange={(e) => choose({ sort: e.target.value || undefined })}>
            {sorts.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </select>
        </label>
      </div>
      {held > 0 && (
        <div className="watched-share">
          <div className="watched-bar" role="img" aria-label={`${number(shares.watched)} watched, ${number(shares.toWatch)} to watch`}>
            <span style={{ width: `${(shares.watched / held) * 100}%` }} />
          </div>
          <p className="hint">
            {number(shares.watched)} watched · {number(shares.toWatch)} to watch
          </p>
        </div>
      )}
      {off && (
        <p className="hint">
          Requests aren’t set up on this server.
          {auth.user?.isAdmin && (
            <>
              {" "}
              <Link to="/settings/integrations">Connect Radarr or Seerr in Settings › Integrations</Link>
            </>
          )}
        </p>
      )}
      {picked.length === 0 ? (
        <p className="empty">Nothing here under this choice.</p>
      ) : (
        <>
          <ul className="list-entries">
            {visible.map((e) => (
              <li key={`${e.rank}-${e.mediaType}-${e.tmdbId ?? e.title}`}>
                <EntryCard entry={e} />
              </li>
            ))}
          </ul>
          <p className="hint">{words.showing}</p>
          {words.more && (
            <button type="button" onClick={() => setShown(shown + PAGE_STEP)}>
              {words.more}
            </button>
          )}
        </>
      )}
    </section>
  );
}
