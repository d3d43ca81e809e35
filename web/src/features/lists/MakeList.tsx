// `/lists/new` and `/lists/$listId/edit`: where a list comes from, what goes
// in, its name, kind, size and who sees it, with a preview as the choices
// change.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, Navigate, useNavigate } from "@tanstack/react-router";
import { useId, useState, type ReactNode } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText, saveFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import type { Library, MediaList } from "../../shared/api/types";
import { useAuth } from "../auth";
import { filmChips, filmSorts, librariesQuery, seriesChips, seriesSorts } from "../libraries";
import { Preview, useSources, type Sources } from "./Preview";
import {
  IMPORT_MAX_BYTES,
  chartFits,
  chartTexts,
  changedFields,
  discoverLanguages,
  draftOf,
  emptyDraft,
  languageName,
  sourceOf,
  suggestedName,
  validate,
  type Draft,
  type Kind,
  type MediaType,
} from "./logic";
import { afterListChange, listQuery } from "./queries";
import "./lists.css";

const kinds: { kind: Kind; title: string; line: string }[] = [
  { kind: "tmdb", title: "TMDB", line: "One of TMDB’s charts, a search of your own, or a TMDB list" },
  { kind: "mdblist", title: "MDBList", line: "Any public list on MDBList, followed as it changes" },
  { kind: "library", title: "Your library", line: "A saved filter of your library, such as unwatched thrillers" },
  { kind: "import", title: "Import", line: "Paste titles or choose a file: IMDb, Letterboxd or a plain list" },
];
const allCharts = ["trending-day", "trending-week", "popular", "top-rated", "now-playing", "upcoming", "on-the-air", "airing-today"];
const sortBys: [string, string][] = [
  ["popularity", "Most popular"],
  ["rating", "Highest rated"],
  ["votes", "Most votes"],
  ["newest", "Newest"],
];

const screenPath = (screen: string, libraries: readonly Library[]) => {
  if (screen === "home") return { to: "/" as const, search: { edit: true as const } };
  const lib = libraries.find((l) => `library-${l.id}` === screen);
  return { to: lib?.type === "tv" ? ("/tv" as const) : ("/movies" as const), search: { library: lib?.id, edit: true as const } };
};

export function MakeListPage({ search }: { search: { screen: string; back?: "settings" } }) {
  const libs = useQuery(librariesQuery);
  if (libs.isPending) return <main className="page">Loading…</main>;
  return <ListForm screen={search.screen} back={search.back} libraries={libs.data ?? []} />;
}

export function EditListPage({ listId }: { listId: number }) {
  const list = useQuery(listQuery(listId));
  const libs = useQuery(librariesQuery);
  if (list.isPending || libs.isPending) return <main className="page">Loading…</main>;
  if (list.isError && !list.data)
    return (
      <main className="page">
        <p className="error" role="alert">
          {readFailureText(list.error, "Couldn’t load this list. Try again.")}
        </p>
        <Link to="/">Back to Home</Link>
      </main>
    );
  // A watchlist is changed on its own page.
  if (list.data.source.kind === "watchlist" || !list.data.canEdit) return <Navigate to="/lists/$listId" params={{ listId: String(listId) }} replace />;
  return <ListForm screen={list.data.screen} libraries={libs.data ?? []} editing={list.data} />;
}

function ListForm({ screen, back, libraries, editing }: { screen: string; back?: "settings"; libraries: readonly Library[]; editing?: MediaList }) {
  const auth = useAuth();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const sources = useSources();
  const admin = !!auth.user?.isAdmin;
  const [draft, setDraft] = useState<Draft>(() => (editing ? draftOf(editing.source, editing.mediaType) : emptyDraft));
  const [name, setName] = useState(editing?.name ?? "");
  const [named, setNamed] = useState(!!editing);
  const [limit, setLimit] = useState(String(editing?.limit ?? 50));
  const [shared, setShared] = useState(editing?.owner === "everyone");
  const change = (patch: Partial<Draft>) => setDraft((d) => ({ ...d, ...patch }));

  const lib = libraries.find((l) => l.id === draft.libraryId);
  const genreName = (id: number) => (draft.mediaType === "tv" ? sources?.tvGenres : sources?.movieGenres)?.find((g) => g.id === id)?.name ?? String(id);
  const libFilms = lib?.type !== "tv";
  const suggestion = suggestedName(draft, {
    genreName,
    languageName,
    libraryType: lib?.type,
    filterLabel: (f) => (libFilms ? filmChips : seriesChips).find(([v]) => v === f)?.[1],
    sortLabel: (v) => (libFilms ? filmSorts : seriesSorts).find(([x]) => x === v)?.[1],
  });
  const shownName = named ? name : suggestion;
  const invalid = validate(draft);
  const limitNumber = draft.kind === "import" ? 250 : Number(limit);
  const limitOK = Number.isInteger(limitNumber) && limitNumber >= 1 && limitNumber <= 250;
  const mediaType: MediaType = draft.kind === "library" ? (lib?.type === "tv" ? "tv" : "movie") : draft.mediaType;
  const screenName = screen === "home" ? "Home" : libraries.find((l) => `library-${l.id}` === screen)?.name || "this library";
  const atMax = !editing && !!sources && sources.maxLists > 0 && sources.lists >= sources.maxLists;

  const done = () => {
    for (const key of afterListChange) void qc.invalidateQueries({ queryKey: key });
  };
  const make = useMutation({
    mutationFn: () =>
      unwrap(
        api.POST("/api/lists", {
          body: { name: shownName.trim(), mediaType, source: sourceOf(draft), screen, limit: limitNumber, shared: admin ? shared : undefined },
        }),
      ),
    onSuccess: (made) => {
      done();
      if (back === "settings") void navigate({ to: "/lists/$listId", params: { listId: String(made.id) } });
      else void navigate(screenPath(screen, libraries));
    },
  });
  const save = useMutation({
    mutationFn: async () => {
      const body = changedFields(editing!, { name: shownName, limit: limitNumber, shared, draft });
      if (Object.keys(body).length === 0) return undefined;
      return unwrap(api.PATCH("/api/lists/{id}", { params: { path: { id: editing!.id } }, body }));
    },
    onSuccess: (saved) => {
      if (saved) {
        qc.setQueryData(keys.list(saved.id), saved);
        done();
      }
      void navigate({ to: "/lists/$listId", params: { listId: String(editing!.id) } });
    },
  });
  const busy = make.isPending || save.isPending;
  const sourceReady = editing || sources?.sources.find((s) => s.kind === draft.kind)?.ready !== false;
  const ready = !invalid && limitOK && shownName.trim() !== "" && !atMax && sourceReady && !busy;
  const cancel = () =>
    editing ? void navigate({ to: "/lists/$listId", params: { listId: String(editing.id) } }) : back === "settings" ? void navigate({ to: "/settings/lists" }) : void navigate(screenPath(screen, libraries));

  return (
    <main className="page list-form">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (!ready) return;
          if (editing) save.mutate();
          else make.mutate();
        }}
      >
        <h1>{editing ? `Edit ${editing.name}` : "Make a list"}</h1>
        <p className="hint">
          {editing
            ? "Change where it comes from, its name and how many titles it keeps."
            : `A list becomes a row at the top of ${screenName}, and keeps itself up to date. Move it from there.`}
        </p>

        <Section title="1 · Where it comes from">
          {editing ? (
            <p>From {kinds.find((k) => k.kind === draft.kind)?.title ?? draft.kind}. To change the source, make a new list.</p>
          ) : (
            <div className="choice-cards" role="radiogroup" aria-label="Where it comes from">
              {kinds.map((k) => {
                const src = sources?.sources.find((s) => s.kind === k.kind);
                const off = !!src && !src.ready;
                return (
                  <label key={k.kind} className={`choice-card${off ? " off" : ""}`}>
                    <input
                      type="radio"
                      name="kind"
                      checked={draft.kind === k.kind}
                      onChange={() => change({ kind: k.kind, mediaType: k.kind === "tmdb" && draft.mediaType === "all" ? "movie" : draft.mediaType })}
                    />
                    <strong>{k.title}</strong>
                    <span className="hint">{k.line}</span>
                    {off && (k.kind === "tmdb" || k.kind === "mdblist") && <span className="pill warn">Needs a key</span>}
                    {off && src?.reason && <span className="hint">{src.reason}</span>}
                  </label>
                );
              })}
            </div>
          )}
          <p className="hint">
            The server fetches TMDB and MDBList lists in the background and keeps them up to date. Your library and imports never reach outside.
          </p>
        </Section>

        <Section title="2 · What goes in">
          {draft.kind === "tmdb" && <TMDBChoices draft={draft} change={change} sources={sources} editing={!!editing} />}
          {draft.kind === "mdblist" && (
            <>
              <Field label="The list’s address, user/list-name, or its ID">
                {(id) => <input id={id} value={draft.mdblist} onChange={(e) => change({ mdblist: e.target.value })} placeholder="https://mdblist.com/lists/user/list-name" />}
              </Field>
              <p className="hint">The row will say From MDBList. The server fetches the list once a day with the household’s MDBList key.</p>
            </>
          )}
          {draft.kind === "library" && <LibraryChoices draft={draft} change={change} libraries={libraries} />}
          {draft.kind === "import" && (editing ? <p className="hint">An import is read once and never fetched again, so its titles can’t be changed. To import a new version, make a new list.</p> : <ImportChoices draft={draft} change={change} />)}
          {invalid && !(editing && draft.kind === "import") && <p className="error">{invalid}</p>}
        </Section>

        <Section title="3 · The list">
          <Field label="Name" hint={!named && suggestion ? "Suggested from your choices. Call it anything." : undefined}>
            {(id, hint) => (
              <input
                id={id}
                aria-describedby={hint}
                maxLength={80}
                value={shownName}
                onChange={(e) => {
                  setNamed(true);
                  setName(e.target.value);
                }}
              />
            )}
          </Field>
          {draft.kind !== "library" && (
            <fieldset>
              <legend>What it holds</legend>
              {(["movie", "tv", "all"] as const)
                .filter((t) => t !== "all" || draft.kind !== "tmdb")
                .map((t) => (
                  <label key={t}>
                    <input type="radio" name="mediaType" checked={draft.mediaType === t} disabled={!!editing} onChange={() => change({ mediaType: t, chart: draft.chart && !chartFits(draft.chart, t) && draft.chart !== "discover" && draft.chart !== "list" ? "" : draft.chart })} />{" "}
                    {t === "movie" ? "Movies" : t === "tv" ? "TV shows" : "Both"}
                  </label>
                ))}
              <p className="hint">
                {editing ? "A list keeps its kind of titles. Make a new list for the other." : draft.kind === "tmdb" ? "TMDB lists are one or the other." : "Both keeps movies and shows on one row."}
              </p>
            </fieldset>
          )}
          {draft.kind === "import" ? (
            <p className="hint">An import keeps every title it reads, up to 250.</p>
          ) : (
            <Field label="Keep up to" hint="1 to 250 titles">
              {(id, hint) => <input id={id} aria-describedby={hint} type="number" min={1} max={250} step={1} value={limit} onChange={(e) => setLimit(e.target.value)} />}
            </Field>
          )}
          {admin ? (
            <fieldset>
              <legend>Who sees it</legend>
              <label>
                <input type="radio" name="shared" checked={!shared} onChange={() => setShared(false)} /> For me
              </label>
              <label>
                <input type="radio" name="shared" checked={shared} onChange={() => setShared(true)} /> For everyone
              </label>
              <p className="hint">Everyone gets it as a row they can move or hide; members can add it too.</p>
            </fieldset>
          ) : (
            <p className="hint">
              Only you see your lists.
              {sources && sources.maxLists > 0 && sources.lists >= sources.maxLists && ` You’ve made ${sources.lists} of ${sources.maxLists}.`}
            </p>
          )}
          {admin && atMax && <p className="hint"> You’ve made {sources!.lists} of {sources!.maxLists}.</p>}
        </Section>

        {!invalid && <Preview draft={draft} mediaType={mediaType} limit={limitOK ? limitNumber : 50} sources={sources} />}

        {(make.isError || save.isError) && (
          <p className="error" role="alert">
            {saveFailureText(make.error ?? save.error)}
          </p>
        )}
        <div className="actions">
          <button type="submit" className="primary" disabled={!ready}>
            {editing ? (save.isPending ? "Saving…" : "Save changes") : make.isPending ? "Making…" : "Make list"}
          </button>
          <button type="button" className="quiet" onClick={cancel} disabled={busy}>
            Cancel
          </button>
        </div>
      </form>
    </main>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="form-section" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: (id: string, hintId?: string) => ReactNode }) {
  const id = useId();
  const hintId = hint ? id + "-hint" : undefined;
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children(id, hintId)}
      {hint && (
        <span id={hintId} className="hint">
          {hint}
        </span>
      )}
    </div>
  );
}

function SelectField({ label, value, options, choose }: { label: string; value: string; options: readonly (readonly [string, string, ...unknown[]])[]; choose: (v: string) => void }) {
  return (
    <Field label={label}>
      {(id) => (
        <select id={id} value={value} onChange={(e) => choose(e.target.value)}>
          {options.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

function TMDBChoices({ draft, change, sources, editing }: { draft: Draft; change: (p: Partial<Draft>) => void; sources?: Sources; editing: boolean }) {
  const offered = sources?.sources.find((s) => s.kind === "tmdb")?.charts ?? [...allCharts, "discover", "list", "collection"];
  const charts = allCharts.filter((c) => offered.includes(c) && chartFits(c, draft.mediaType));
  const start = draft.chart === "discover" ? "discover" : draft.chart === "list" || draft.chart === "collection" ? "list" : draft.chart ? "chart" : "";
  const genres = (draft.mediaType === "tv" ? sources?.tvGenres : sources?.movieGenres) ?? [];
  return (
    <>
      <fieldset>
        <legend>Start from</legend>
        <label>
          <input type="radio" name="start" checked={start === "chart"} disabled={editing && start !== "chart"} onChange={() => change({ chart: charts[0] ?? "" })} /> One of TMDB’s charts
        </label>
        {offered.includes("discover") && (
          <label>
            <input type="radio" name="start" checked={start === "discover"} disabled={editing && start !== "discover"} onChange={() => change({ chart: "discover" })} /> Build my own
          </label>
        )}
        <label>
          <input type="radio" name="start" checked={start === "list"} disabled={editing && start !== "list"} onChange={() => change({ chart: "list" })} /> A TMDB list or collection
        </label>
      </fieldset>
      {start === "chart" && (
        <div className="choice-cards" role="radiogroup" aria-label="Chart">
          {charts.map((c) => (
            <label key={c} className="choice-card">
              <input type="radio" name="chart" checked={draft.chart === c} onChange={() => change({ chart: c })} />
              <strong>{chartTexts[c]![0]}</strong>
              <span className="hint">{chartTexts[c]![1]}</span>
            </label>
          ))}
        </div>
      )}
      {start === "discover" && (
        <div className="discover">
          <p className="hint">{chartTexts.discover![1]}</p>
          {genres.length > 0 && (
            <fieldset>
              <legend>Genres</legend>
              <p className="hint">A title needs every genre picked.</p>
              {genres.map((g) => (
                <label key={g.id} className="check">
                  <input
                    type="checkbox"
                    checked={draft.genres.includes(g.id)}
                    onChange={(e) => change({ genres: e.target.checked ? [...draft.genres, g.id] : draft.genres.filter((x) => x !== g.id) })}
                  />{" "}
                  {g.name}
                </label>
              ))}
            </fieldset>
          )}
          <Field label="From year">{(id) => <input id={id} inputMode="numeric" value={draft.yearFrom} onChange={(e) => change({ yearFrom: e.target.value })} />}</Field>
          <Field label="To year">{(id) => <input id={id} inputMode="numeric" value={draft.yearTo} onChange={(e) => change({ yearTo: e.target.value })} />}</Field>
          <Field label="Rated at least">
            {(id) => <input id={id} type="number" min={0} max={10} step={0.1} value={draft.minRating} onChange={(e) => change({ minRating: e.target.value })} />}
          </Field>
          <Field label="With at least" hint="votes">
            {(id, hint) => <input id={id} aria-describedby={hint} inputMode="numeric" value={draft.minVotes} onChange={(e) => change({ minVotes: e.target.value })} />}
          </Field>
          <SelectField
            label="Original language"
            value={draft.language}
            options={[["", "Any language"], ...discoverLanguages.map((c): [string, string] => [c, languageName(c)])]}
            choose={(v) => change({ language: v })}
          />
          <SelectField label="Sort by" value={draft.sortBy} options={sortBys} choose={(v) => change({ sortBy: v })} />
          <p className="hint">Never shows adult titles.</p>
        </div>
      )}
      {start === "list" && (
        <>
          <fieldset>
            <legend>Which</legend>
            <label>
              <input type="radio" name="tmdbref" checked={draft.chart === "list"} onChange={() => change({ chart: "list" })} /> {chartTexts.list![0]}
            </label>
            {draft.mediaType !== "tv" && (
              <label>
                <input type="radio" name="tmdbref" checked={draft.chart === "collection"} onChange={() => change({ chart: "collection" })} /> {chartTexts.collection![0]}
              </label>
            )}
          </fieldset>
          <Field label="Its link or ID" hint={draft.chart === "collection" ? "Such as https://www.themoviedb.org/collection/10" : "Such as https://www.themoviedb.org/list/8136"}>
            {(id, hint) => <input id={id} aria-describedby={hint} value={draft.ref} onChange={(e) => change({ ref: e.target.value })} />}
          </Field>
        </>
      )}
    </>
  );
}

function LibraryChoices({ draft, change, libraries }: { draft: Draft; change: (p: Partial<Draft>) => void; libraries: readonly Library[] }) {
  const lib = libraries.find((l) => l.id === draft.libraryId);
  const films = lib?.type !== "tv";
  const facets = useQuery({
    queryKey: keys.items(lib?.id ?? 0, { head: true }),
    queryFn: () => unwrap(api.GET("/api/libraries/{id}/items", { params: { path: { id: lib!.id }, query: { limit: 1 } } })),
    enabled: !!lib,
  });
  const f = facets.data?.facets;
  return (
    <>
      <SelectField
        label="Library"
        value={String(draft.libraryId)}
        options={[["0", "Choose a library"], ...libraries.map((l): [string, string] => [String(l.id), l.name])]}
        choose={(v) => change({ libraryId: Number(v), genre: "", decade: 0, filter: "" })}
      />
      {lib && (
        <>
          <SelectField label="Show" value={draft.filter} options={films ? filmChips : seriesChips} choose={(v) => change({ filter: v })} />
          <SelectField
            label="Genre"
            value={draft.genre}
            options={[["", "Any"], ...(f?.genres ?? []).map((g): [string, string] => [g, g])]}
            choose={(v) => change({ genre: v })}
          />
          {films && (
            <SelectField
              label="Decade"
              value={String(draft.decade)}
              options={[["0", "Any"], ...(f?.decades ?? []).map((d): [string, string] => [String(d), `${d}s`])]}
              choose={(v) => change({ decade: Number(v) })}
            />
          )}
          <SelectField label="Sort" value={draft.sort} options={films ? filmSorts : seriesSorts} choose={(v) => change({ sort: v })} />
        </>
      )}
      <p className="hint">The row follows the library: a film you add or watch tonight moves in or out of it without a refresh.</p>
    </>
  );
}

function ImportChoices({ draft, change }: { draft: Draft; change: (p: Partial<Draft>) => void }) {
  const [readError, setReadError] = useState("");
  return (
    <>
      <Field label="Paste titles" hint="One title per line, or an IMDb or Letterboxd export">
        {(id, hint) => <textarea id={id} aria-describedby={hint} rows={8} value={draft.text} onChange={(e) => change({ text: e.target.value, fileName: draft.fileName })} />}
      </Field>
      <Field label="Or choose a file">
        {(id) => (
          <input
            id={id}
            type="file"
            accept=".csv,.txt,text/csv,text/plain"
            onChange={(e) => {
              const file = e.target.files?.[0];
              setReadError("");
              if (!file) return;
              // Larger files are refused before they are read.
              if (file.size > IMPORT_MAX_BYTES) {
                change({ text: "", fileName: "" });
                setReadError("That’s more than 1 MB. Split it into smaller lists.");
                return;
              }
              file.text().then(
                (text) => change({ text, fileName: file.name }),
                () => setReadError("Couldn’t read that file. Choose it again."),
              );
            }}
          />
        )}
      </Field>
      {readError && <p className="error">{readError}</p>}
      <p className="hint">At most 1 MB. An import is read once and never fetched again, so its titles can’t be changed. To import a new version, make a new list.</p>
    </>
  );
}
