// Every title of a library in pages of 120, with its filters, sort, views
// and letter index.
import { keepPreviousData, useInfiniteQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useEffect, useRef, useState } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import type { BrowseItem, ItemList, Library } from "../../shared/api/types";
import { GridCard, badge, statusLine, yearAndRuntime } from "../../shared/cards";
import { bytes, number } from "../../shared/format";
import { PAGE, footer, letterJump, pageOf } from "./grid";
import { defaultPrefs, isFiltered, type Filter, type PictureFilter, type Prefs, type Sort } from "./prefs";

export const filmChips: [Filter, string, keyof ItemList["totals"] | "ended"][] = [
  ["", "All", "items"],
  ["unwatched", "Unwatched", "unwatched"],
  ["inProgress", "In progress", "inProgress"],
];
export const seriesChips: [Filter, string, keyof ItemList["totals"] | "ended"][] = [
  ["", "All", "items"],
  ["unwatched", "Something left", "unwatched"],
  ["following", "Following", "following"],
  ["continuing", "Still airing", "continuing"],
  ["ended", "Ended", "ended"],
];
export const filmSorts: [Sort, string][] = [
  ["title", "Title"],
  ["added", "Date added"],
  ["released", "Release date"],
  ["year", "Year"],
  ["rating", "Rating"],
  ["runtime", "Runtime"],
];
export const seriesSorts: [Sort, string][] = [
  ["title", "Title"],
  ["added", "Date added"],
  ["aired", "Last aired"],
  ["year", "Year"],
  ["rating", "Rating"],
];
const LETTERS = ["#", ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ"];

function useWide() {
  const query = "(min-width: 769px)";
  const [wide, setWide] = useState(() => globalThis.matchMedia?.(query).matches ?? true);
  useEffect(() => {
    const m = globalThis.matchMedia?.(query);
    if (!m) return;
    const on = () => setWide(m.matches);
    m.addEventListener("change", on);
    return () => m.removeEventListener("change", on);
  }, []);
  return wide;
}

export function Grid({
  lib,
  prefs,
  update,
  q,
  collection,
}: {
  lib: Library;
  prefs: Prefs;
  update: (patch: Partial<Prefs>) => void;
  q?: string;
  collection?: number;
}) {
  const films = lib.type === "movie";
  const wide = useWide();
  const query = {
    sort: prefs.sort,
    filters: [prefs.filter, prefs.picture].filter((f) => f !== ""),
    contentRating: prefs.rated ? [prefs.rated] : undefined,
    genre: prefs.genre || undefined,
    decade: prefs.decade || undefined,
    q: q || undefined,
    collection,
  };
  // The first page held; a letter far off starts the grid there.
  const [start, setStart] = useState(0);
  const focusOffset = useRef<number | undefined>(undefined);
  const pages = useInfiniteQuery({
    queryKey: keys.items(lib.id, { ...query, start }),
    initialPageParam: start * PAGE,
    queryFn: ({ pageParam }) =>
      unwrap(
        api.GET("/api/libraries/{id}/items", {
          params: { path: { id: lib.id }, query: { ...query, filters: query.filters as never, limit: PAGE, offset: pageParam } },
        }),
      ),
    getNextPageParam: (last) => (last.offset + last.items.length < last.total ? last.offset + PAGE : undefined),
    getPreviousPageParam: (firstPage) => (firstPage.offset > 0 ? Math.max(0, firstPage.offset - PAGE) : undefined),
    placeholderData: keepPreviousData,
  });

  const change = (patch: Partial<Prefs>) => {
    setStart(0);
    update(patch);
  };

  const loaded = pages.data?.pages ?? [];
  const items = loaded.flatMap((p) => p.items);
  const firstOffset = loaded[0]?.offset ?? 0;
  const latest = loaded.at(-1);
  const total = latest?.total ?? 0;
  const letters = latest?.letters ?? loaded[0]?.letters;
  const totals = loaded[0]?.totals;

  // A letter's title, once its page is on screen, is scrolled to and focused.
  useEffect(() => {
    const offset = focusOffset.current;
    if (offset === undefined) return;
    const link = document.querySelector<HTMLElement>(`[data-offset="${offset}"] a`);
    if (!link) return;
    focusOffset.current = undefined;
    link.scrollIntoView({ block: "center" });
    link.focus();
  });

  const jump = (letter: string) => {
    const held = { first: pageOf(firstOffset), last: pageOf(firstOffset + Math.max(items.length - 1, 0)) };
    const to = letterJump(letters, letter, held);
    if (!to) return;
    focusOffset.current = to.offset;
    if (to.how === "append") void pages.fetchNextPage();
    else if (to.how === "replace") setStart(to.page);
    else {
      const link = document.querySelector<HTMLElement>(`[data-offset="${to.offset}"] a`);
      focusOffset.current = undefined;
      link?.scrollIntoView({ block: "center" });
      link?.focus();
    }
  };

  const chips = films ? filmChips : seriesChips;
  const chipCount = (k: keyof ItemList["totals"] | "ended") =>
    totals ? (k === "ended" ? totals.items - totals.continuing : totals[k]) : undefined;
  const facets = loaded[0]?.facets;
  const genreCounts = loaded[0]?.genreCounts ?? {};
  const ratingCounts = loaded[0]?.contentRatingCounts ?? {};
  const filtered = isFiltered(prefs);
  const clear = () => change({ filter: "", picture: "", rated: "", genre: "", decade: 0 });

  return (
    <div className="grid-area">
      <div className="controls">
        <div role="group" aria-label="Show" className="chips">
          {chips.map(([f, label, k]) => {
            const n = chipCount(k);
            return (
              <button key={label} type="button" aria-pressed={prefs.filter === f} onClick={() => change({ filter: f })}>
                {label}
                {n !== undefined && <span className="count"> {number(n)}</span>}
              </button>
            );
          })}
        </div>
        {facets && facets.genres.length > 0 && (
          <label>
            Genre{" "}
            <select value={prefs.genre} onChange={(e) => change({ genre: e.target.value })}>
              <option value="">Any</option>
              {facets.genres.map((g) => (
                <option key={g} value={g}>
                  {g} ({number(genreCounts[g] ?? 0)})
                </option>
              ))}
            </select>
          </label>
        )}
        {films && facets && facets.decades.length > 0 && (
          <label>
            Decade{" "}
            <select value={prefs.decade} onChange={(e) => change({ decade: Number(e.target.value) })}>
              <option value={0}>Any</option>
              {facets.decades.map((d) => (
                <option key={d} value={d}>
                  {d}s
                </option>
              ))}
            </select>
          </label>
        )}
        {facets && facets.contentRatings.length > 1 && (
          <label>
            Rated{" "}
            <select value={prefs.rated} onChange={(e) => change({ rated: e.target.value })}>
              <option value="">Any</option>
              {facets.contentRatings.map((r) => (
                <option key={r} value={r}>
                  {r === "unrated" ? "Not rated" : r} ({number(ratingCounts[r] ?? 0)})
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          More{" "}
          <select value={prefs.picture} onChange={(e) => change({ picture: e.target.value as PictureFilter })}>
            <option value="">Any</option>
            <option value="4k">4K</option>
            {films && <option value="hdr">HDR</option>}
          </select>
        </label>
        {filtered && (
          <button type="button" className="quiet" onClick={clear}>
            Clear filters
          </button>
        )}
        <label>
          Sort{" "}
          <select value={prefs.sort} onChange={(e) => change({ sort: e.target.value as Sort })}>
            {(films ? filmSorts : seriesSorts).map(([s, label]) => (
              <option key={s} value={s}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <label>
          Show as{" "}
          <select value={prefs.view} onChange={(e) => update({ view: e.target.value === "list" ? "list" : "grid" })}>
            <option value="grid">Grid</option>
            <option value="list">List</option>
          </select>
        </label>
        {prefs.view === "grid" ? (
          <label>
            Poster size{" "}
            <input
              type="range"
              min={1}
              max={5}
              step={1}
              value={prefs.size}
              onChange={(e) => update({ size: Number(e.target.value) || defaultPrefs.size })}
            />
          </label>
        ) : (
          <fieldset className="columns">
            <legend>Columns</legend>
            <label>
              <input type="checkbox" checked={prefs.columns.size} onChange={(e) => update({ columns: { size: e.target.checked } })} /> Size
            </label>
          </fieldset>
        )}
      </div>
      <p className="hint">
        Your filters, sort and view are remembered for {films ? "Movies" : "TV Shows"} on this browser.
      </p>
      {pages.isError && (
        <p className="error" role="alert">
          {readFailureText(pages.error, "Couldn’t load these titles. Try again.")}
        </p>
      )}
      {pages.isPending && <p>Loading…</p>}
      {pages.isSuccess && items.length === 0 && (
        <p className="empty">
          {q ? (
            `Nothing matches “${q}”.`
          ) : filtered ? (
            <>
              Nothing here matches these filters.{" "}
              <button type="button" className="quiet" onClick={clear}>
                Clear filters
              </button>
            </>
          ) : (
            "Nothing here yet. Matched titles appear once metadata has been fetched."
          )}
        </p>
      )}
      <div className="grid-body">
        {wide && prefs.sort === "title" && total > 12 && (
          <nav className="letters" aria-label="Jump to letter">
            {LETTERS.map((l) => {
              const has = letters?.some((x) => x.letter === l) ?? false;
              return (
                <button key={l} type="button" className={has ? "" : "dim"} aria-label={`Jump to ${l}`} onClick={() => jump(l)}>
                  {l}
                </button>
              );
            })}
          </nav>
        )}
        <div className="grid-pages">
          {pages.hasPreviousPage && (
            <button type="button" onClick={() => void pages.fetchPreviousPage()} disabled={pages.isFetchingPreviousPage}>
              Show earlier
            </button>
          )}
          {prefs.view === "grid" ? (
            <ul className={`title-grid size-${prefs.size}`} aria-label="Titles">
              {items.map((item, i) => (
                <li key={`${item.kind}-${item.id}`} data-offset={firstOffset + i}>
                  <GridCard item={item} />
                </li>
              ))}
            </ul>
          ) : (
            <TitleList items={items} firstOffset={firstOffset} films={films} showSize={prefs.columns.size} />
          )}
          {items.length > 0 && <p className="hint grid-footer">{footer(firstOffset, items.length, total)}</p>}
          {pages.hasNextPage && (
            <button type="button" onClick={() => void pages.fetchNextPage()} disabled={pages.isFetchingNextPage}>
              Show more
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function TitleList({ items, firstOffset, films, showSize }: { items: BrowseItem[]; firstOffset: number; films: boolean; showSize: boolean }) {
  return (
    <table className="title-list" aria-label="Titles">
      <thead>
        <tr>
          <th>Title</th>
          <th>{films ? "Year · Runtime" : "Year"}</th>
          <th>{films ? "Watched" : "Episodes"}</th>
          {showSize && <th>Size</th>}
        </tr>
      </thead>
      <tbody>
        {items.map((item, i) => (
          <tr key={`${item.kind}-${item.id}`} data-offset={firstOffset + i}>
            <td>
              {item.kind === "show" ? (
                <Link to="/shows/$showId" params={{ showId: String(item.id) }}>
                  {item.title}
                </Link>
              ) : item.kind === "movie" ? (
                <Link to="/movies/$movieId" params={{ movieId: String(item.id) }}>
                  {item.title}
                </Link>
              ) : (
                <Link to={films ? "/movies" : "/tv"} search={{ library: item.libraryId, view: "unmatched" }}>
                  {item.fileName ?? item.title} (Unmatched)
                </Link>
              )}
            </td>
            <td>{films ? yearAndRuntime(item) : [item.year, statusLine(item)].filter(Boolean).join(" · ")}</td>
            <td>{films ? badge(item) : `${number(item.episodeCount ?? 0)} · ${badge(item)}`}</td>
            {showSize && <td>{bytes(item.totalSize)}</td>}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
