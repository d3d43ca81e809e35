// One title of a list or watchlist: the library's card when it has the
// title, else its poster, name and what can be done about it.
import type { ReactNode } from "react";
import type { MediaListEntry } from "../../shared/api/types";
import { Picture, PosterCard, imageSizes } from "../../shared/cards";
import { entryState } from "./entry";

export function EntryCard({ entry, onRequest, action }: { entry: MediaListEntry; onRequest?: (entry: MediaListEntry) => void; action?: ReactNode }) {
  if (entry.item) return <PosterCard item={entry.item} line={entry.year ? String(entry.year) : undefined} action={action} />;
  const state = entryState(entry);
  return (
    <div className="poster-card entry-card missing">
      <div className="poster-frame">
        <Picture path={entry.posterPath} size={imageSizes.poster} shape="poster" />
      </div>
      <span className="card-title">{entry.title}</span>
      {entry.year ? <span className="card-line">{entry.year}</span> : null}
      {state.kind === "request" && onRequest ? (
        <button type="button" className="small" onClick={() => onRequest(entry)} aria-label={`Request ${entry.title}`}>
          Request
        </button>
      ) : state.kind === "not-found" ? (
        <span className="state" title={state.why}>
          Not found<span className="visually-hidden"> · {state.why}</span>
        </span>
      ) : state.kind === "request" ? (
        <span className="state">Not in your library</span>
      ) : state.kind === "state" ? (
        <span className="state">{state.text}</span>
      ) : null}
      <span className="card-action">{action}</span>
    </div>
  );
}
