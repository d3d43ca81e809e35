// The rows of Home and of a library's Overview, each drawn by its style.
import { Link } from "@tanstack/react-router";
import type { BrowseItem, EpisodeCard as Episode, ScreenRow } from "../../shared/api/types";
import { Picture, PosterCard, imageSizes, shortDate, yearAndRuntime } from "../../shared/cards";
import { minutes, timeAgo } from "../../shared/format";
import { WatchlistButton, targetOf } from "../watchlists";
import { seeAllOf, splitTitle, type LibraryRef, type SeeAll } from "./logic";

function posterLine(row: ScreenRow, item: BrowseItem): string {
  if (row.id.startsWith("recentlyAdded") && item.addedAt) return "added " + timeAgo(item.addedAt);
  if (row.id === "recentlyReleased" && item.releaseDate) return shortDate(item.releaseDate);
  return item.kind === "movie" ? yearAndRuntime(item) : item.year ? String(item.year) : "";
}

// A poster card's watchlist button, for a title with a TMDB id.
function watchlistAction(item: BrowseItem) {
  const target = targetOf(item);
  if (!target) return undefined;
  return <WatchlistButton compact target={target} details={{ title: item.title, year: item.year || undefined, posterPath: item.posterPath || undefined }} />;
}

function WideCard({ item }: { item: BrowseItem }) {
  const date = item.kind === "movie" ? item.releaseDate : item.lastAirDate;
  const to = item.kind === "show" ? "/shows/$showId" : "/movies/$movieId";
  const params = item.kind === "show" ? { showId: String(item.id) } : { movieId: String(item.id) };
  return (
    <Link to={to} params={params as never} className="wide-card">
      <div className="poster-frame">
        <Picture path={item.backdropPath || item.posterPath} size={imageSizes.wide} shape="wide" />
        {date && <span className="corner">{shortDate(date)}</span>}
      </div>
      <span className="card-title">{item.title}</span>
      <span className="card-line">{item.genres.slice(0, 2).join(" · ")}</span>
    </Link>
  );
}

export function episodeCode(season: number, episode: number): string {
  return `S${String(season).padStart(2, "0")} · E${String(episode).padStart(2, "0")}`;
}

function EpisodeCardView({ ep }: { ep: Episode }) {
  return (
    <Link to="/shows/$showId" params={{ showId: String(ep.showId) }} className="episode-card">
      <div className="poster-frame">
        <Picture path={ep.stillPath || ep.showBackdropPath} size={ep.stillPath ? imageSizes.still : imageSizes.wide} shape="wide" />
        {ep.isNew && <span className="corner">New</span>}
      </div>
      <span className="card-line">
        {episodeCode(ep.seasonNumber, ep.episodeNumber)}
        {!ep.hasFile && " · Not in library"}
      </span>
      <span className="card-title">{ep.showTitle}</span>
      <span className="card-line">{[ep.title, ep.airDate ? shortDate(ep.airDate) : "", minutes(ep.runtimeMin)].filter(Boolean).join(" · ")}</span>
    </Link>
  );
}

function SeeAllLink({ to, children, className }: { to: SeeAll; children: React.ReactNode; className?: string }) {
  if (to.kind === "list")
    return (
      <Link to="/lists/$listId" params={{ listId: String(to.listId) }} className={className}>
        {children}
      </Link>
    );
  return (
    <Link to={to.to} search={to.search} className={className}>
      {children}
    </Link>
  );
}

const webURL = (u?: string) => (u && /^https?:\/\//i.test(u) ? u : undefined);

export function Row({ row, libraries, live }: { row: ScreenRow; libraries: readonly LibraryRef[]; live?: React.ReactNode }) {
  const { heading, note } = splitTitle(row);
  const target = seeAllOf(row, libraries);
  const sourceURL = webURL(row.source?.url);
  return (
    <section className="row-block" aria-label={heading}>
      <div className="row-head">
        <h2>{heading}</h2>
        {note && <span className="hint">{note}</span>}
        {row.source && (
          <span className="hint">
            From {sourceURL ? <a href={sourceURL} rel="noreferrer noopener" target="_blank">{row.source.name}</a> : row.source.name}
          </span>
        )}
        {row.subtitle && !row.source && <span className="hint">{row.subtitle}</span>}
        {target && (
          <SeeAllLink to={target} className="see-all">
            See all ›
          </SeeAllLink>
        )}
      </div>
      {row.style === "live" ? (
        live
      ) : (
        <ul className={`strip ${row.style}`}>
          {row.style === "episode"
            ? (row.episodes ?? []).map((ep) => (
                <li key={ep.episodeId}>
                  <EpisodeCardView ep={ep} />
                </li>
              ))
            : (row.items ?? []).map((item) => (
                <li key={`${item.kind}-${item.id}`}>
                  {row.style === "wide" ? <WideCard item={item} /> : <PosterCard item={item} line={posterLine(row, item)} action={watchlistAction(item)} />}
                </li>
              ))}
          {target && (
            <li>
              <SeeAllLink to={target} className="see-all-card">
                <strong>{target.label}</strong>
                {target.note && <span className="hint">{target.note}</span>}
              </SeeAllLink>
            </li>
          )}
        </ul>
      )}
    </section>
  );
}
