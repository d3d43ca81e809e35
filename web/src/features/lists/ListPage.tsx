// `/lists/$listId`: one list's header, its state and source, and its titles.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { ApiError } from "../../shared/api/client";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText, saveFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import type { MediaList } from "../../shared/api/types";
import { Dialog } from "../../shared/components/Dialog";
import { count, number, timeAgo } from "../../shared/format";
import { useAuth } from "../auth";
import { librariesQuery } from "../libraries";
import { WatchlistPage } from "../watchlists";
import { Entries } from "./Entries";
import { EntryCard } from "./Entry";
import { chartTexts, ownerWord, retryText, stateLine } from "./logic";
import { afterListChange, listQuery } from "./queries";
import "./lists.css";

export type ListSearch = { type?: string; sort?: string };

export function ListPage({ listId, search }: { listId: number; search: ListSearch }) {
  const list = useQuery({ ...listQuery(listId), retry: (n, e) => !(e instanceof ApiError && (e.status === 404 || e.status === 403)) && n < 1 });
  if (list.isPending) return <main className="page">Loading…</main>;
  if (list.isError && !list.data) {
    const gone = list.error instanceof ApiError && (list.error.status === 404 || list.error.status === 403);
    return (
      <main className="page">
        <p className={gone ? "" : "error"} role={gone ? undefined : "alert"}>
          {gone ? "This list was deleted, or isn’t yours to see." : readFailureText(list.error, "Couldn’t load this list. Try again.")}
        </p>
        <Link to="/">Back to Home</Link>
      </main>
    );
  }
  if (list.data.source.kind === "watchlist") return <WatchlistPage listId={listId} type={search.type} sort={search.sort} Entry={EntryCard} />;
  return (
    <main className="page list-page">
      <Header list={list.data} />
      {list.data.error && <Failing list={list.data} />}
      <Entries list={list.data} search={search} />
    </main>
  );
}

function SourceLine({ list }: { list: MediaList }) {
  const libs = useQuery(librariesQuery);
  const s = list.source;
  let text: string;
  if (s.kind === "tmdb") text = "From TMDB" + (s.chart && chartTexts[s.chart] && s.chart !== "discover" && s.chart !== "list" && s.chart !== "collection" ? ` · ${chartTexts[s.chart]![0]}` : "");
  else if (s.kind === "mdblist") text = "From MDBList";
  else if (s.kind === "library") {
    const lib = libs.data?.find((l) => l.id === s.libraryId);
    text = "From your library" + (lib ? ` · ${lib.name}` : "");
  } else if (s.kind === "import") text = "Imported";
  else text = list.sourceName ? `From ${list.sourceName}` : "";
  if (!text) return null;
  const url = list.sourceUrl && /^https?:\/\//i.test(list.sourceUrl) ? list.sourceUrl : undefined;
  return url ? (
    <a href={url} target="_blank" rel="noreferrer noopener">
      {text}
    </a>
  ) : (
    <span>{text}</span>
  );
}

function Header({ list }: { list: MediaList }) {
  const qc = useQueryClient();
  const [deleting, setDeleting] = useState(false);
  const refresh = useMutation({
    mutationFn: () => unwrap(api.POST("/api/lists/{id}/refresh", { params: { path: { id: list.id } } })),
    onSuccess: (reply) => {
      qc.setQueryData(keys.list(list.id), reply);
      void qc.invalidateQueries({ queryKey: keys.listEntries(list.id) });
    },
  });
  const fetched = list.source.kind === "tmdb" || list.source.kind === "mdblist";
  const counts = list.source.kind === "library" ? count(list.entries, "title") : `${number(list.inLibrary)} of ${number(list.entries)} in your library`;
  const refreshError =
    refresh.error instanceof ApiError && refresh.error.status === 409 ? "It’s being fetched already." : refresh.isError ? saveFailureText(refresh.error) : "";
  return (
    <header className="list-head">
      <p className="eyebrow">{ownerWord(list.owner)}</p>
      <h1>{list.name}</h1>
      <p className="hint">
        <SourceLine list={list} /> · <span>{stateLine(list)}</span> · <span>{counts}</span>
      </p>
      {(list.notFound ?? 0) > 0 && (
        <p className="hint">{list.notFound === 1 ? "1 title wasn’t found on TMDB" : `${number(list.notFound!)} titles weren’t found on TMDB`}</p>
      )}
      {list.canEdit && (
        <div className="actions">
          {fetched && !list.fetching && (
            <button type="button" onClick={() => refresh.mutate()} disabled={refresh.isPending}>
              {refresh.isPending ? "Refreshing…" : "Refresh"}
            </button>
          )}
          <Link to="/lists/$listId/edit" params={{ listId: String(list.id) }} className="button">
            Edit
          </Link>
          <button type="button" className="quiet" onClick={() => setDeleting(true)}>
            Delete list…
          </button>
        </div>
      )}
      {refreshError && (
        <p className="error" role="alert">
          {refreshError}
        </p>
      )}
      {deleting && <DeleteList list={list} close={() => setDeleting(false)} />}
    </header>
  );
}

function DeleteList({ list, close }: { list: MediaList; close: () => void }) {
  const qc = useQueryClient();
  const navigate = useNavigate();
  const del = useMutation({
    mutationFn: () => unwrap(api.DELETE("/api/lists/{id}", { params: { path: { id: list.id } } })),
    onSuccess: () => {
      qc.removeQueries({ queryKey: keys.list(list.id) });
      for (const key of afterListChange) void qc.invalidateQueries({ queryKey: key });
      void navigate({ to: "/" });
    },
  });
  return (
    <Dialog labelledBy="delete-list-title" onClose={close} locked={del.isPending}>
      <h2 id="delete-list-title">Delete {list.name}?</h2>
      <p>
        {list.owner === "everyone"
          ? "Its row goes from Home and every other screen, for everyone in the household. This can’t be undone."
          : "Its row goes from Home and every other screen. This can’t be undone."}
      </p>
      {del.isError && (
        <p className="error" role="alert">
          {saveFailureText(del.error)}
        </p>
      )}
      <div className="actions">
        <button type="button" onClick={close} disabled={del.isPending}>
          Cancel
        </button>
        <button type="button" className="danger" onClick={() => del.mutate()} disabled={del.isPending}>
          Delete list
        </button>
      </div>
    </Dialog>
  );
}

// The block of a list whose source failed: why, since when, and when it
// tries again.
function Failing({ list }: { list: MediaList }) {
  const auth = useAuth();
  const admin = !!auth.user?.isAdmin;
  const mdb = list.source.kind === "mdblist";
  return (
    <section className="notice failing" role="status">
      <p>
        <strong>Couldn’t refresh: {list.error}</strong>
        {list.fetchedAt && ` · last worked ${timeAgo(list.fetchedAt)}`}
      </p>
      <p>{list.fetchedAt ? "These are the titles from the last refresh that worked." : "It hasn’t worked yet."}</p>
      {(mdb || list.source.kind === "tmdb") && (
        <p className="hint">
          {mdb ? "The household’s MDBList key is in " : "The TMDB key is in "}
          {admin ? (
            <Link to={mdb ? "/settings/lists" : "/settings/general"}>{mdb ? "Settings › Lists" : "Settings › General"}</Link>
          ) : mdb ? (
            "Settings › Lists"
          ) : (
            "Settings › General"
          )}
          .
        </p>
      )}
      {list.nextFetchAt && <p className="hint">{retryText(list.nextFetchAt)}</p>}
    </section>
  );
}
