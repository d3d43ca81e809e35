// The series page: the series header, its seasons, the episode in focus
// and the season's episodes as a list or a strip.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useEffect, useState } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText, saveFailureText } from "../../shared/api/errors";
import { keys, showsWatchState } from "../../shared/api/keys";
import { preferencesQuery, showQuery } from "../../shared/api/queries";
import type { EpisodeDetail, MediaFileDetail, SeasonDetail, ShowDetail, ShowTracks } from "../../shared/api/types";
import { Picture, imageSizes, statusLine } from "../../shared/cards";
import { date, minutes } from "../../shared/format";
import { episodePath } from "../../shared/routing";
import { readText, remove, writeText } from "../../shared/storage";
import { WatchlistButton } from "../watchlists";
import { audioTracks, subtitleId, subtitleTracks, audioChoices, subtitleChoices, watchPhase } from "./movie";
import { AdminMore, SegmentsDialog, TitleDialogs } from "./ManageDialogs";
import { CastAndCrew, NotLoaded, Picker, TitleHead } from "./parts";
import { RelatedRows } from "./Related";
import {
  EPISODES_VIEW_KEY,
  episodeStatus,
  episodesView,
  listedEpisodes,
  listedSeasons,
  overviewText,
  sameLanguage,
  seasonName,
  seasonRedirect,
  showMissingKey,
  type EpisodesView,
} from "./show";
import { useWatchedMark } from "./watched";

export const seasonQuery = (id: number, number: number) => ({
  queryKey: keys.season(id, number),
  queryFn: () => unwrap(api.GET("/api/shows/{id}/seasons/{number}", { params: { path: { id, number } } })),
});

const fileQuery = (id: number) => ({
  queryKey: keys.file(id),
  queryFn: () => unwrap(api.GET("/api/files/{id}", { params: { path: { id } } })),
  staleTime: 60000,
});

// What the route names: the series, and maybe a season, an episode, and
// the search of a season path.
export type ShowPlace = { showId: number; season?: number; episodeId?: number; search?: { episode?: number; at?: number } };

export function ShowScreen(place: ShowPlace) {
  const show = useQuery(showQuery(place.showId));
  if (!show.data) return <NotLoaded pending={show.isPending} error={show.error} fallback="Couldn’t load this show. Try again." />;
  return <ShowPage show={show.data} place={place} />;
}

// The season a series page opens on: the one named, else the season of the
// next episode, else the first listed.
function openingSeason(show: ShowDetail, place: ShowPlace, showMissing: boolean): number | undefined {
  if (place.season !== undefined) return place.season;
  if (show.nextEpisode) return show.nextEpisode.seasonNumber;
  return listedSeasons(show.seasons, { showMissing })[0]?.number;
}

function useRemembered(key: string, on: string): [boolean, (v: boolean) => void] {
  const [value, setValue] = useState(() => readText("local", key) === on);
  return [
    value,
    (v) => {
      if (v) writeText("local", key, on);
      else remove("local", key);
      setValue(v);
    },
  ];
}

function ShowPage({ show, place }: { show: ShowDetail; place: ShowPlace }) {
  const navigate = useNavigate();
  const [showMissing, setShowMissing] = useRemembered(showMissingKey(show.id), "1");
  const [view, setViewState] = useState<EpisodesView>(() => episodesView(readText("local", EPISODES_VIEW_KEY)));
  const setView = (v: EpisodesView) => {
    writeText("local", EPISODES_VIEW_KEY, v);
    setViewState(v);
  };
  const number = openingSeason(show, place, showMissing);
  const season = useQuery({ ...seasonQuery(show.id, number ?? 0), enabled: number !== undefined });
  const prefs = useQuery({ ...preferencesQuery, staleTime: 60000 });
  const hideSpoilers = !!prefs.data?.hideSpoilers;

  // A season path naming an episode goes to the episode's own path.
  const redirect = number !== undefined && place.search ? seasonRedirect(show.id, number, place.search, season.data?.episodes) : undefined;
  useEffect(() => {
    if (redirect) void navigate({ href: redirect, replace: true });
  }, [redirect, navigate]);

  const seasons = listedSeasons(show.seasons, { showMissing, current: number });
  const status = statusLine(show);
  const facts = [
    show.year ? String(show.year) : "",
    ...show.genres.filter(Boolean).slice(0, 2),
    show.rating ? `★ ${show.rating.toFixed(1)}` : "",
    show.contentRating ?? "",
  ].filter(Boolean);

  return (
    <main className="page title-page show-page">
      <TitleHead back={{ to: "/tv", label: "TV Shows" }} title={show}>
        <p className="facts">{facts.join(" · ")}</p>
        {status && <p className="status-line">{status}</p>}
        {show.overview && <p className="overview">{show.overview}</p>}
        <ShowActions show={show} season={season.data} />
      </TitleHead>

      <nav className="season-rail" aria-label="Seasons">
        {seasons.map((s) => (
          <Link
            key={s.number}
            to="/shows/$showId/seasons/$number"
            params={{ showId: String(show.id), number: String(s.number) }}
            aria-current={s.number === number ? "page" : undefined}
            className={s.number === number ? "chip active" : "chip"}
          >
            {seasonName(s.number)}
          </Link>
        ))}
      </nav>
      <div className="season-tools">
        <label className="check">
          <input type="checkbox" checked={showMissing} onChange={(e) => setShowMissing(e.target.checked)} /> Show missing
        </label>
        <div className="chips" role="group" aria-label="Episodes as">
          {(["list", "strip"] as const).map((v) => (
            <button key={v} type="button" aria-pressed={view === v} onClick={() => setView(v)}>
              {v === "list" ? "List" : "Strip"}
            </button>
          ))}
        </div>
      </div>

      {number === undefined ? (
        <p className="hint">No episodes of this show are in your library yet.</p>
      ) : season.isPending ? (
        <p>Loading…</p>
      ) : !season.data ? (
        <p className="error" role="alert">
          {readFailureText(season.error, "Couldn’t load this season. Try again.")}
        </p>
      ) : (
        <SeasonView
          show={show}
          season={season.data}
          episodeId={place.episodeId}
          showMissing={showMissing}
          view={view}
          hideSpoilers={hideSpoilers}
        />
      )}

      <div className="title-body">
        <div className="title-main">
          <CastAndCrew credits={show.credits} crew={show.crew} />
          <RelatedRows kind="show" id={show.id} />
        </div>
      </div>
    </main>
  );
}

function ShowActions({ show, season }: { show: ShowDetail; season?: SeasonDetail }) {
  const qc = useQueryClient();
  const follow = useMutation({
    mutationFn: async (on: boolean) => {
      const path = { params: { path: { id: show.id } } };
      await unwrap(on ? api.PUT("/api/shows/{id}/follow", path) : api.DELETE("/api/shows/{id}/follow", path));
    },
    onSettled: () => qc.invalidateQueries({ queryKey: keys.show(show.id) }),
  });
  const allWatched = show.seasons.length > 0 && show.seasons.every((s) => s.availableCount === 0 || s.watchedCount >= s.availableCount);
  const watched = useMutation({
    mutationFn: async (on: boolean) => {
      const path = { params: { path: { id: show.id } } };
      await unwrap(on ? api.POST("/api/shows/{id}/watched", path) : api.DELETE("/api/shows/{id}/watched", path));
    },
    onSettled: () => qc.invalidateQueries({ predicate: showsWatchState }),
  });
  const error = follow.error ?? watched.error;
  return (
    <>
      <div className="actions" role="group" aria-label="Show actions">
        <button type="button" aria-pressed={!!show.following} disabled={follow.isPending} onClick={() => follow.mutate(!show.following)}>
          {show.following ? "Following" : "Follow"}
        </button>
        {show.tmdbId > 0 && (
          <WatchlistButton
            target={{ mediaType: "tv", tmdbId: show.tmdbId }}
            details={{ title: show.title, year: show.year || undefined, posterPath: show.posterPath || undefined }}
          />
        )}
        <button type="button" aria-pressed={allWatched} disabled={watched.isPending} onClick={() => watched.mutate(!allWatched)}>
          {allWatched ? "Series watched" : "Mark series watched"}
        </button>
        <AdminMore
          entries={["match", "poster"]}
          label="More for this show"
          dialogs={(d, close) => <TitleDialogs type="show" title={show} season={season} dialog={d} onClose={close} />}
        />
      </div>
      {error && (
        <p className="error" role="alert">
          {saveFailureText(error)}
        </p>
      )}
    </>
  );
}

// The episode a season view centres on, and what it is called there.
function focusOf(show: ShowDetail, season: SeasonDetail, listed: EpisodeDetail[], episodeId?: number) {
  const named = episodeId !== undefined ? season.episodes.find((e) => e.id === episodeId) : undefined;
  if (named) return { episode: named, label: `${seasonName(season.number)} · Episode ${named.number}` };
  const next = show.nextEpisode?.seasonNumber === season.number ? season.episodes.find((e) => e.id === show.nextEpisode!.episodeId) : undefined;
  const started = show.seasons.some((s) => s.watchedCount > 0) || watchPhase(next?.watch) !== "new";
  if (next) return { episode: next, label: !started ? "Start here" : watchPhase(next.watch) === "progress" ? "Up next · resume" : "Up next" };
  const withFile = listed.filter((e) => e.hasFile);
  if (withFile.length > 0 && withFile.every((e) => e.watch?.completed)) return { episode: withFile[0]!, label: "Watched it all", all: true };
  const first = withFile[0] ?? listed[0];
  return first ? { episode: first, label: "Start here" } : undefined;
}

function SeasonView({ show, season, episodeId, showMissing, view, hideSpoilers }: {
  show: ShowDetail;
  season: SeasonDetail;
  episodeId?: number;
  showMissing: boolean;
  view: EpisodesView;
  hideSpoilers: boolean;
}) {
  const qc = useQueryClient();
  const listed = listedEpisodes(season.episodes, { showMissing, current: episodeId });
  const gone = episodeId !== undefined && !season.episodes.some((e) => e.id === episodeId);
  const focus = focusOf(show, season, listed, gone ? undefined : episodeId);
  const seasonWatched = season.availableCount > 0 && season.watchedCount >= season.availableCount;
  const watched = useMutation({
    mutationFn: async (on: boolean) => {
      const path = { params: { path: { id: show.id, number: season.number } } };
      await unwrap(on ? api.POST("/api/shows/{id}/seasons/{number}/watched", path) : api.DELETE("/api/shows/{id}/seasons/{number}/watched", path));
    },
    onSettled: () => qc.invalidateQueries({ predicate: showsWatchState }),
  });

  return (
    <section className="season" aria-labelledby="season-head">
      <div className="season-top">
        <h2 id="season-head">{seasonName(season.number)}</h2>
        {season.availableCount > 0 && (
          <button type="button" aria-pressed={seasonWatched} disabled={watched.isPending} onClick={() => watched.mutate(!seasonWatched)}>
            {seasonWatched ? "Season watched" : "Mark season watched"}
          </button>
        )}
      </div>
      {watched.isError && (
        <p className="error" role="alert">
          {saveFailureText(watched.error)}
        </p>
      )}
      {gone && (
        <p className="hint" role="status">
          That episode isn’t in {seasonName(season.number)} of {show.title} any more.
        </p>
      )}
      {focus && <FocusEpisode key={focus.episode.id} show={show} season={season} episode={focus.episode} label={focus.label} all={!!focus.all} hideSpoilers={hideSpoilers} />}
      <ol className={view === "strip" ? "strip episode episodes" : "episodes"} aria-label="Episodes">
        {listed.map((e) => (
          <EpisodeItem key={e.id} show={show} season={season} episode={e} current={e.id === focus?.episode.id} hideSpoilers={hideSpoilers} />
        ))}
      </ol>
    </section>
  );
}

function EpisodeItem({ show, season, episode: e, current, hideSpoilers }: {
  show: ShowDetail;
  season: SeasonDetail;
  episode: EpisodeDetail;
  current: boolean;
  hideSpoilers: boolean;
}) {
  const status = e.hasFile ? "" : episodeStatus(e);
  const progress = e.watch && !e.watch.completed && e.watch.durationMs > 0 ? Math.round((e.watch.positionMs / e.watch.durationMs) * 100) : 0;
  return (
    <li className={current ? "episode-item current" : "episode-item"} data-episode={e.number}>
      <Link
        to="/shows/$showId/seasons/$number/episodes/$episodeId"
        params={{ showId: String(show.id), number: String(season.number), episodeId: String(e.id) }}
        className="card-link"
        aria-current={current ? "true" : undefined}
      >
        <div className="still">
          <Picture path={e.stillPath} size={imageSizes.still} shape="wide" />
          {!e.hasFile && <span className="corner">{e.aired ? "Missing" : "Not aired yet"}</span>}
          {e.watch?.completed && (
            <span className="watched-mark" aria-label="Watched">
              ✓
            </span>
          )}
          {progress > 0 && (
            <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress} aria-label={`${progress}% watched`}>
              <span style={{ width: `${progress}%` }} />
            </div>
          )}
        </div>
        <span className="card-title">
          {e.number}. {e.title}
        </span>
      </Link>
      <span className="card-line">{[minutes(e.runtimeMin), date(e.airDate)].filter(Boolean).join(" · ")}</span>
      {status && <span className="episode-status">{status}</span>}
      <p className="episode-overview">{overviewText(e, hideSpoilers)}</p>
    </li>
  );
}

// What the pickers hold for the focus episode: "" is Automatic.
type Tracks = { audio: string; subtitle: string };

// The pickers' starting choices: the tracks of the file that match the
// languages remembered for the series.
function rememberedTracks(file: MediaFileDetail | undefined, remembered: ShowTracks | undefined): Tracks {
  if (!file || !remembered) return { audio: "", subtitle: "" };
  const audio = audioTracks(file).find((t) => sameLanguage(t.language, remembered.audioLanguage));
  const sub = subtitleTracks(file).find((t) => sameLanguage(t.language, remembered.subtitleLanguage));
  return { audio: audio ? String(audio.index) : "", subtitle: remembered.subtitlesOff ? "off" : sub ? subtitleId(sub) : "" };
}

function FocusEpisode({ show, season, episode: e, label, all, hideSpoilers }: {
  show: ShowDetail;
  season: SeasonDetail;
  episode: EpisodeDetail;
  label: string;
  all: boolean;
  hideSpoilers: boolean;
}) {
  const qc = useQueryClient();
  const fileId = e.files[0]?.id;
  const file = useQuery({ ...fileQuery(fileId ?? 0), enabled: fileId !== undefined });
  const [chosen, setChosen] = useState<Tracks>();
  const tracks = chosen ?? rememberedTracks(file.data, show.tracks);
  const audio = file.data ? audioTracks(file.data) : [];
  const subtitles = file.data ? subtitleTracks(file.data) : [];
  const phase = watchPhase(e.watch);
  const back = episodePath(show.id, season.number, e.id);
  const title = `${show.title} · S${season.number} · E${e.number}`;
  const search = (start?: number) => ({
    title,
    back,
    ...(tracks.audio !== "" ? { audio: Number(tracks.audio) } : {}),
    ...(tracks.subtitle !== "" ? { subtitle: tracks.subtitle } : {}),
    ...(start !== undefined ? { start } : {}),
  });

  const watched = useWatchedMark("episode", e.id);
  // A track chosen here is remembered for the series' next episodes.
  const remember = useMutation({
    mutationFn: (body: { audioLanguage?: string; subtitleLanguage?: string; subtitlesOff?: boolean }) =>
      unwrap(api.PUT("/api/shows/{id}/tracks", { params: { path: { id: show.id } }, body })),
    onSuccess: () => qc.invalidateQueries({ queryKey: keys.show(show.id) }),
  });
  const pick = (next: Tracks, body: { audioLanguage?: string; subtitleLanguage?: string; subtitlesOff?: boolean }) => {
    setChosen(next);
    remember.mutate(body);
  };

  return (
    <article className="focus-episode" aria-label="Episode in focus">
      <div className="still">
        <Picture path={e.stillPath} size={imageSizes.wide} shape="wide" />
      </div>
      <div className="focus-text">
        <p className="eyebrow">{label}</p>
        {all && <p className="hint">You’ve watched every episode. Start again here, or pick any episode below.</p>}
        <h3>{e.title}</h3>
        <p className="hint">
          {seasonName(season.number)} · Episode {e.number}
        </p>
        <p className="overview">{overviewText(e, hideSpoilers)}</p>
        {e.hasFile && fileId !== undefined ? (
          <div className="actions" role="group" aria-label="Episode actions">
            <Link to="/play/$fileId" params={{ fileId }} search={search()} className="button primary">
              {phase === "progress" ? "Resume" : "Play"}
            </Link>
            {phase === "progress" && (
              <Link to="/play/$fileId" params={{ fileId }} search={search(0)} className="button">
                From the start
              </Link>
            )}
            <button type="button" aria-pressed={phase === "watched"} disabled={watched.isPending} onClick={() => watched.mutate(phase !== "watched")}>
              {phase === "watched" ? "Watched" : "Mark watched"}
            </button>
            {/* "Report a problem…", "Replace file…" and "Delete episode…" join this menu with their dialogs. */}
            <AdminMore
              entries={["segments"]}
              label="More for this episode"
              dialogs={(d, close) => d === "segments" && <SegmentsDialog fileId={fileId} onClose={close} />}
            />
          </div>
        ) : (
          <p className="episode-status">{episodeStatus(e)}</p>
        )}
        {!e.hasFile && <p className="hint">Nothing to do yet. It appears here when it arrives.</p>}
        {watched.isError && (
          <p className="error" role="alert">
            {saveFailureText(watched.error)}
          </p>
        )}
        {(audio.length > 1 || subtitles.length > 0) && (
          <div className="pickers">
            {audio.length > 1 && (
              <Picker
                label="Audio"
                value={tracks.audio}
                choices={audioChoices(audio)}
                onChange={(v) => pick({ ...tracks, audio: v }, { audioLanguage: audio.find((t) => String(t.index) === v)?.language ?? "" })}
              />
            )}
            {subtitles.length > 0 && (
              <Picker
                label="Subtitles"
                value={tracks.subtitle}
                choices={subtitleChoices(subtitles)}
                onChange={(v) =>
                  pick(
                    { ...tracks, subtitle: v },
                    v === "off" ? { subtitlesOff: true } : { subtitleLanguage: subtitles.find((t) => subtitleId(t) === v)?.language ?? "" },
                  )
                }
              />
            )}
          </div>
        )}
        {remember.isSuccess && <p className="hint" role="status">Remembered for this show.</p>}
        {remember.isError && (
          <p className="error" role="alert">
            Not kept for the show: {saveFailureText(remember.error)}
          </p>
        )}
      </div>
    </article>
  );
}
