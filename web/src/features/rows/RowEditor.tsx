// The editor of a screen's rows: move, hide and add them, for the person
// (`/api/me/rows`) or for the household's default (`/api/rows/defaults`).
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText, saveFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import { listSourcesQuery, listsQuery } from "../../shared/api/queries";
import type { Library, MediaList, RowLayout, RowLayoutEntry } from "../../shared/api/types";
import { count, number } from "../../shared/format";
import { useAuth } from "../auth";
import { leave, take } from "../../shared/handoff";
import "./editor.css";
import { capMarks, capSummary, dropIndex, mergeRows, moveAmong, positionText, possessive, type Placement } from "./editor";

export type EditorScope = "me" | "default";

const layoutPath = (scope: EditorScope) => (scope === "me" ? "/api/me/rows/{screen}" : "/api/rows/defaults/{screen}") as "/api/me/rows/{screen}";

export const rowLayoutQuery = (scope: EditorScope, screen: string) => ({
  queryKey: keys.rowLayout(scope, screen),
  queryFn: () => unwrap(api.GET(layoutPath(scope), { params: { path: { screen } } })),
});

const placements = (rows: readonly RowLayoutEntry[]): Placement[] => rows.map((r) => ({ id: r.id, hidden: r.hidden }));

export function screenNameOf(screen: string, libraries: readonly Pick<Library, "id" | "name">[]): string {
  if (screen === "home") return "Home";
  const id = Number(screen.replace(/^library-/, ""));
  return libraries.find((l) => l.id === id)?.name || "this library";
}

// What a row says about itself in the list and under "Add a row".
function describe(row: RowLayoutEntry, list: MediaList | undefined, screen: string, libraries: readonly Library[], inAdd: boolean): string {
  if (row.kind !== "list") {
    if (row.style === "live") return inAdd ? "Built-in · drawn in the TV and phone apps" : "Built-in · drawn in the TV and phone apps, not on the web yet";
    return inAdd && row.hidden ? "Built-in · hidden by you" : "Built-in";
  }
  if (!list) return row.owner === "everyone" ? "For everyone" : row.owner === "me" ? "Your list" : "List";
  if (list.source.kind === "watchlist") {
    const n = list.entries;
    return "Watchlist · " + (n === 0 ? "No titles yet" : `${count(n, "title")} · ${number(list.inLibrary)} in your library`);
  }
  const parts = [list.owner === "everyone" ? "For everyone" : list.owner === "me" ? "Your list" : "List"];
  if (list.screen && list.screen !== screen) parts.push("made on " + screenNameOf(list.screen, libraries));
  parts.push(list.source.kind === "library" ? count(list.inLibrary, "title") : `${number(list.inLibrary)} of ${number(list.entries)} in your library`);
  if (list.sourceName) parts.push("From " + list.sourceName);
  return parts.join(" · ");
}

export function RowEditor({
  screen,
  scope = "me",
  libraries,
  addOpen,
  setAddOpen,
  close,
}: {
  screen: string;
  scope?: EditorScope;
  libraries: readonly Library[];
  addOpen: boolean;
  setAddOpen: (open: boolean) => void;
  close: () => void;
}) {
  const qc = useQueryClient();
  const navigate = useNavigate();
  const handoffKey = `${scope}:${screen}`;
  const layout = useQuery(rowLayoutQuery(scope, screen));
  const lists = useQuery(listsQuery);
  const saved = useRef<Placement[] | undefined>(undefined);
  const tookHandoff = useRef(false);
  if (!tookHandoff.current) {
    tookHandoff.current = true;
    saved.current = take<Placement[]>(handoffKey);
  }
  const [order, setOrder] = useState<RowLayoutEntry[] | undefined>(undefined);
  const [added, setAdded] = useState<Set<string>>(new Set());
  const [resetFrom, setResetFrom] = useState<Placement[] | undefined>(undefined);
  const [announce, setAnnounce] = useState("");
  const [focusMove, setFocusMove] = useState<{ id: string; dir: "up" | "down" } | undefined>(undefined);
  const [drag, setDrag] = useState<{ id: string; before: RowLayoutEntry[] } | undefined>(undefined);
  const listRef = useRef<HTMLOListElement>(null);
  const name = screenNameOf(screen, libraries);

  // The working order starts once the layout is read afresh: the order left
  // by an earlier visit (before "Make a list") merged with the current rows.
  useEffect(() => {
    if (order || !layout.data || layout.isFetching) return;
    setOrder(saved.current ? mergeRows(saved.current, layout.data.rows) : layout.data.rows);
  }, [layout.data, layout.isFetching, order]);

  const takeReply = (reply: RowLayout) => {
    qc.setQueryData(keys.rowLayout(scope, screen), reply);
    void qc.invalidateQueries({ queryKey: keys.home });
    void qc.invalidateQueries({ queryKey: ["rows"] });
    if (scope === "default") void qc.invalidateQueries({ queryKey: keys.rowLayout("me", screen) });
  };

  const save = useMutation({
    mutationFn: (rows: Placement[]) => unwrap(api.PUT(layoutPath(scope), { params: { path: { screen } }, body: { rows } })),
    onSuccess: (reply) => {
      takeReply(reply);
      close();
    },
  });
  const reset = useMutation({
    mutationFn: () => unwrap(api.DELETE(layoutPath(scope), { params: { path: { screen } } })),
    onSuccess: (reply) => {
      if (order && layout.data?.customized) setResetFrom(placements(order));
      takeReply(reply);
      setOrder(reply.rows);
      setAdded(new Set());
    },
  });
  const restore = useMutation({
    mutationFn: (rows: Placement[]) => unwrap(api.PUT(layoutPath(scope), { params: { path: { screen } }, body: { rows } })),
    onSuccess: (reply) => {
      takeReply(reply);
      close();
    },
  });

  // Keyboard moves keep focus on the button that moved the row.
  useEffect(() => {
    if (!focusMove) return;
    listRef.current?.querySelector<HTMLElement>(`[data-row="${CSS.escape(focusMove.id)}"] [data-move="${focusMove.dir}"]`)?.focus();
    setFocusMove(undefined);
  }, [focusMove]);

  // Escape puts a dragged row back where it was.
  useEffect(() => {
    if (!drag) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      setOrder(drag.before);
      setDrag(undefined);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drag]);

  if (layout.isError && !layout.data)
    return (
      <section className="row-editor" aria-labelledby="row-editor-title">
        <h1 id="row-editor-title">Edit {possessive(name)} rows</h1>
        <p className="error" role="alert">
          Couldn’t load the rows: {readFailureText(layout.error)}
        </p>
        <button type="button" onClick={() => void layout.refetch()}>
          Try again
        </button>{" "}
        <button type="button" className="quiet" onClick={close}>
          Cancel
        </button>
      </section>
    );
  if (!order) return <p className="page">Loading…</p>;

  const listsById = new Map((lists.data?.items ?? []).map((l) => [l.id, l]));
  const listOf = (r: RowLayoutEntry) => (r.listId !== undefined ? listsById.get(r.listId) : undefined);
  // In the list: every row but the fixed one at the top, and lists made on
  // other screens that were never placed here (those are under "Add a row").
  const onView = order.filter((r) => {
    if (r.kind === "builtin" && r.id === "continue") return false;
    if (r.kind === "list" && r.hidden && !added.has(r.id)) {
      const l = listOf(r);
      if (l && l.screen !== screen && l.source.kind !== "watchlist") return false;
    }
    return true;
  });
  const viewIds = onView.map((r) => r.id);
  const allMarks = capMarks(order);
  const marks = new Map(order.map((r, i) => [r.id, allMarks[i]]));
  const firstOver = onView.findIndex((r) => marks.get(r.id) === "over");
  const summary = capSummary(onView, order);
  const busy = save.isPending || reset.isPending || restore.isPending;

  const move = (from: number, to: number, dir?: "up" | "down") => {
    if (to < 0 || to >= onView.length) return;
    const row = onView[from]!;
    setOrder(moveAmong(order, viewIds, from, to));
    setAnnounce(positionText(row.title, to, onView.length));
    if (dir) setFocusMove({ id: row.id, dir });
  };
  const setHidden = (id: string, hidden: boolean) => setOrder(order.map((r) => (r.id === id ? { ...r, hidden } : r)));
  const addRow = (id: string) => {
    const row = order.find((r) => r.id === id);
    if (!row) return;
    setOrder([{ ...row, hidden: false }, ...order.filter((r) => r.id !== id)]);
    setAdded(new Set(added).add(id));
  };

  const startDrag = (e: ReactPointerEvent<HTMLElement>, id: string) => {
    if (e.button !== 0 || busy) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    setDrag({ id, before: order });
  };
  const dragMove = (e: ReactPointerEvent<HTMLElement>) => {
    if (!drag || !listRef.current) return;
    const items = [...listRef.current.querySelectorAll<HTMLElement>("[data-row]")];
    const mids = items.map((el) => {
      const b = el.getBoundingClientRect();
      return b.top + b.height / 2;
    });
    const from = viewIds.indexOf(drag.id);
    const to = dropIndex(mids, from, e.clientY);
    if (to !== from) setOrder(moveAmong(order, viewIds, from, to));
  };
  const endDrag = () => {
    if (!drag) return;
    const at = viewIds.indexOf(drag.id);
    const row = onView[at];
    if (row) setAnnounce(positionText(row.title, at, onView.length));
    setDrag(undefined);
  };

  const makeList = () => {
    leave(handoffKey, placements(order));
    void navigate({ to: "/lists/new", search: { screen, back: scope === "default" ? "settings" : undefined } });
  };

  const touch = typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
  const home = screen === "home";
  const lib = libraries.find((l) => `library-${l.id}` === screen);
  const admin = scope === "default";

  const addGroups = addOpen && (
    <AddRows
      order={order}
      added={added}
      describe={(r) => describe(r, listOf(r), screen, libraries, true)}
      add={addRow}
      makeList={makeList}
    />
  );

  return (
    <section className="row-editor" aria-labelledby="row-editor-title">
      <h1 id="row-editor-title">
        Edit {possessive(name)} rows{admin && <span className="hint"> · household default</span>}
      </h1>
      <p className="hint">
        {touch ? "Hold a row’s handle and drag, or move it with the arrows." : "Drag a row by its handle, or move it with the arrows."}
        {" Hidden rows stay here, greyed, until you show them."}
        {!admin && " Your order follows you to every device."}
      </p>
      <div className="actions">
        <button type="button" onClick={() => reset.mutate()} disabled={busy}>
          Reset to default
        </button>
        <button type="button" className="quiet" disabled={busy} onClick={() => (resetFrom ? restore.mutate(resetFrom) : close())}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => save.mutate(placements(order))}>
          {save.isPending ? "Saving…" : "Done"}
        </button>
        <button type="button" aria-expanded={addOpen} onClick={() => setAddOpen(!addOpen)}>
          Add a row
        </button>
      </div>
      {resetFrom && !admin && <p className="notice">Back to the household’s default rows. Done saves it; Cancel keeps your own order.</p>}
      {(save.isError || reset.isError || restore.isError) && (
        <p className="error" role="alert">
          {saveFailureText(save.error ?? reset.error ?? restore.error)} Your changes are still here.
        </p>
      )}
      {addGroups}
      {home && <p className="hint fixed-row">Continue watching, or the newest episode or film when nothing is in progress, always at the top</p>}
      <ol className="editor-rows" ref={listRef} aria-label={`${name} rows`}>
        {onView.map((r, i) => {
          const mark = marks.get(r.id);
          return (
            <li
              key={r.id}
              data-row={r.id}
              className={[r.hidden ? "hidden-row" : "", drag?.id === r.id ? "dragging" : "", mark === "over" ? "over" : ""].join(" ")}
            >
              {i === firstOver && (
                <p className="cap-line" role="note">
                  {name} draws 30 rows. Rows below this line aren’t shown.
                </p>
              )}
              <span
                className="handle"
                role="button"
                tabIndex={0}
                aria-label={positionText(r.title, i, onView.length)}
                onPointerDown={(e) => startDrag(e, r.id)}
                onPointerMove={dragMove}
                onPointerUp={endDrag}
                onPointerCancel={endDrag}
                onKeyDown={(e) => {
                  if (e.key === "ArrowUp") {
                    e.preventDefault();
                    move(i, i - 1);
                  } else if (e.key === "ArrowDown") {
                    e.preventDefault();
                    move(i, i + 1);
                  }
                }}
              >
                ⠿
              </span>
              <span className="row-text">
                <strong>{r.title}</strong>
                <span className="hint">{describe(r, listOf(r), screen, libraries, false)}</span>
                {mark === "over" && <span className="pill warn">Not shown: too many rows</span>}
                {mark === "empty" && <span className="hint"> · Nothing to show yet</span>}
                {added.has(r.id) && <span className="hint"> · ✓ Added</span>}
              </span>
              <span className="row-buttons">
                <button type="button" data-move="up" aria-label={`Move ${r.title} up`} disabled={i === 0} onClick={() => move(i, i - 1, "up")}>
                  ↑
                </button>
                <button
                  type="button"
                  data-move="down"
                  aria-label={`Move ${r.title} down`}
                  disabled={i === onView.length - 1}
                  onClick={() => move(i, i + 1, "down")}
                >
                  ↓
                </button>
                <button type="button" aria-label={`${r.hidden ? "Show" : "Hide"} ${r.title}`} onClick={() => setHidden(r.id, !r.hidden)}>
                  {r.hidden ? "Show" : "Hide"}
                </button>
              </span>
            </li>
          );
        })}
      </ol>
      <p className="hint fixed-row">
        {home ? "Totals · movies, shows and episodes, always at the bottom" : `${lib?.type === "tv" ? "All shows" : "All movies"} · the whole library, always below the rows`}
      </p>
      <p className="hint">
        {summary.counts}
        {summary.over && ` · ${summary.over}`}
      </p>
      <p className="visually-hidden" aria-live="polite">
        {announce}
      </p>
    </section>
  );
}

function AddRows({
  order,
  added,
  describe,
  add,
  makeList,
}: {
  order: readonly RowLayoutEntry[];
  added: ReadonlySet<string>;
  describe: (r: RowLayoutEntry) => string;
  add: (id: string) => void;
  makeList: () => void;
}) {
  const auth = useAuth();
  const admin = !!auth.user?.isAdmin;
  const sources = useQuery(listSourcesQuery);
  const full = !!sources.data && sources.data.maxLists > 0 && sources.data.lists >= sources.data.maxLists;
  const offered = (r: RowLayoutEntry) => r.hidden || added.has(r.id);
  const builtins = order.filter((r) => r.kind !== "list" && offered(r));
  const everyone = order.filter((r) => r.kind === "list" && r.owner === "everyone");
  const mine = order.filter((r) => r.kind === "list" && r.owner !== "everyone");
  const item = (r: RowLayoutEntry) => (
    <li key={r.id}>
      <span className="row-text">
        <strong>{r.title}</strong>
        <span className="hint">{describe(r)}</span>
      </span>
      {added.has(r.id) ? (
        <span className="hint">✓ Added</span>
      ) : (
        <button type="button" aria-label={`Add ${r.title}`} onClick={() => add(r.id)}>
          Add
        </button>
      )}
    </li>
  );
  return (
    <section className="add-rows" aria-label="Add a row">
      <h2>Add a row</h2>
      {builtins.length > 0 && (
        <>
          <h3>Built-in rows</h3>
          <ul>{builtins.map(item)}</ul>
        </>
      )}
      <h3>For everyone</h3>
      {everyone.length === 0 ? (
        <p className="hint">{admin ? "No lists for everyone yet. Make one, and choose For everyone." : "No lists for everyone yet."}</p>
      ) : (
        <>
          <p className="hint">{admin ? "Lists made for the whole household. Change or delete them on their pages." : "Lists an admin made for the whole household."}</p>
          <ul>{everyone.filter(offered).map(item)}</ul>
        </>
      )}
      <h3>Your lists</h3>
      {mine.length === 0 ? (
        <p className="hint">
          You haven’t made a list yet. A list can follow a chart on TMDB or MDBList, a filter on your library, or a list you’ve exported from another site.
        </p>
      ) : (
        <>
          <p className="hint">Only you see these. Lists made on other screens can go here too.</p>
          <ul>{mine.filter(offered).map(item)}</ul>
        </>
      )}
      <button type="button" className="primary" disabled={full} onClick={makeList}>
        Make a list
      </button>
      {full && <p className="hint">You’ve made {sources.data!.maxLists} lists, the most you can. Delete one on its page to make another.</p>}
    </section>
  );
}
