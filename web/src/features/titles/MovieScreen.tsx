// The film page: the header with its facts and actions, the chosen version
// with its tracks, cast and crew, the details and the files on disk.
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { saveFailureText } from "../../shared/api/errors";
import { movieQuery } from "../../shared/api/queries";
import type { MediaFileDetail, MovieDetail } from "../../shared/api/types";
import { useMenu } from "../../shared/components/Menu";
import { date, minutes, resolution } from "../../shared/format";
import { moviePath } from "../../shared/routing";
import { useAuth } from "../auth";
import { WatchlistButton } from "../watchlists";
import { AdminMenuItems, TitleDialogs, type TitleDialog } from "./ManageDialogs";
import {
  audioChoices,
  audioLabel,
  audioTracks,
  audioCodecName,
  channelWords,
  chosenVersion,
  collectionNote,
  defaultAudio,
  downloadLine,
  facts,
  fileName,
  firstTrailer,
  hdrName,
  ownState,
  playLabel,
  playSearch,
  playerTitle,
  presentFiles,
  qualityLine,
  subtitleChoices,
  subtitleLabel,
  subtitleTracks,
  timeLine,
  versionLabels,
  videoCodecName,
  watchPhase,
} from "./movie";
import { CastAndCrew, NotLoaded, Picker, TitleHead } from "./parts";
import { usePlaybackHints } from "./plans";
import { RelatedRows } from "./Related";
import { useWatchedMark } from "./watched";

export function MovieScreen({ movieId }: { movieId: number }) {
  const movie = useQuery(movieQuery(movieId));
  if (!movie.data) return <NotLoaded pending={movie.isPending} error={movie.error} fallback="Couldn’t load this movie. Try again." />;
  return <MoviePage movie={movie.data} />;
}

// The tracks chosen for one version: "" is Automatic.
type Tracks = { fileId?: number; audio: string; subtitle: string };

const chosenTracks = (t: Tracks, file: MediaFileDetail | undefined) =>
  t.fileId === file?.id ? { audio: t.audio === "" ? undefined : Number(t.audio), subtitle: t.subtitle || undefined } : {};

function MoviePage({ movie }: { movie: MovieDetail }) {
  const auth = useAuth();
  const admin = !!auth.user?.isAdmin && auth.adminAllowed;
  const [chosen, setChosen] = useState<number>();
  const [tracks, setTracks] = useState<Tracks>({ audio: "", subtitle: "" });
  const version = chosenVersion(movie, chosen);
  const picked = chosenTracks(tracks, version);

  return (
    <main className="page title-page">
      <TitleHead back={{ to: "/movies", label: "Movies" }} title={movie}>
        <p className="facts">{facts(movie).join(" · ")}</p>
        {movie.tagline && <p className="tagline">{movie.tagline}</p>}
        {movie.overview && <p className="overview">{movie.overview}</p>}
        <Actions movie={movie} version={version} tracks={picked} />
      </TitleHead>
      <UnderActions
        movie={movie}
        version={version}
        admin={admin}
        tracks={version && tracks.fileId === version.id ? tracks : { fileId: version?.id, audio: "", subtitle: "" }}
        onVersion={(id) => {
          setChosen(id);
          setTracks({ fileId: id, audio: "", subtitle: "" });
        }}
        onTracks={setTracks}
      />
      <div className="title-body">
        <div className="title-main">
          <CastAndCrew credits={movie.credits} crew={movie.crew} />
          <RelatedRows kind="movie" id={movie.id} />
          {movie.collection && (
            <section className="title-section" aria-labelledby="collection-head">
              <h2 id="collection-head">{movie.collection.name}</h2>
              <p className="hint">{collectionNote(movie.collection)}</p>
            </section>
          )}
        </div>
        <Aside movie={movie} />
      </div>
      <FileDetails movie={movie} />
    </main>
  );
}

function PlayLink({ movie, file, start, tracks, children, primary }: {
  movie: MovieDetail;
  file: MediaFileDetail;
  start?: number;
  tracks: { audio?: number; subtitle?: string };
  children: ReactNode;
  primary?: boolean;
}) {
  return (
    <Link
      to="/play/$fileId"
      params={{ fileId: file.id }}
      search={playSearch(movie, tracks, start)}
      className={primary ? "button primary" : "button"}
    >
      {children}
    </Link>
  );
}

function Actions({ movie, version, tracks }: { movie: MovieDetail; version?: MediaFileDetail; tracks: { audio?: number; subtitle?: string } }) {
  const navigate = useNavigate();
  const phase = watchPhase(movie.watch);
  const trailer = firstTrailer(movie.trailers);
  const more = useMenu();
  const auth = useAuth();
  const [dialog, setDialog] = useState<TitleDialog>(null);
  const watched = useWatchedMark("movie", movie.id);
  const trailerHref = `${moviePath(movie.id)}/trailer`;

  return (
    <>
      <div className="actions" role="group" aria-label="Actions">
        {version ? (
          <PlayLink movie={movie} file={version} tracks={tracks} primary>
            {playLabel[phase]}
          </PlayLink>
        ) : (
          <button type="button" className="primary" disabled title="No file on disk">
            Play
          </button>
        )}
        {version && phase === "progress" && (
          <PlayLink movie={movie} file={version} tracks={tracks} start={0}>
            From the start
          </PlayLink>
        )}
        {trailer?.source === "file" && trailer.fileId ? (
          <Link
            to="/play/$fileId"
            params={{ fileId: trailer.fileId }}
            search={{ title: `${playerTitle(movie)} · Trailer`, back: moviePath(movie.id), trailer: true }}
            className="button"
          >
            Trailer
          </Link>
        ) : trailer ? (
          <a
            href={trailerHref}
            className="button"
            onClick={(e) => {
              e.preventDefault();
              void navigate({ href: trailerHref });
            }}
          >
            Trailer
          </a>
        ) : null}
        {movie.tmdbId > 0 && (
          <WatchlistButton
            target={{ mediaType: "movie", tmdbId: movie.tmdbId }}
            details={{ title: movie.title, year: movie.year || undefined, posterPath: movie.posterPath || undefined }}
          />
        )}
        <button
          type="button"
          aria-pressed={phase === "watched"}
          disabled={watched.isPending}
          onClick={() => watched.mutate(phase !== "watched")}
        >
          {phase === "watched" ? "Watched" : "Mark watched"}
        </button>
        <div className="more">
          <button
            ref={more.button}
            type="button"
            aria-haspopup="menu"
            aria-expanded={more.open}
            onClick={() => more.setOpen((o) => !o)}
          >
            More
          </button>
          {more.open && (
            <div ref={more.menu} className="menu" role="menu" onKeyDown={more.onKey}>
              <button
                type="button"
                role="menuitem"
                onClick={() => {
                  more.setOpen(false);
                  document.getElementById("file-details")?.scrollIntoView({ behavior: "smooth", block: "start" });
                }}
              >
                File details
              </button>
              {auth.user?.isAdmin && auth.adminAllowed && <AdminMenuItems entries={["match", "poster"]} onPick={(d) => (more.setOpen(false), setDialog(d))} />}
            </div>
          )}
        </div>
      </div>
      <TitleDialogs type="movie" title={movie} dialog={dialog} onClose={() => setDialog(null)} />
      {watched.isError && (
        <p className="error" role="alert">
          {saveFailureText(watched.error)}
        </p>
      )}
    </>
  );
}

function UnderActions({ movie, version, admin, tracks, onVersion, onTracks }: {
  movie: MovieDetail;
  version?: MediaFileDetail;
  admin: boolean;
  tracks: Tracks;
  onVersion: (id: number) => void;
  onTracks: (t: Tracks) => void;
}) {
  const present = presentFiles(movie);
  const download = downloadLine(movie);
  const audio = version ? audioTracks(version) : [];
  const subtitles = version ? subtitleTracks(version) : [];
  const sound = tracks.audio === "" ? defaultAudio(audio) : audio.find((t) => String(t.index) === tracks.audio);
  const lengthMs = version?.durationMs || (movie.runtimeMin ?? 0) * 60000;
  const time = version ? timeLine(movie.watch, lengthMs) : { text: "" };
  const quality = qualityLine(version, sound);
  const hint = usePlaybackHints(present)(version);
  return (
    <section className="under-actions" aria-label="Playback">
      {download && <p className="download">{download}</p>}
      {time.percent !== undefined && (
        <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={time.percent} aria-label={`${time.percent}% watched`}>
          <span style={{ width: `${time.percent}%` }} />
        </div>
      )}
      {time.text && <p className="hint">{time.text}</p>}
      {quality && <p className="quality">{quality}</p>}
      {version && (
        <div className="pickers">
          {present.length > 1 && (
            <Picker
              label="Version"
              value={String(version.id)}
              choices={versionLabels(present, admin).map((label, i) => ({ value: String(present[i]!.id), label }))}
              onChange={(v) => onVersion(Number(v))}
            />
          )}
          {audio.length > 1 && (
            <Picker label="Audio" value={tracks.audio} choices={audioChoices(audio)} onChange={(audio) => onTracks({ ...tracks, audio })} />
          )}
          {subtitles.length > 0 && (
            <Picker
              label="Subtitles"
              value={tracks.subtitle}
              choices={subtitleChoices(subtitles)}
              onChange={(subtitle) => onTracks({ ...tracks, subtitle })}
            />
          )}
        </div>
      )}
      {hint && <p className="playback-hint">{hint}</p>}
    </section>
  );
}

function Aside({ movie }: { movie: MovieDetail }) {
  const own = ownState(movie.watch);
  const rows: [string, string][] = [];
  if (movie.originalTitle && movie.originalTitle !== movie.title) rows.push(["Original title", movie.originalTitle]);
  if (movie.releaseDate) rows.push(["Released", date(movie.releaseDate)]);
  if (movie.contentRating) rows.push(["Rated", movie.contentRating]);
  if (movie.runtimeMin) rows.push(["Runtime", minutes(movie.runtimeMin)]);
  if (movie.genres.length) rows.push(["Genres", movie.genres.filter(Boolean).join(", ")]);
  if (movie.rating) rows.push(["Rating", `${movie.rating.toFixed(1)} of 10 on TMDB`]);
  return (
    <aside className="title-aside">
      {own && <p className="own-state">{own}</p>}
      <section aria-labelledby="details-head">
        <h2 id="details-head">Details</h2>
        <dl className="details">
          {rows.map(([k, v]) => (
            <div key={k}>
              <dt>{k}</dt>
              <dd>{v}</dd>
            </div>
          ))}
        </dl>
        <p className="links">
          {movie.tmdbId > 0 && (
            <a href={`https://www.themoviedb.org/movie/${movie.tmdbId}`} target="_blank" rel="noopener noreferrer">
              TMDB
            </a>
          )}
          {movie.imdbId && (
            <a href={`https://www.imdb.com/title/${encodeURIComponent(movie.imdbId)}/`} target="_blank" rel="noopener noreferrer">
              IMDb
            </a>
          )}
        </p>
      </section>
    </aside>
  );
}

function FileDetails({ movie }: { movie: MovieDetail }) {
  const present = presentFiles(movie);
  const byDefault = chosenVersion(movie);
  const hintOf = usePlaybackHints(present);
  return (
    <section id="file-details" className="title-section file-details" aria-labelledby="files-head">
      <h2 id="files-head">File details</h2>
      {present.length === 0 && <p className="hint">No file on disk.</p>}
      {present.map((f) => {
        const audio = audioTracks(f);
        const subtitles = subtitleTracks(f);
        const head = [
          resolution(f.width, f.height),
          videoCodecName(f.videoCodec),
          f.audioCodec ? audioCodecName(f.audioCodec) : "",
          hdrName(f.hdr ?? ""),
          channelWords(defaultAudio(audio)?.channels ?? 0),
        ].filter(Boolean);
        return (
          <article key={f.id} className="version" aria-label={fileName(f)}>
            <p className="version-facts">{head.join(" · ")}</p>
            <p className="file-name">{fileName(f)}</p>
            {f.id === byDefault?.id && <p className="hint">Plays by default</p>}
            {hintOf(f) && <p className="playback-hint">{hintOf(f)}</p>}
            <PlayLink movie={movie} file={f} tracks={{}}>
              Play this
            </PlayLink>
            <h3>Sound</h3>
            {audio.length === 0 ? (
              <p className="hint">No sound track</p>
            ) : (
              <ul className="tracks">
                {audio.map((t, i) => {
                  const l = audioLabel(t, i);
                  return (
                    <li key={t.index}>
                      {l.title}
                      {l.detail && <span className="hint"> · {l.detail}</span>}
                      {t.default && <span className="tag">Default</span>}
                    </li>
                  );
                })}
              </ul>
            )}
            <h3>Subtitles</h3>
            {subtitles.length === 0 ? (
              <p className="hint">None in the file</p>
            ) : (
              <ul className="tracks">
                {subtitles.map((t) => {
                  const l = subtitleLabel(t);
                  return (
                    <li key={t.index}>
                      {l.title}
                      {l.detail && <span className="hint"> · {l.detail}</span>}
                      {t.image && <span className="tag">Turning it on converts the video</span>}
                    </li>
                  );
                })}
              </ul>
            )}
          </article>
        );
      })}
    </section>
  );
}
