// "My lists": the person's watchlists in the order they were made, each a
// card that opens its page, and a new one made here.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useId, useState } from "react";
import { readFailureText, saveFailureText } from "../../shared/api/errors";
import { Picture, imageSizes } from "../../shared/cards";
import { Dialog } from "../../shared/components/Dialog";
import { createWatchlist, watchlistsKey, watchlistsQuery } from "./api";
import { NameField } from "./NameField";
import { cleanName, nameProblem } from "./names";
import { titlesText } from "./texts";
import "./watchlists.css";

export function Watchlists() {
  const lists = useQuery(watchlistsQuery);
  const [making, setMaking] = useState<Element | null>(null);
  const items = lists.data?.items ?? [];
  return (
    <main className="page watchlists">
      <p className="eyebrow">My lists</p>
      <h1>Watchlists</h1>
      <div className="actions">
        <button type="button" onClick={(e) => setMaking(e.currentTarget)} disabled={!lists.data}>
          New watchlist
        </button>
      </div>
      <p className="hint">Your watchlists, in the order you made them</p>
      {lists.isPending ? (
        <p className="hint">Loading…</p>
      ) : lists.isError && !lists.data ? (
        <p className="error" role="alert">
          {readFailureText(lists.error, "Couldn’t load your watchlists. Try again.")}
        </p>
      ) : items.length === 0 ? (
        <div className="empty">
          <h2>No watchlists yet</h2>
          <p className="hint">Save a movie or show to watch later. Press Watchlist on its page.</p>
        </div>
      ) : (
        <ul className="watchlist-cards">
          {items.map((w) => (
            <li key={w.id}>
              <Link to="/lists/$listId" params={{ listId: String(w.id) }} className="watchlist-card">
                {w.posters.length > 0 && (
                  <span className="posters" aria-hidden="true">
                    {w.posters.map((p) => (
                      <Picture key={p} path={p} size={imageSizes.small} shape="poster" />
                    ))}
                  </span>
                )}
                <strong>{w.name}</strong>
                <span className="hint">{titlesText(w.titles)}</span>
                {!w.removeWatched && <span className="hint">Keeps watched titles</span>}
              </Link>
            </li>
          ))}
        </ul>
      )}
      {making && lists.data && (
        <NewWatchlist names={items.map((w) => w.name)} max={lists.data.max} opener={making} onClose={() => setMaking(null)} />
      )}
    </main>
  );
}

function NewWatchlist({ names, max, opener, onClose }: { names: string[]; max: number; opener: Element; onClose: () => void }) {
  const qc = useQueryClient();
  const id = useId();
  const [name, setName] = useState("");
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const full = names.length >= max;
  const submit = async () => {
    const why = nameProblem(name, names, { count: names.length, max });
    setProblem(why);
    if (why) return;
    setBusy(true);
    try {
      await createWatchlist(cleanName(name));
      await qc.invalidateQueries({ queryKey: watchlistsKey });
      void qc.invalidateQueries({ queryKey: ["home"] });
      void qc.invalidateQueries({ queryKey: ["rows"] });
      onClose();
    } catch (e) {
      setProblem(saveFailureText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      labelledBy={id}
      onClose={onClose}
      opener={opener}
      locked={busy}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h2 id={id}>New watchlist</h2>
      {full ? (
        <p className="hint">You have {max} watchlists, the most you can make.</p>
      ) : (
        <NameField value={name} problem={problem} onChange={(v) => (setName(v), setProblem(""))} />
      )}
      <div className="actions">
        <button type="button" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        {!full && (
          <button type="submit" className="primary" disabled={busy || cleanName(name) === ""}>
            Create
          </button>
        )}
      </div>
    </Dialog>
  );
}
