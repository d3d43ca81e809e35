// The unmatched-files review: a library's groups of files the matcher could
// not place, each with the decision that settles it.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { api, unwrap } from "../../shared/api/client";
import { saveFailureText, readFailureText } from "../../shared/api/errors";
import { healthQuery } from "../../shared/api/queries";
import type { components } from "../../shared/api/schema";
import { Picture } from "../../shared/cards";
import { Dialog } from "../../shared/components/Dialog";
import { useWithConfirm } from "../auth";
import { CandidateSearch, type Candidate } from "./CandidateSearch";
import {
  KIND_ORDER,
  confirmationText,
  episodeOption,
  groupSummary,
  headerText,
  ignoredDoneText,
  ignoredText,
  kindExplanation,
  kindTitle,
  lineupText,
  matchLabel,
  previewCountText,
  rememberLineup,
  seasonsText,
  sharedFolder,
  titleWithYear,
  unnumberedText,
  type GroupKind,
  type LibraryType,
} from "./logic";
import "./review.css";

type Group = components["schemas"]["UnmatchedGroup"];
type GroupResult = components["schemas"]["GroupResult"];
type Rule = components["schemas"]["SeasonRule"];
type Lib = { id: number; type: LibraryType };

export const unmatchedKey = (libraryId: number) => ["files", libraryId, "unmatched"] as const;

type Confirmation = { group: string; text: string; to?: { kind: "movie" | "show"; id: number } };

// Every success refreshes every cached query: a match changes titles, rows,
// counts and the groups at once.
function useRefreshAll() {
  const qc = useQueryClient();
  return () => qc.invalidateQueries();
}

function useTmdbReady() {
  const health = useQuery(healthQuery);
  return health.data ? health.data.tmdbConfigured : true;
}

export function UnmatchedReview({ lib, header }: { lib: Lib; header?: ReactNode }) {
  const groups = useQuery({
    queryKey: unmatchedKey(lib.id),
    queryFn: () => unwrap(api.GET("/api/libraries/{id}/unmatched", { params: { path: { id: lib.id } } })),
  });
  const tmdb = useTmdbReady();
  const [filter, setFilter] = useState<"all" | GroupKind>("all");
  const [showIgnored, setShowIgnored] = useState(false);
  const [done, setDone] = useState<Confirmation[]>([]);
  const confirm = (c: Confirmation) => setDone((d) => [c, ...d.filter((x) => x.group !== c.group)]);

  if (groups.isPending) return <p>Loading…</p>;
  if (groups.isError) return <p className="error" role="alert">{readFailureText(groups.error)}</p>;

  const all = groups.data.groups;
  const open = all.filter((g) => g.kind !== "ignored");
  const ignored = all.filter((g) => g.kind === "ignored");
  const openFiles = open.reduce((n, g) => n + g.files.length, 0);
  const ignoredFiles = ignored.reduce((n, g) => n + g.files.length, 0);
  const kinds = KIND_ORDER.filter((k) => all.some((g) => g.kind === k));
  const shown = filter === "all" ? [...open, ...(showIgnored ? ignored : [])] : all.filter((g) => g.kind === filter);

  return (
    <section className="review" aria-label="Unmatched files">
      {header}
      <p>{headerText(openFiles, open.length, lib.type)}</p>
      <div className="actions">
        {/* "Review one at a time" and "Full file list" join here with the library settings screens. */}
        {all.some((g) => g.kind === "lookup") && <RetryLookups lib={lib} disabled={!tmdb} />}
      </div>
      {!tmdb && <p className="notice">Add a TMDB API key in Settings to look up and match files.</p>}
      {done.map((c) => (
        <p key={c.group} className="confirmation" role="status">
          {c.text}{" "}
          {c.to && (
            <Link to={c.to.kind === "movie" ? "/movies/$movieId" : "/shows/$showId"} params={c.to.kind === "movie" ? { movieId: String(c.to.id) } : { showId: String(c.to.id) }}>
              {c.to.kind === "movie" ? "Open movie" : "Open show"}
            </Link>
          )}{" "}
          <button type="button" onClick={() => setDone((d) => d.filter((x) => x !== c))}>
            Dismiss
          </button>
        </p>
      ))}
      {all.length > 0 && (
        <div className="chips" role="group" aria-label="Kinds">
          <button type="button" aria-pressed={filter === "all"} onClick={() => setFilter("all")}>
            All <span className="count">{open.length}</span>
          </button>
          {kinds.map((k) => (
            <button key={k} type="button" aria-pressed={filter === k} onClick={() => setFilter(k)}>
              {kindTitle(k, lib.type)} <span className="count">{all.filter((g) => g.kind === k).length}</span>
            </button>
          ))}
        </div>
      )}
      {shown.map((g) => (
        <GroupCard key={g.key} lib={lib} group={g} tmdb={tmdb} onDone={confirm} />
      ))}
      {filter === "all" && ignoredFiles > 0 && !showIgnored && (
        <p className="hint">
          {ignoredText(ignoredFiles)}{" "}
          <button type="button" onClick={() => setShowIgnored(true)}>
            Show ignored
          </button>
        </p>
      )}
    </section>
  );
}

function RetryLookups({ lib, disabled }: { lib: Lib; disabled: boolean }) {
  const refresh = useRefreshAll();
  const withConfirm = useWithConfirm();
  const retry = useMutation({
    mutationFn: () => withConfirm(() => unwrap(api.POST("/api/libraries/{id}/match", { params: { path: { id: lib.id }, query: { rematch: true } } })), "retry lookups"),
    onSuccess: refresh,
  });
  return (
    <span>
      <button type="button" disabled={disabled || retry.isPending} onClick={() => retry.mutate()}>
        Retry lookups
      </button>
      {retry.isError && <span className="error" role="alert"> {saveFailureText(retry.error)}</span>}
    </span>
  );
}

function GroupCard({ lib, group, tmdb, onDone }: { lib: Lib; group: Group; tmdb: boolean; onDone: (c: Confirmation) => void }) {
  const place = group.folder || (group.files.length === 1 ? group.files[0]!.relativePath : "");
  return (
    <article className="group" aria-label={`${kindTitle(group.kind, lib.type)}: ${group.title || place}`}>
      <h3>{kindTitle(group.kind, lib.type)}</h3>
      <p className="hint">{kindExplanation(group.kind, lib.type)}</p>
      <p>
        <strong>{place || group.title}</strong> <span className="hint">{groupSummary(group)}</span>
      </p>
      {group.kind === "show" && <PickGroup lib={lib} group={group} tmdb={tmdb} onDone={onDone} />}
      {group.kind === "episodes" && <LineUpGroup lib={lib} group={group} tmdb={tmdb} onDone={onDone} />}
      {group.kind === "lookup" && (
        <>
          <FileList group={group} />
          <RetryLookups lib={lib} disabled={!tmdb} />
        </>
      )}
      {group.kind === "ignored" && (
        <>
          <FileList group={group} />
          <IgnoreButton lib={lib} group={group} ignored={false} />
        </>
      )}
    </article>
  );
}

function FileList({ group }: { group: Group }) {
  return (
    <ul className="files">
      {group.files.map((f) => (
        <li key={f.id}>{f.relativePath}</li>
      ))}
    </ul>
  );
}

function IgnoreButton({ lib, group, ignored, onIgnored }: { lib: Lib; group: Group; ignored: boolean; onIgnored?: (text: string) => void }) {
  const refresh = useRefreshAll();
  const withConfirm = useWithConfirm();
  const fileIds = group.files.map((f) => f.id);
  const m = useMutation({
    mutationFn: () =>
      withConfirm(() => unwrap(api.POST("/api/libraries/{id}/ignore-files", { params: { path: { id: lib.id } }, body: { fileIds, ignored } })), "change ignored files"),
    onSuccess: () => {
      if (ignored) onIgnored?.(ignoredDoneText(fileIds.length));
      return refresh();
    },
  });
  return (
    <span>
      <button type="button" disabled={m.isPending} onClick={() => m.mutate()}>
        {ignored ? (group.folder ? "Ignore folder" : "Ignore files") : "Stop ignoring"}
      </button>
      {m.isError && <span className="error" role="alert"> {saveFailureText(m.error)}</span>}
    </span>
  );
}

// Matches the whole group to one title.
function useMatchFiles(lib: Lib, group: Group, onDone: (c: Confirmation) => void) {
  const refresh = useRefreshAll();
  const withConfirm = useWithConfirm();
  return useMutation({
    mutationFn: ({ c, remember }: { c: Candidate; remember: boolean }) =>
      withConfirm(
        () => unwrap(api.POST("/api/libraries/{id}/match-files", { params: { path: { id: lib.id } }, body: { fileIds: group.files.map((f) => f.id), tmdbId: c.tmdbId, remember } })),
        "match files",
      ),
    onSuccess: (r: GroupResult, { c }) => {
      onDone({ group: group.key, text: confirmationText(r, titleWithYear(c)), to: toOf(r) });
      return refresh();
    },
  });
}

const toOf = (r: { movieId?: number; showId?: number }): Confirmation["to"] =>
  r.movieId ? { kind: "movie", id: r.movieId } : r.showId ? { kind: "show", id: r.showId } : undefined;

function lineupQuery(lib: Lib, group: Group, tmdbId: number) {
  return {
    queryKey: ["files", lib.id, "lineup", group.key, tmdbId] as const,
    queryFn: () => unwrap(api.POST("/api/libraries/{id}/lineup", { params: { path: { id: lib.id } }, body: { fileIds: group.files.map((f) => f.id), tmdbId } })),
    staleTime: 600000,
  };
}

function PickGroup({ lib, group, tmdb, onDone }: { lib: Lib; group: Group; tmdb: boolean; onDone: (c: Confirmation) => void }) {
  const match = useMatchFiles(lib, group, onDone);
  const [searching, setSearching] = useState(false);
  const [ignoredText, setIgnoredText] = useState("");
  const n = group.files.length;
  return (
    <>
      <ul className="candidates">
        {group.candidates.map((c) => (
          <li key={c.tmdbId} className="candidate">
            <Picture path={c.posterPath} size="w92" shape="poster" />
            <div>
              <strong>{titleWithYear(c)}</strong>
              {c.country && <span className="hint"> · {c.country}</span>}
              {lib.type === "tv" ? <LineupLine lib={lib} group={group} tmdbId={c.tmdbId} enabled={tmdb} /> : c.overview && <p className="hint one-line">{c.overview}</p>}
            </div>
            <button type="button" disabled={!tmdb || match.isPending} onClick={() => match.mutate({ c, remember: true })}>
              {match.isPending && match.variables?.c.tmdbId === c.tmdbId ? "Matching…" : matchLabel(n)}
            </button>
          </li>
        ))}
      </ul>
      {match.isError && <p className="error" role="alert">{saveFailureText(match.error)}</p>}
      <div className="actions">
        <button type="button" disabled={!tmdb} onClick={() => setSearching(true)}>
          Search TMDB…
        </button>
        <IgnoreButton lib={lib} group={group} ignored onIgnored={setIgnoredText} />
      </div>
      {ignoredText && <p role="status">{ignoredText}</p>}
      {searching && <SearchDialog lib={lib} group={group} onClose={() => setSearching(false)} onDone={onDone} />}
    </>
  );
}

function LineupLine({ lib, group, tmdbId, enabled }: { lib: Lib; group: Group; tmdbId: number; enabled: boolean }) {
  const q = useQuery({ ...lineupQuery(lib, group, tmdbId), enabled });
  if (!q.data) return null;
  const l = lineupText(q.data.found, q.data.total);
  return <p className={l.warn ? "warn" : "hint"}>{l.text}</p>;
}

// "Search TMDB…": a title, ID or link; choosing a series shows how the files
// line up with it before matching.
function SearchDialog({ lib, group, onClose, onDone }: { lib: Lib; group: Group; onClose: () => void; onDone: (c: Confirmation) => void }) {
  const [chosen, setChosen] = useState<Candidate | null>(null);
  const folder = sharedFolder(group);
  const [remember, setRemember] = useState(!!folder);
  const match = useMatchFiles(lib, group, (c) => {
    onDone(c);
    onClose();
  });
  const lineup = useQuery({ ...lineupQuery(lib, group, chosen?.tmdbId ?? 0), enabled: !!chosen && lib.type === "tv" });
  const noun = lib.type === "tv" ? "show" : "movie";
  return (
    <Dialog labelledBy="search-tmdb-title" onClose={onClose} locked={match.isPending} className="wide">
      <h2 id="search-tmdb-title">Search TMDB</h2>
      <CandidateSearch libraryId={lib.id} initial={group.title} chosen={chosen} onChoose={setChosen} hint />
      {chosen && lineup.data && (
        <div>
          <h3>How your files line up with {titleWithYear(chosen)}</h3>
          <table>
            <tbody>
              {lineup.data.seasons.map((s) => (
                <tr key={s.season}>
                  <th>{seasonsText([s.season])}</th>
                  <td>{s.found === s.files ? "Episode found" : `${s.found} of ${s.files} · Not on TMDB, goes to Pick episodes`}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {lineup.data.dated > 0 && (
            <p>
              By air date: {lineup.data.datedFound} of {lineup.data.dated} dated files fall within the show’s run on TMDB.
            </p>
          )}
          {lineup.data.unnumbered > 0 && <p className="hint">{unnumberedText(lineup.data.unnumbered)}</p>}
          <p className="hint">Episode found · Not on TMDB, goes to Pick episodes</p>
        </div>
      )}
      {folder && (
        <label>
          <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Use this {noun} for new files in {folder}
          <span className="hint"> Files added to this folder later match without searching again.</span>
        </label>
      )}
      {match.isError && <p className="error" role="alert">{saveFailureText(match.error)}</p>}
      <div className="actions">
        <button type="button" onClick={onClose} disabled={match.isPending}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!chosen || match.isPending} onClick={() => chosen && match.mutate({ c: chosen, remember: remember && !!folder })}>
          {match.isPending ? "Matching…" : matchLabel(group.files.length)}
        </button>
      </div>
    </Dialog>
  );
}

// "Line up seasons": one line-up per season of the files, from the server's
// suggestion or the admin's choice of season and first episode.
function LineUpGroup({ lib, group, tmdb, onDone }: { lib: Lib; group: Group; tmdb: boolean; onDone: (c: Confirmation) => void }) {
  const show = group.show;
  const fileIds = group.files.map((f) => f.id);
  const refresh = useRefreshAll();
  const withConfirm = useWithConfirm();
  const [rules, setRules] = useState<Record<number, Rule>>({});
  const [rememberWanted, setRememberWanted] = useState(true);
  const [perFile, setPerFile] = useState(false);
  const [changing, setChanging] = useState(false);
  const [result, setResult] = useState("");
  const suggest = useQuery({
    queryKey: ["files", lib.id, "suggest", group.key, show?.tmdbId],
    queryFn: () => unwrap(api.POST("/api/libraries/{id}/season-lineups/suggest", { params: { path: { id: lib.id } }, body: { fileIds, tmdbId: show!.tmdbId } })),
    enabled: !!show && tmdb,
    retry: false,
  });
  const seasons = suggest.data?.seasons ?? [];
  const ruleOf = (season: number): Rule | undefined => rules[season] ?? seasons.find((s) => s.season === season)?.suggestion?.rule;
  const chosen = seasons.map((s) => ({ s, rule: ruleOf(s.season) })).filter((x): x is { s: (typeof seasons)[number]; rule: Rule } => !!x.rule);
  const apply = useMutation({
    mutationFn: () =>
      withConfirm(
        () =>
          unwrap(
            api.POST("/api/libraries/{id}/match-seasons", {
              params: { path: { id: lib.id } },
              body: { lineUps: chosen.map(({ s, rule }) => ({ fileIds: s.fileIds, rule })), remember: rememberLineup(group, rememberWanted) },
            }),
          ),
        "line up seasons",
      ),
    onSuccess: (r: GroupResult) => {
      const stay = group.files.length - r.matched;
      let text = `Matched ${r.matched} file${r.matched === 1 ? "" : "s"} to ${show ? titleWithYear(show) : "the show"}.`;
      if (r.needEpisodes > 0 || stay > 0) {
        const k = r.needEpisodes || stay;
        text += ` ${k} ${k === 1 ? "has" : "have"} no episode there and stay${k === 1 ? "s" : ""} unmatched.`;
      }
      if (r.folder) text += ` New ${seasonsText(chosen.map((c) => c.s.season))} files in ${r.folder} will go there too.`;
      setResult(text);
      onDone({ group: group.key, text, to: toOf(r) });
      return refresh();
    },
  });

  if (!show) return <FileList group={group} />;
  return (
    <>
      {suggest.isPending && tmdb && <p>Loading…</p>}
      {suggest.isError && <p className="error">{readFailureText(suggest.error)}</p>}
      {suggest.data && chosen.length === 0 && (
        <p>
          Nothing on TMDB lines up with these on its own. Choose the season and episode the first file is, or another show. Line up one season and the others are suggested from it.
        </p>
      )}
      {seasons.map((s) => (
        <SeasonLineUp key={s.season} lib={lib} tmdbId={show.tmdbId} files={group.files.filter((f) => s.fileIds.includes(f.id))} season={s.season} rule={ruleOf(s.season)} onRule={(r) => setRules((m) => ({ ...m, [s.season]: r }))} enabled={tmdb} />
      ))}
      {group.folder && chosen.length > 0 && (
        <label>
          <input type="checkbox" checked={rememberWanted} onChange={(e) => setRememberWanted(e.target.checked)} /> Do the same for new {seasonsText(chosen.map((c) => c.s.season))} files in {group.folder}
          <span className="hint"> Files added to this folder later follow on from these.</span>
        </label>
      )}
      <div className="actions">
        <button type="button" className="primary" disabled={!tmdb || chosen.length === 0 || apply.isPending} onClick={() => apply.mutate()}>
          {apply.isPending ? "Matching…" : chosen.length > 1 ? `Apply to all ${seasonsText(chosen.map((c) => c.s.season))}` : matchLabel(chosen[0]?.s.fileIds.length ?? group.files.length)}
        </button>
        <button type="button" disabled={!tmdb} onClick={() => setChanging(true)}>
          Wrong show? Change it…
        </button>
        <button type="button" disabled={!tmdb} aria-expanded={perFile} onClick={() => setPerFile((p) => !p)}>
          Pick each episode instead
        </button>
      </div>
      {apply.isError && <p className="error" role="alert">{saveFailureText(apply.error)}</p>}
      {result && <p role="status">{result}</p>}
      {perFile && <EpisodePicker group={group} tmdbId={show.tmdbId} enabled={tmdb} />}
      {changing && <SearchDialog lib={lib} group={group} onClose={() => setChanging(false)} onDone={onDone} />}
    </>
  );
}

function SeasonLineUp(props: {
  lib: Lib;
  tmdbId: number;
  files: Group["files"];
  season: number;
  rule?: Rule;
  onRule: (r: Rule) => void;
  enabled: boolean;
}) {
  const { lib, files, rule } = props;
  const fileIds = files.map((f) => f.id);
  const first = [...files].sort((a, b) => (a.episodes?.[0] ?? 0) - (b.episodes?.[0] ?? 0))[0];
  const baseRule: Rule = rule ?? { fromSeason: props.season, fromEpisode: first?.episodes?.[0] ?? 1, tmdbId: props.tmdbId, toSeason: 0, toEpisode: 0 };
  // Without a chosen season, the preview of season 1 still lists the show's seasons.
  const asked = rule ?? { ...baseRule, toSeason: 1, toEpisode: 1 };
  const preview = useQuery({
    queryKey: ["files", lib.id, "season-preview", fileIds, asked],
    queryFn: () => unwrap(api.POST("/api/libraries/{id}/season-lineups/preview", { params: { path: { id: lib.id } }, body: { fileIds, rule: asked } })),
    staleTime: 600000,
    enabled: props.enabled,
  });
  const p = preview.data;
  const seasonName = seasonsText([props.season]);
  return (
    <div className="season-lineup">
      <p>
        <strong>{seasonName}</strong>
        {rule && p && (
          <>
            {" "}
            Read {seasonName} as {seasonsText([rule.toSeason])}
            {episodeRange(p.files.flatMap((f) => f.to))}
          </>
        )}
      </p>
      <div className="lineup-choice">
        <label>
          Line up…{" "}
          <select
            aria-label={`TMDB season for ${seasonName}`}
            value={rule ? rule.toSeason : ""}
            onChange={(e) => props.onRule({ ...baseRule, toSeason: Number(e.target.value), toEpisode: 1 })}
          >
            <option value="" disabled>
              Pick a season first
            </option>
            {p?.seasons.map((s) => (
              <option key={s.number} value={s.number}>
                {`Season ${s.number} · ${s.episodeCount} episode${s.episodeCount === 1 ? "" : "s"}${s.airDate ? ` · ${s.airDate.slice(0, 4)}` : ""}`}
              </option>
            ))}
          </select>
        </label>
        {rule && (
          <label>
            The first file, {first?.relativePath.split("/").pop()}, is{" "}
            <select aria-label={`First episode for ${seasonName}`} value={rule.toEpisode} onChange={(e) => props.onRule({ ...rule, toEpisode: Number(e.target.value) })}>
              {p?.episodes.map((e) => (
                <option key={e.number} value={e.number}>
                  {episodeOption(e)}
                </option>
              ))}
            </select>
          </label>
        )}
        <p className="hint">The other files follow in order from there. Episode names and air dates are TMDB’s, so you can check the first and last against what you have.</p>
      </div>
      {p && (
        <div>
          <h4>What each file becomes</h4>
          {rule && <p>{previewCountText(p.found, p.files.length)}</p>}
          <ul className="files">
            {p.files.map((f) => {
              const file = files.find((x) => x.id === f.fileId);
              return (
                <li key={f.fileId}>
                  {file?.relativePath.split("/").pop()} →{" "}
                  {!rule ? <span className="hint">Choose a season.</span> : f.to.length > 0 ? f.to.map((e) => `S${e.season}E${String(e.number).padStart(2, "0")} ${e.title}`).join(", ") : <span className="warn">No episode on TMDB.</span>}
                </li>
              );
            })}
          </ul>
          {rule && p.files.some((f) => f.to.length === 0) && <p className="hint">The numbers run past the end of their season, so they may continue into the next one.</p>}
        </div>
      )}
    </div>
  );
}

// " · E01–E04": the first and last TMDB episode the files land on.
function episodeRange(to: { number: number }[]): string {
  if (to.length === 0) return "";
  const e = (n: number) => `E${String(n).padStart(2, "0")}`;
  const first = to[0]!.number;
  const last = to[to.length - 1]!.number;
  return first === last ? ` · ${e(first)}` : ` · ${e(first)}–${e(last)}`;
}

// "Pick each episode instead": each file linked on its own.
function EpisodePicker({ group, tmdbId, enabled }: { group: Group; tmdbId: number; enabled: boolean }) {
  const refresh = useRefreshAll();
  const withConfirm = useWithConfirm();
  const [picks, setPicks] = useState<Record<number, { season: number; episode: number; count: number }>>({});
  const [errors, setErrors] = useState<Record<number, string>>({});
  const picked = Object.entries(picks).filter(([, p]) => p.episode > 0);
  const link = useMutation({
    mutationFn: async () => {
      const errs: Record<number, string> = {};
      for (const [id, p] of picked) {
        const episodes = Array.from({ length: Math.max(1, p.count) }, (_, i) => p.episode + i);
        try {
          await withConfirm(() => unwrap(api.POST("/api/files/{id}/match", { params: { path: { id: Number(id) } }, body: { tmdbId, season: p.season, episodes } })), "link files");
        } catch (e) {
          errs[Number(id)] = saveFailureText(e);
        }
      }
      setErrors(errs);
    },
    onSettled: refresh,
  });
  return (
    <div className="episode-picker">
      <p className="hint">Linked files are locked: rescans leave them alone.</p>
      <ul className="files">
        {group.files.map((f) => {
          const p = picks[f.id] ?? { season: f.season ?? 1, episode: 0, count: Math.max(1, f.episodes?.length ?? 1) };
          const set = (q: Partial<typeof p>) => setPicks((m) => ({ ...m, [f.id]: { ...p, ...q } }));
          const name = f.relativePath.split("/").pop();
          return (
            <li key={f.id}>
              <span>{name}</span>
              {!f.episodes?.length && <span className="hint"> No episode number in the name</span>}{" "}
              <label>
                Season <input type="number" min={0} aria-label={`Season for ${name}`} value={p.season} onChange={(e) => set({ season: Number(e.target.value) })} />
              </label>{" "}
              <label>
                Episode <input type="number" min={0} aria-label={`Episode for ${name}`} value={p.episode || ""} onChange={(e) => set({ episode: Number(e.target.value) })} />
              </label>{" "}
              <label>
                Episodes in the file <input type="number" min={1} aria-label={`Episodes in ${name}`} value={p.count} onChange={(e) => set({ count: Number(e.target.value) })} />
              </label>
              {errors[f.id] && <span className="error" role="alert"> {errors[f.id]}</span>}
            </li>
          );
        })}
      </ul>
      <button type="button" className="primary" disabled={!enabled || picked.length === 0 || link.isPending} onClick={() => link.mutate()}>
        {picked.length === 0 ? "Pick episodes to link" : `Link ${picked.length} file${picked.length === 1 ? "" : "s"}`}
      </button>
    </div>
  );
}
