// `/movies` and `/tv`: one library's header, tabs and grid.
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useRef, useState, type KeyboardEvent } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import type { Library } from "../../shared/api/types";
import { number } from "../../shared/format";
import { useAuth } from "../auth";
import { UnmatchedReview } from "../review";
import { Row, RowEditor, fallbackLibraryRows, shownRows } from "../rows";
import { Grid } from "./Grid";
import { chooseTab, collectionHeld, libraryTabs, summary, unmatchedPill } from "./grid";
import { readPrefs, startingPrefs, writePrefs, type Prefs, type Tab } from "./prefs";
import { librariesQuery } from "./queries";

export type LibrarySearch = {
  library?: number;
  view?: string;
  sort?: string;
  filter?: string;
  genre?: string;
  decade?: number;
  q?: string;
  edit?: boolean;
  add?: boolean;
  collection?: number;
};

const str = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const num = (v: unknown) =>
  typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : typeof v === "string" && /^\d+$/.test(v) ? Number(v) : undefined;

// The library screens' search parameters; anything else is dropped.
export function validateLibrarySearch(s: Record<string, unknown>): LibrarySearch {
  return {
    library: num(s.library),
    view: str(s.view),
    sort: str(s.sort),
    filter: str(s.filter),
    genre: str(s.genre),
    decade: num(s.decade),
    q: str(s.q),
    edit: s.edit === true || s.edit === "true" ? true : undefined,
    add: s.add === true || s.add === "true" ? true : undefined,
    collection: num(s.collection),
  };
}

const typeName = (type: Library["type"]) => (type === "movie" ? "Movies" : "TV Shows");

export function LibraryScreen({ type, search }: { type: Library["type"]; search: LibrarySearch }) {
  const auth = useAuth();
  const libs = useQuery(librariesQuery);
  if (libs.isPending) return <main className="page">Loading…</main>;
  if (libs.isError && !libs.data)
    return (
      <main className="page">
        <p className="error" role="alert">
          {readFailureText(libs.error, "Couldn’t load the libraries. Try again.")}
        </p>
      </main>
    );
  const ofType = libs.data.filter((l) => l.type === type);
  const lib = ofType.find((l) => l.id === search.library) ?? ofType[0];
  if (!lib)
    return (
      <main className="page">
        <h1>{typeName(type)}</h1>
        <p>No {type === "movie" ? "movie" : "TV"} library is set up yet.</p>
        {auth.user?.isAdmin ? (
          <p>
            <Link to="/settings/libraries">Add one in Settings › Libraries</Link>
          </p>
        ) : (
          <p className="hint">An admin can add one in Settings.</p>
        )}
      </main>
    );
  // A new library starts its screen afresh.
  return <LibraryView key={lib.id} lib={lib} first={lib.id === ofType[0]?.id} search={search} isAdmin={!!auth.user?.isAdmin} libraries={libs.data} />;
}

function OverviewRows({ lib, libraries, all, editSearch }: { lib: Library; libraries: Library[]; all: string; editSearch: LibrarySearch }) {
  const rows = useQuery({
    queryKey: keys.rows(lib.id),
    queryFn: () => unwrap(api.GET("/api/libraries/{id}/rows", { params: { path: { id: lib.id }, query: { arranged: true } } })),
  });
  if (rows.isError && !rows.data)
    return (
      <p className="error" role="alert">
        {readFailureText(rows.error, "Couldn’t load this library’s rows. Try again.")}
      </p>
    );
  if (!rows.data) return null;
  const shown = shownRows(rows.data.rows ?? fallbackLibraryRows(lib.type, lib.id, rows.data), false);
  if (shown.length === 0) return null;
  const refs = libraries.map((l) => ({ id: l.id, type: l.type }));
  return (
    <>
      {shown.map((row) => (
        <Row key={row.id} row={row} libraries={refs} />
      ))}
      <p className="hint">
        Move, hide and add the rows above {all}.{" "}
        <Link to={lib.type === "movie" ? "/movies" : "/tv"} search={editSearch}>
          Edit rows
        </Link>
      </p>
    </>
  );
}

function LibraryView({
  lib,
  first,
  search,
  isAdmin,
  libraries,
}: {
  lib: Library;
  first: boolean;
  search: LibrarySearch;
  isAdmin: boolean;
  libraries: Library[];
}) {
  const navigate = useNavigate();
  const to = lib.type === "movie" ? "/movies" : "/tv";
  const [prefs, setPrefs] = useState<Prefs>(() => startingPrefs(readPrefs(lib.id), search));
  const update = (patch: Partial<Prefs>) =>
    setPrefs((p) => {
      const next = { ...p, ...patch };
      writePrefs(lib.id, next);
      return next;
    });

  // The whole library, unfiltered: its totals and facets.
  const head = useQuery({
    queryKey: keys.items(lib.id, { head: true }),
    queryFn: () => unwrap(api.GET("/api/libraries/{id}/items", { params: { path: { id: lib.id }, query: { limit: 1 } } })),
  });
  const collections = useQuery({
    queryKey: keys.collections(lib.id),
    queryFn: () => unwrap(api.GET("/api/libraries/{id}/collections", { params: { path: { id: lib.id } } })),
    enabled: lib.type === "movie",
  });

  const libSearch = (more: LibrarySearch): LibrarySearch => ({ library: first ? undefined : lib.id, ...more });
  const all = lib.type === "movie" ? "All movies" : "All shows";
  const pill = isAdmin ? unmatchedPill(lib) : "";

  if (head.isError && !head.data)
    return (
      <main className="page">
        <h1>{lib.name}</h1>
        <p className="error" role="alert">
          {readFailureText(head.error, "Couldn’t load this library. Try again.")}
        </p>
      </main>
    );

  const header = (
    <header className="library-head">
      <h1>{lib.name || typeName(lib.type)}</h1>
      {head.data && <p className="hint">{summary(lib.type, head.data.totals)}</p>}
      {pill && (
        <Link to={to} search={libSearch({ view: "unmatched" })} className="pill warn">
          {pill}
        </Link>
      )}
    </header>
  );

  if (search.edit)
    return (
      <main className="page">
        <RowEditor
          screen={`library-${lib.id}`}
          libraries={libraries}
          addOpen={!!search.add}
          setAddOpen={(open) => void navigate({ to, search: libSearch({ edit: true, add: open || undefined }) })}
          close={() => void navigate({ to, search: libSearch({}) })}
        />
      </main>
    );

  if (search.view === "unmatched" && isAdmin && !search.q)
    return (
      <main className="page">
        <Link to={to} search={libSearch({})}>
          Back to {typeName(lib.type)}
        </Link>
        <UnmatchedReview lib={lib} header={header} />
      </main>
    );

  if (search.q)
    return (
      <main className="page">
        {header}
        <p>
          Titles with “{search.q}” in them.{" "}
          <Link to={to} search={libSearch({})}>
            Show every title
          </Link>
        </p>
        <Grid lib={lib} prefs={prefs} update={update} q={search.q} />
      </main>
    );

  const genres = head.data?.facets.genres ?? [];
  const cols = collections.data?.items ?? [];
  const offered = libraryTabs(lib.type, genres.length, cols.length);
  const tab = chooseTab(search.view, prefs.tab, offered);
  const choose = (t: Tab) => {
    update({ tab: t });
    void navigate({ to, search: libSearch({ view: t === "all" || t === "collections" ? t : undefined }) });
  };
  const collection = tab === "collections" && search.collection ? cols.find((c) => c.id === search.collection) : undefined;

  return (
    <main className="page">
      {header}
      <Tabs offered={offered} current={tab} choose={choose} />
      {tab === "overview" && <OverviewRows lib={lib} libraries={libraries} all={all} editSearch={libSearch({ edit: true })} />}
      {tab === "overview" && (
        <section aria-label={all}>
          <h2>{all}</h2>
          <Grid lib={lib} prefs={prefs} update={update} />
        </section>
      )}
      {tab === "all" && <Grid lib={lib} prefs={prefs} update={update} />}
      {tab === "genres" &&
        (genres.length === 0 ? (
          <p className="hint">No genres yet. They come with each title’s details once it is matched.</p>
        ) : (
          <ul className="tiles" aria-label="Genres">
            {genres.map((g) => (
              <li key={g}>
                <button
                  type="button"
                  onClick={() => {
                    update({ tab: "all", genre: g, filter: "", picture: "", decade: 0 });
                    void navigate({ to, search: libSearch({ view: "all" }) });
                  }}
                >
                  {g}
                  <span className="hint"> {number(head.data?.genreCounts[g] ?? 0)}</span>
                </button>
              </li>
            ))}
          </ul>
        ))}
      {tab === "collections" &&
        (collection ? (
          <section aria-label={collection.name}>
            <Link to={to} search={libSearch({ view: "collections" })}>
              Collections
            </Link>
            <h2>{collection.name}</h2>
            <Grid lib={lib} prefs={prefs} update={update} collection={collection.id} />
          </section>
        ) : cols.length === 0 ? (
          <p className="hint">No collections yet. One shows here once the library has two of its films.</p>
        ) : (
          <ul className="tiles" aria-label="Collections">
            {cols.map((c) => {
              const held = collectionHeld(c);
              return (
                <li key={c.id}>
                  <Link to={to} search={libSearch({ view: "collections", collection: c.id })}>
                    <strong>{c.name}</strong>
                    <span className="hint">{held.count}</span>
                    {held.have && <span className="hint">{held.have}</span>}
                  </Link>
                </li>
              );
            })}
          </ul>
        ))}
    </main>
  );
}

// Tabs that arrow keys, Home and End move between.
function Tabs({ offered, current, choose }: { offered: { id: Tab; label: string }[]; current: Tab; choose: (t: Tab) => void }) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const onKey = (e: KeyboardEvent, i: number) => {
    const n = offered.length;
    const next = e.key === "ArrowRight" ? (i + 1) % n : e.key === "ArrowLeft" ? (i - 1 + n) % n : e.key === "Home" ? 0 : e.key === "End" ? n - 1 : -1;
    if (next < 0) return;
    e.preventDefault();
    refs.current[next]?.focus();
    choose(offered[next]!.id);
  };
  return (
    <div role="tablist" className="tabs" aria-label="Library views">
      {offered.map((t, i) => (
        <button
          key={t.id}
          ref={(el) => {
            refs.current[i] = el;
          }}
          type="button"
          role="tab"
          aria-selected={t.id === current}
          tabIndex={t.id === current ? 0 : -1}
          onClick={() => choose(t.id)}
          onKeyDown={(e) => onKey(e, i)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}
