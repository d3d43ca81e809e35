// A watchlist's own page: its name and counts, the remove-watched switch,
// rename and delete, and its titles 250 to a page by sort and type, each
// one removable with the same delayed removal as the button.
import { keepPreviousData, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useId, useState, useSyncExternalStore, type ComponentType, type ReactNode } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import type { MediaListEntry } from "../../shared/api/types";
import { Dialog } from "../../shared/components/Dialog";
import { deleteWatchlist, updateWatchlist, watchlistsKey, watchlistsQuery, type Watchlist } from "./api";
import { changesFor } from "./changes";
import { targetOf } from "./membership";
import { NameField } from "./NameField";
import { cleanName, nameProblem } from "./names";
import { PAGE_SIZE, SORTS, TYPES, countLine, deleteText, emptyText, pagerText, type EntrySort, type EntryType } from "./texts";
import "./watchlists.css";

// How the list page draws one title, with this page's control on it.
export type EntryView = ComponentType<{ entry: MediaListEntry; action?: ReactNode }>;
type Query = { offset: number; limit: number; sort: EntrySort; mediaType?: "movie" | "tv" };

const readEntries = (id: number, query: Query) => unwrap(api.GET("/api/lists/{id}/entries", { params: { path: { id }, query } }));

// What changed a watchlist refreshes: the watchlists, its own list and the
// rows that show it.
function useRefresh(listId: number) {
  const qc = useQueryClient();
  return () =>
    Promise.all([
      qc.invalidateQueries({ queryKey: watchlistsKey }),
      qc.invalidateQueries({ queryKey: keys.list(listId) }),
      qc.invalidateQueries({ queryKey: keys.home }),
      qc.invalidateQueries({ queryKey: ["rows"] }),
    ]);
}

export function WatchlistPage({ listId, type, sort, Entry }: { listId: number; type?: string; sort?: string; Entry: EntryView }) {
  const lists = useQuery(watchlistsQuery);
  const w = lists.data?.items.find((x) => x.id === listId);
  if (lists.isPending) return <main className="page">Loading…</main>;
  if (!w)
    return (
      <main className="page">
        <p>This list was deleted, or isn’t yours to see.</p>
        <Link to="/">Back to Home</Link>
      </main>
    );
  return (
    <Page
      key={listId}
      list={w}
      others={(lists.data?.items ?? []).filter((x) => x.id !== listId).map((x) => x.name)}
      type={TYPES.find((t) => t.value === type)?.value ?? "all"}
      sort={SORTS.find((s) => s.value === sort)?.value ?? "added"}
      Entry={Entry}
    />
  );
}

function Page(props: { list: Watchlist; others: string[]; type: EntryType; sort: EntrySort; Entry: EntryView }) {
  const { list, others, Entry, sort, type } = props;
  const navigate = useNavigate();
  const [offset, setOffset] = useState(0);
  // The sort and type live in the page's address; a change goes back to
  // the first page.
  const choose = (next: { sort?: EntrySort; type?: EntryType }) => {
    setOffset(0);
    const s = next.sort ?? sort;
    const t = next.type ?? type;
    void navigate({
      to: "/lists/$listId",
      params: { listId: String(list.id) },
      search: { sort: s === "added" ? undefined : s, type: t === "all" ? undefined : t },
      replace: true,
    });
  };
  const [dialog, setDialog] = useState<{ kind: "rename" | "delete"; opener: Element } | null>(null);
  const query: Query = { offset, limit: PAGE_SIZE, sort, mediaType: type === "all" ? undefined : type };
  const entries = useQuery({
    queryKey: keys.listEntries(list.id, query),
    queryFn: () => readEntries(list.id, query),
    placeholderData: keepPreviousData,
  });
  const total = entries.data?.total ?? 0;
  const pager = pagerText(offset, total);
  const sortHint = SORTS.find((s) => s.value === sort)?.hint;
  const empty = emptyText(type);

  return (
    <main className="page watchlist-page">
      <Link to="/watchlists">‹ My lists</Link>
      <h1>{list.name}</h1>
      <p className="hint">{countLine(list.titles, list.inLibrary)}</p>
      <RemoveWatchedSwitch list={list} />
      <div className="actions">
        <button type="button" onClick={(e) => setDialog({ kind: "rename", opener: e.currentTarget })}>
          Rename
        </button>
        <button type="button" onClick={(e) => setDialog({ kind: "delete", opener: e.currentTarget })}>
          Delete
        </button>
      </div>
      <div className="watchlist-tools">
        <label>
          Sort{" "}
          <select
            value={sort}
            onChange={(e) => {
              choose({ sort: e.target.value as EntrySort });
            }}
          >
            {SORTS.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </label>
        {sortHint && <span className="hint">{sortHint}</span>}
        <div role="group" aria-label="Type" className="actions">
          {TYPES.map((t) => (
            <button
              key={t.value}
              type="button"
              aria-pressed={type === t.value}
              onClick={() => {
                choose({ type: t.value });
              }}
            >
              {t.label}
            </button>
          ))}
        </div>
      </div>
      {entries.isPending ? (
        <p className="hint">Loading…</p>
      ) : entries.isError && !entries.data ? (
        <p className="error" role="alert">
          {readFailureText(entries.error, "Couldn’t load this watchlist. Try again.")}
        </p>
      ) : total === 0 ? (
        <div className="empty">
          <h2>{empty.title}</h2>
          {empty.text && <p className="hint">{empty.text}</p>}
        </div>
      ) : (
        <ul className="watchlist-entries">
          {(entries.data?.items ?? []).map((e) => (
            <EntryTile key={`${e.mediaType}-${e.tmdbId ?? e.rank}`} entry={e} list={list} Entry={Entry} />
          ))}
        </ul>
      )}
      {pager && (
        <nav className="pager" aria-label="Pages">
          <button type="button" disabled={!pager.previous} onClick={() => setOffset(Math.max(0, offset - PAGE_SIZE))}>
            ‹ Previous
          </button>
          <span>{pager.text}</span>
          <button type="button" disabled={!pager.next} onClick={() => setOffset(offset + PAGE_SIZE)}>
            Next ›
          </button>
        </nav>
      )}
      {dialog?.kind === "rename" && <RenameDialog list={list} others={others} opener={dialog.opener} onClose={() => setDialog(null)} />}
      {dialog?.kind === "delete" && <DeleteDialog list={list} opener={dialog.opener} onClose={() => setDialog(null)} />}
    </main>
  );
}

// One title of the watchlist; while its removal waits for its notice it is
// gone from the page.
function EntryTile({ entry, list, Entry }: { entry: MediaListEntry; list: Watchlist; Entry: EntryView }) {
  const qc = useQueryClient();
  const changes = changesFor(qc);
  useSyncExternalStore(changes.pending.subscribe, () => changes.pending.version);
  const target = targetOf(entry);
  if (target && (changes.pending.has(target, list.id) || changes.pending.has(target, "*"))) return null;
  return (
    <li>
      <Entry
        entry={entry}
        action={
          target && (
            <button
              type="button"
              className="entry-remove"
              aria-label={`Remove ${entry.title} from ${list.name}`}
              title={`Remove from ${list.name}`}
              onClick={() => void changes.remove(target, list.id, list.name)}
            >
              ✕
            </button>
          )
        }
      />
    </li>
  );
}

function RemoveWatchedSwitch({ list }: { list: Watchlist }) {
  const refresh = useRefresh(list.id);
  const id = useId();
  const change = useMutation({
    mutationFn: (on: boolean) => updateWatchlist(list.id, { removeWatched: on }),
    onSuccess: () => refresh(),
  });
  const on = change.isPending ? !!change.variables : list.removeWatched;
  return (
    <div className="switch-row">
      <button
        type="button"
        role="switch"
        className="switch"
        aria-checked={on}
        aria-labelledby={id}
        aria-describedby={id + "-what"}
        disabled={change.isPending}
        onClick={() => change.mutate(!on)}
      />
      <div>
        <span id={id}>Remove titles once watched</span>
        <p className="hint" id={id + "-what"}>
          A movie leaves when you finish it. A show leaves when you’ve watched every episode in your library.
        </p>
        {change.isError && (
          <p className="error" role="alert">
            Couldn’t change it. Try again.
          </p>
        )}
      </div>
    </div>
  );
}

function RenameDialog({ list, others, opener, onClose }: { list: Watchlist; others: string[]; opener: Element; onClose: () => void }) {
  const refresh = useRefresh(list.id);
  const id = useId();
  const [name, setName] = useState(list.name);
  const [problem, setProblem] = useState("");
  const save = useMutation({
    mutationFn: (n: string) => updateWatchlist(list.id, { name: n }),
    onSuccess: async () => {
      await refresh();
      onClose();
    },
    onError: () => setProblem("Couldn’t save the name."),
  });
  return (
    <Dialog
      labelledBy={id}
      onClose={onClose}
      opener={opener}
      locked={save.isPending}
      onSubmit={(e) => {
        e.preventDefault();
        const why = nameProblem(name, others);
        setProblem(why);
        if (!why) save.mutate(cleanName(name));
      }}
    >
      <h2 id={id}>Rename watchlist</h2>
      <NameField value={name} problem={problem} onChange={(v) => (setName(v), setProblem(""))} />
      <div className="actions">
        <button type="button" onClick={onClose} disabled={save.isPending}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={save.isPending || cleanName(name) === ""}>
          Save
        </button>
      </div>
    </Dialog>
  );
}

function DeleteDialog({ list, opener, onClose }: { list: Watchlist; opener: Element; onClose: () => void }) {
  const refresh = useRefresh(list.id);
  const navigate = useNavigate();
  const id = useId();
  const remove = useMutation({
    mutationFn: () => deleteWatchlist(list.id),
    onSuccess: async () => {
      await navigate({ to: "/watchlists" });
      void refresh();
    },
  });
  return (
    <Dialog labelledBy={id} onClose={onClose} opener={opener} locked={remove.isPending}>
      <h2 id={id}>Delete {list.name}?</h2>
      <p>{deleteText(list.inLibrary)}</p>
      {remove.isError && (
        <p className="error" role="alert">
          Couldn’t delete it. Try again.
        </p>
      )}
      <div className="actions">
        <button type="button" onClick={onClose} disabled={remove.isPending}>
          Cancel
        </button>
        <button type="button" className="danger" disabled={remove.isPending} onClick={() => remove.mutate()}>
          Delete
        </button>
      </div>
    </Dialog>
  );
}
