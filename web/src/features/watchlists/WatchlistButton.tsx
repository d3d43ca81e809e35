// The Watchlist button of cards, the hero and title pages, and the picker
// it opens when the person keeps two or more watchlists.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useId, useState, useSyncExternalStore } from "react";
import { saveFailureText } from "../../shared/api/errors";
import { movieQuery, showQuery } from "../../shared/api/queries";
import { Dialog } from "../../shared/components/Dialog";
import { titleWatchlistsQuery, watchlistsQuery, type TitleDetails } from "./api";
import { changesFor } from "./changes";
import { known, readMembership, targetOf, type CacheEntry, type Target } from "./membership";
import { NameField } from "./NameField";
import { cleanName, nameProblem } from "./names";
import { buttonText, titlesText } from "./texts";
import "./watchlists.css";

// The watchlists a title shows on now (pending removals taken out), and
// whether it shows as saved at all.
export function useShownMembership(t: Target | undefined): { ids: number[]; saved: boolean } {
  const qc = useQueryClient();
  const changes = changesFor(qc);
  const snapshot = useSyncExternalStore(
    (tell) => {
      const a = qc.getQueryCache().subscribe(tell);
      const b = changes.pending.subscribe(tell);
      return () => {
        a();
        b();
      };
    },
    () => {
      if (!t) return "0|";
      const lists = qc.getQueryData(watchlistsQuery.queryKey)?.items ?? [];
      const only = lists.length === 0 ? 0 : lists.length === 1 ? lists[0]!.id : undefined;
      const m = known(readMembership(qc.getQueriesData({}) as CacheEntry[], t), only);
      const ids = changes.pending.shown(t, m.ids ?? []);
      const saved = m.ids ? ids.length > 0 : m.saved && !changes.pending.has(t, "*");
      return `${saved ? 1 : 0}|${ids.join(",")}`;
    },
  );
  const [saved, ids] = snapshot.split("|");
  return { saved: saved === "1", ids: ids ? ids.split(",").map(Number) : [] };
}

export function WatchlistButton({ target, details, compact }: { target: Target; details?: TitleDetails; compact?: boolean }) {
  const qc = useQueryClient();
  const lists = useQuery(watchlistsQuery).data?.items ?? [];
  const { ids, saved } = useShownMembership(target);
  const [picking, setPicking] = useState<Element | null>(null);
  const text = buttonText(lists, ids, saved);
  const press = (opener: Element) => {
    const changes = changesFor(qc);
    if (text.picker) return setPicking(opener);
    if (saved) return void changes.remove(target, "*", lists.find((w) => w.id === ids[0])?.name ?? lists[0]?.name ?? "Watchlist");
    void changes.save(target, details, () => setPicking(opener));
  };
  return (
    <>
      {compact ? (
        <button
          type="button"
          className={"watchlist-button compact" + (saved ? " saved" : "")}
          aria-label={text.label}
          aria-pressed={saved}
          title={text.caption}
          onClick={(e) => press(e.currentTarget)}
        >
          {saved ? "✓" : "+"}
        </button>
      ) : (
        <span className="watchlist-button-wrap">
          <button type="button" className={"watchlist-button" + (saved ? " saved" : "")} aria-pressed={saved} onClick={(e) => press(e.currentTarget)}>
            {text.label}
          </button>
          <span className="hint">{text.caption}</span>
        </span>
      )}
      {picking && <WatchlistPicker target={target} details={details} opener={picking} onClose={() => setPicking(null)} />}
    </>
  );
}

// Each watchlist with a tick box and its count, a new one made on the spot,
// and "Done". Ticking saves at once; unticking is a removal with its notice.
function WatchlistPicker({ target, details, opener, onClose }: { target: Target; details?: TitleDetails; opener: Element; onClose: () => void }) {
  const qc = useQueryClient();
  const changes = changesFor(qc);
  const id = useId();
  const listing = useQuery(titleWatchlistsQuery(target));
  const summary = useQuery(watchlistsQuery).data;
  const { ids } = useShownMembership(target);
  const items = listing.data?.items ?? summary?.items ?? [];
  const max = listing.data?.max ?? summary?.max ?? 25;
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const full = items.length >= max;

  const create = async () => {
    const why = nameProblem(name, items.map((w) => w.name), { count: items.length, max });
    setProblem(why);
    if (why) return;
    setBusy(true);
    try {
      await changes.createAndSave(target, cleanName(name), details);
      setNaming(false);
      setName("");
    } catch (e) {
      setProblem(saveFailureText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog labelledBy={id} onClose={onClose} opener={opener} className="sheet">
      <h2 id={id}>Save to watchlist</h2>
      {details?.title && <p className="hint">{details.title}</p>}
      {listing.isPending && !summary ? (
        <p className="hint">Loading…</p>
      ) : (
        <ul className="picker-list">
          {items.map((w) => (
            <li key={w.id}>
              <label>
                <input
                  type="checkbox"
                  checked={ids.includes(w.id)}
                  onChange={(e) => (e.target.checked ? void changes.saveTo(target, w, details) : void changes.remove(target, w.id, w.name))}
                />
                <span className="picker-name">{w.name}</span>
                <span className="hint">{titlesText(w.titles)}</span>
              </label>
            </li>
          ))}
        </ul>
      )}
      {naming ? (
        <div className="picker-new">
          <NameField
            value={name}
            problem={problem}
            onChange={(v) => (setName(v), setProblem(""))}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void create();
              }
            }}
          />
          <div className="actions">
            <button type="button" className="primary" disabled={busy || cleanName(name) === ""} onClick={() => void create()}>
              Create
            </button>
            <button
              type="button"
              onClick={() => {
                setNaming(false);
                setName("");
                setProblem("");
              }}
            >
              Cancel
            </button>
          </div>
        </div>
      ) : full ? (
        <p className="hint">You have {max} watchlists, the most you can make.</p>
      ) : (
        <button type="button" className="quiet" onClick={() => setNaming(true)}>
          New watchlist…
        </button>
      )}
      <div className="actions">
        <button type="button" className="primary" onClick={onClose}>
          Done
        </button>
      </div>
    </Dialog>
  );
}

// The button for a library film or series known only by its id (the hero):
// its TMDB id comes from the title's own read.
export function LibraryTitleWatchlist({ movieId, showId }: { movieId?: number; showId?: number }) {
  const movie = useQuery({ ...movieQuery(movieId ?? 0), enabled: !!movieId });
  const show = useQuery({ ...showQuery(showId ?? 0), enabled: !movieId && !!showId });
  const t = movieId ? movie.data : show.data;
  const target = t && targetOf({ mediaType: movieId ? "movie" : "tv", tmdbId: t.tmdbId });
  if (!t || !target) return null;
  return <WatchlistButton target={target} details={{ title: t.title, year: t.year || undefined, posterPath: t.posterPath || undefined }} />;
}
