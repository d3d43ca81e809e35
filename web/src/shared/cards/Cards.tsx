// The cards that rows and grids are made of.
import { Link } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import type { BrowseItem } from "../api/types";
import { minutes } from "../format";
import { badge, imageSizes, imageUrl, newBadge, statusLine } from "./logic";

// A stored picture, loaded lazily; one that fails leaves an empty box of
// the same shape.
export function Picture({ path, size, shape, alt = "" }: { path?: string | null; size: string; shape: "poster" | "wide"; alt?: string }) {
  const [failed, setFailed] = useState(false);
  const src = imageUrl(size, path);
  if (!src || failed) return <div className={`picture ${shape} empty`} aria-hidden="true" />;
  return <img className={`picture ${shape}`} src={src} alt={alt} loading="lazy" decoding="async" onError={() => setFailed(true)} />;
}

function Progress({ value }: { value: number }) {
  const pct = Math.round(Math.min(1, Math.max(0, value)) * 100);
  return (
    <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} aria-label={`${pct}% watched`}>
      <span style={{ width: `${pct}%` }} />
    </div>
  );
}

function TitleLink({ item, children }: { item: BrowseItem; children: ReactNode }) {
  return item.kind === "show" ? (
    <Link to="/shows/$showId" params={{ showId: String(item.id) }} className="card-link">
      {children}
    </Link>
  ) : (
    <Link to="/movies/$movieId" params={{ movieId: String(item.id) }} className="card-link">
      {children}
    </Link>
  );
}

// A poster with its marks; `line` is the text under the title, `action`
// the place of a button over the card (a watchlist button).
export function PosterCard({ item, line, extra, action }: { item: BrowseItem; line?: string; extra?: ReactNode; action?: ReactNode }) {
  if (item.kind === "unmatched") {
    const to = item.libraryType === "tv" ? "/tv" : "/movies";
    return (
      <div className="poster-card unmatched" data-id={item.id}>
        <Link to={to} search={{ library: item.libraryId, view: "unmatched" }} className="card-link">
          <div className="picture poster dashed">Unmatched</div>
          <span className="card-title">{item.fileName ?? item.title}</span>
        </Link>
      </div>
    );
  }
  const corner = newBadge(item);
  const under = badge(item);
  const progress = item.kind === "movie" && !item.watched && (item.progress ?? 0) > 0 ? item.progress! : 0;
  return (
    <div className="poster-card" data-id={item.id}>
      <TitleLink item={item}>
        <div className="poster-frame">
          <Picture path={item.posterPath} size={imageSizes.poster} shape="poster" />
          {corner && <span className="corner">{corner}</span>}
          {item.watched && <span className="watched-mark" aria-label="Watched">✓</span>}
          {progress > 0 && <Progress value={progress} />}
        </div>
        <span className="card-title">{item.title}</span>
      </TitleLink>
      {line && <span className="card-line">{line}</span>}
      {under && under !== corner && <span className="card-badge">{under}</span>}
      {extra}
      <span className="card-action">{action}</span>
    </div>
  );
}

// The film's year and runtime, as a poster row's line.
export function yearAndRuntime(item: BrowseItem): string {
  return [item.year ? String(item.year) : "", minutes(item.runtimeMin)].filter(Boolean).join(" · ");
}

// A grid card: the poster card, and for a series its status line.
export function GridCard({ item, action }: { item: BrowseItem; action?: ReactNode }) {
  const status = item.kind === "show" ? statusLine(item) : "";
  return (
    <PosterCard
      item={item}
      line={item.kind === "movie" ? yearAndRuntime(item) : item.year ? String(item.year) : undefined}
      extra={status ? <span className="card-status">{status}</span> : undefined}
      action={action}
    />
  );
}
