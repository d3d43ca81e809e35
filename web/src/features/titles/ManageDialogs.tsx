// The title pages' admin dialogs: fixing a match, changing a poster and
// editing a file's skip segments. Each is modal, closes with Escape or
// Cancel, and keeps its inputs when the server refuses.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useState, type ClipboardEvent, type DragEvent, type ReactNode } from "react";
import { api, unwrap } from "../../shared/api/client";
import { readFailureText, saveFailureText } from "../../shared/api/errors";
import type { components } from "../../shared/api/schema";
import { Picture } from "../../shared/cards";
import { Dialog } from "../../shared/components/Dialog";
import { useMenu } from "../../shared/components/Menu";
import { useAuth, useWithConfirm } from "../auth";
import { CandidateSearch, type Candidate } from "../review";
import { KIND_NAMES, SOURCE_NAMES, formatTime, posterSourceText, posterWarning, readDrawn, rematchLines, uploadProblem, type DrawnRow, type SegmentKind } from "./manage";
import { seasonName } from "./show";
import "./manage.css";

const withYear = (t: { title: string; year?: number }) => (t.year ? `${t.title} (${t.year})` : t.title);

// --- Fix match ----------------------------------------------------------------

export function FixMatchDialog(props: {
  type: "movie" | "show";
  id: number;
  libraryId: number;
  title: string;
  year?: number;
  onClose: () => void;
  onMoved: (newId: number) => void;
}) {
  const { type, id } = props;
  const qc = useQueryClient();
  const withConfirm = useWithConfirm();
  const [chosen, setChosen] = useState<Candidate | null>(null);
  const [remember, setRemember] = useState(false);
  const path = type === "movie" ? ("/api/movies/{id}/rematch" as const) : ("/api/shows/{id}/rematch" as const);
  const plan = useQuery({
    queryKey: [type, id, "rematch", chosen?.tmdbId],
    queryFn: () => unwrap(api.GET(path, { params: { path: { id }, query: { tmdbId: chosen!.tmdbId } } })),
    enabled: !!chosen,
    staleTime: 60000,
  });
  const move = useMutation({
    mutationFn: () => withConfirm(() => unwrap(api.POST(path, { params: { path: { id } }, body: { tmdbId: chosen!.tmdbId, remember } })), "fix this match"),
    onSuccess: (r) => {
      void qc.invalidateQueries();
      const next = type === "movie" ? r.movieId : r.showId;
      if (next) props.onMoved(next);
      props.onClose();
    },
  });
  const noun = type === "movie" ? "movie" : "show";
  return (
    <Dialog labelledBy="fix-match-title" onClose={props.onClose} locked={move.isPending} className="wide">
      <h2 id="fix-match-title">Fix match · {props.title}</h2>
      <p className="hint">Now matched to {withYear(props)}</p>
      <CandidateSearch libraryId={props.libraryId} initial={props.title} chosen={chosen} onChoose={setChosen} />
      {chosen && plan.isError && <p className="error">{readFailureText(plan.error)}</p>}
      {chosen && plan.data && (
        <div>
          <h3>What changes</h3>
          <ul>
            {rematchLines(type, plan.data).map((l) => (
              <li key={l}>{l}</li>
            ))}
            <li>
              {withYear(props)} leaves your library. <span className="hint">No files will point at it any more.</span>
            </li>
          </ul>
          <label>
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Use this {noun} for new files in the same folder
            <span className="hint"> Applies when all the files share one folder.</span>
          </label>
        </div>
      )}
      {move.isError && <p className="error" role="alert">{saveFailureText(move.error)}</p>}
      <div className="actions">
        <button type="button" onClick={props.onClose} disabled={move.isPending}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!chosen || !plan.data || move.isPending} onClick={() => move.mutate()}>
          {move.isPending ? "Moving…" : "Move files"}
        </button>
      </div>
    </Dialog>
  );
}

// --- Change poster --------------------------------------------------------------

export type PosterTarget = { kind: "movie" | "show" | "season"; id: number; label: string };

const posterPaths = {
  movie: { list: "/api/movies/{id}/posters", set: "/api/movies/{id}/poster", upload: "/api/movies/{id}/poster/upload" },
  show: { list: "/api/shows/{id}/posters", set: "/api/shows/{id}/poster", upload: "/api/shows/{id}/poster/upload" },
  season: { list: "/api/seasons/{id}/posters", set: "/api/seasons/{id}/poster", upload: "/api/seasons/{id}/poster/upload" },
} as const;

export function PosterDialog({ targets, onClose }: { targets: PosterTarget[]; onClose: () => void }) {
  const qc = useQueryClient();
  const withConfirm = useWithConfirm();
  const [target, setTarget] = useState(targets[targets.length - 1]!);
  const [choice, setChoice] = useState<string | null>(null);
  const [file, setFile] = useState<File | null>(null);
  const [preview, setPreview] = useState<{ url: string; warning: string | null } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [link, setLink] = useState("");
  const p = posterPaths[target.kind];
  const options = useQuery({
    queryKey: [target.kind, target.id, "posters"],
    queryFn: () => unwrap(api.GET(p.list, { params: { path: { id: target.id } } })),
    staleTime: 60000,
  });

  useEffect(
    () => () => {
      if (preview) URL.revokeObjectURL(preview.url);
    },
    [preview],
  );

  // Checked here before anything is sent; the warning reads the picture's own size.
  const take = (f: File | undefined | null) => {
    if (!f) return;
    const bad = uploadProblem(f);
    setProblem(bad);
    setFile(bad ? null : f);
    setChoice(null);
    setLink("");
    if (bad) return setPreview(null);
    const url = URL.createObjectURL(f);
    const img = new Image();
    img.onload = () => setPreview({ url, warning: posterWarning(img.naturalWidth, img.naturalHeight) });
    img.onerror = () => setPreview({ url, warning: null });
    img.src = url;
  };

  const save = useMutation({
    mutationFn: (reset: boolean) =>
      withConfirm(async () => {
        const path = { params: { path: { id: target.id } } };
        if (reset) return unwrap(api.DELETE(p.set, path));
        if (file)
          return unwrap(
            api.POST(p.upload, {
              ...path,
              body: file as unknown as string,
              bodySerializer: (b: unknown) => b as BodyInit,
              headers: { "Content-Type": "application/octet-stream" },
            }),
          );
        return unwrap(api.PUT(p.set, { ...path, body: choice ? { tmdbPath: choice } : { url: link.trim() } }));
      }, "change the poster"),
    onSuccess: () => {
      void qc.invalidateQueries();
      onClose();
    },
  });

  const data = options.data;
  const own = target.kind === "movie" ? "The movie’s posters, from TMDB" : target.kind === "show" ? "The show’s posters, from TMDB" : "This season’s posters, from TMDB";
  const lists: [string, components["schemas"]["PosterChoice"][]][] = data
    ? target.kind === "season"
      ? [[own, data.posters], ["The show’s posters, from TMDB", data.showPosters]]
      : [[own, data.posters]]
    : [];
  const ready = !!(choice || file || link.trim());
  const shown = preview?.url ?? (choice ? `/api/images/w342${choice}` : undefined);
  return (
    <Dialog labelledBy="poster-title" onClose={onClose} locked={save.isPending} className="wide">
      <h2 id="poster-title">Change poster</h2>
      <p className="hint">Everyone on this server sees the poster you choose.</p>
      {targets.length > 1 && (
        <div className="chips" role="group" aria-label="Poster of">
          {targets.map((t) => (
            <button key={t.kind} type="button" aria-pressed={t === target} onClick={() => setTarget(t)}>
              {t.label}
            </button>
          ))}
        </div>
      )}
      {options.isPending && <p>Loading TMDB’s posters…</p>}
      {options.isError && <p className="error">{readFailureText(options.error)}</p>}
      {data && (
        <>
          <div className="poster-now">
            <Picture path={data.posterPath} size="w154" shape="poster" />
            <p>{posterSourceText(data.posterSource)}</p>
          </div>
          {!data.tmdbAvailable ? (
            <p className="notice">TMDB’s posters aren’t available right now. Check the TMDB key in Settings › General. Uploading and links work without it.</p>
          ) : (
            lists.map(([heading, list]) => (
              <div key={heading}>
                <h3>{heading}</h3>
                {list.length === 0 && <p>TMDB has no posters for this.</p>}
                <div className="poster-choices" role="radiogroup" aria-label={heading}>
                  {list.map((c) => (
                    <button
                      key={c.path}
                      type="button"
                      role="radio"
                      aria-checked={choice === c.path}
                      onClick={() => {
                        setChoice(c.path);
                        setFile(null);
                        setPreview(null);
                        setLink("");
                      }}
                    >
                      <Picture path={c.path} size="w92" shape="poster" alt={`${c.width}×${c.height}${c.language ? " · " + c.language : ""}`} />
                    </button>
                  ))}
                </div>
              </div>
            ))
          )}
        </>
      )}
      <h3>Your own picture</h3>
      <div
        className="drop"
        tabIndex={0}
        onDragOver={(e: DragEvent) => e.preventDefault()}
        onDrop={(e: DragEvent) => {
          e.preventDefault();
          take(e.dataTransfer.files[0]);
        }}
        onPaste={(e: ClipboardEvent) => take(e.clipboardData.files[0])}
      >
        <label>
          Upload a picture <input type="file" accept="image/jpeg,image/png,image/webp" onChange={(e) => take(e.target.files?.[0])} />
        </label>
        <span className="hint"> JPEG, PNG or WebP, at most 20 MB. You can also drop or paste one here.</span>
      </div>
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
      <label>
        Or a link to a picture
        <input
          type="url"
          value={link}
          onChange={(e) => {
            setLink(e.target.value);
            setChoice(null);
            setFile(null);
            setPreview(null);
          }}
        />
      </label>
      <p className="hint">The server gets the picture from the link when you save.</p>
      <p className="hint">The picture is copied to this server once. Posters are drawn 2:3, so other shapes are cropped to fit.</p>
      {shown && (
        <div className="poster-preview">
          <h3>How the poster will look</h3>
          <img className="picture poster" src={shown} alt="" />
          {preview?.warning && <p className="warn">{preview.warning}</p>}
        </div>
      )}
      {save.isError && <p className="error" role="alert">{saveFailureText(save.error)}</p>}
      <div className="actions">
        <button type="button" onClick={onClose} disabled={save.isPending}>
          Cancel
        </button>
        {data?.posterSource && (
          <button type="button" disabled={save.isPending} onClick={() => save.mutate(true)}>
            Use TMDB’s poster
          </button>
        )}
        <button type="button" className="primary" disabled={!ready || save.isPending} onClick={() => save.mutate(false)}>
          {save.isPending ? "Saving…" : "Save"}
        </button>
      </div>
    </Dialog>
  );
}

// --- Skip segments -----------------------------------------------------------------

const KINDS = Object.keys(KIND_NAMES) as SegmentKind[];

export function SegmentsDialog({ fileId, onClose }: { fileId: number; onClose: () => void }) {
  const qc = useQueryClient();
  const withConfirm = useWithConfirm();
  const key = ["segments", fileId] as const;
  const segs = useQuery({ queryKey: key, queryFn: () => unwrap(api.GET("/api/files/{id}/segments", { params: { path: { id: fileId } } })) });
  const [hidden, setHidden] = useState<Record<number, boolean>>({});
  const [rows, setRows] = useState<DrawnRow[] | null>(null);
  const [error, setError] = useState("");
  const stored = segs.data?.segments ?? [];
  const detected = stored.filter((s) => s.source !== "manual");
  const drawn: DrawnRow[] =
    rows ??
    stored
      .filter((s) => s.source === "manual")
      .map((s) => ({ kind: s.kind, start: formatTime(s.startMs), end: s.endMs ? formatTime(s.endMs) : "", final: s.final }));
  const isHidden = (s: (typeof stored)[number]) => hidden[s.id] ?? s.state === "suppressed";
  const lastCredits = [...detected].reverse().find((s) => s.kind === "credits");

  const save = useMutation({
    mutationFn: (manual: NonNullable<Extract<ReturnType<typeof readDrawn>, { manual: unknown }>>["manual"]) => {
      const suppressed = detected.filter((s) => s.state !== "suppressed" && isHidden(s)).map((s) => s.id);
      const restored = detected.filter((s) => s.state === "suppressed" && !isHidden(s)).map((s) => s.id);
      return withConfirm(() => unwrap(api.PUT("/api/files/{id}/segments", { params: { path: { id: fileId } }, body: { manual, suppressed, restored } })), "save skip segments");
    },
    onSuccess: (reply) => {
      qc.setQueryData(key, reply);
      onClose();
    },
  });
  const submit = () => {
    const r = readDrawn(drawn);
    if ("error" in r) return setError(r.error);
    setError("");
    save.mutate(r.manual);
  };
  const setRow = (i: number, change: Partial<DrawnRow>) => setRows(drawn.map((r, j) => (j === i ? { ...r, ...change } : r)));

  return (
    <Dialog labelledBy="segments-title" onClose={onClose} locked={save.isPending} className="wide">
      <h2 id="segments-title">
        Skip segments{segs.data?.durationMs ? ` · ${formatTime(segs.data.durationMs)}` : ""}
      </h2>
      {segs.isPending && <p>Loading…</p>}
      {segs.isError && <p className="error">{readFailureText(segs.error)}</p>}
      {segs.data && detected.length === 0 && <p>Nothing has been detected for this file yet. Chapters are read on first play; audio matching runs in the background.</p>}
      {detected.length > 0 && (
        <>
          <ul className="segments" aria-label="Detected segments">
            {detected.map((s) => (
              <li key={s.id} className={isHidden(s) ? "hidden-segment" : undefined}>
                {KIND_NAMES[s.kind]} · {formatTime(s.startMs)}–{s.endMs ? formatTime(s.endMs) : "end"} · {SOURCE_NAMES[s.source] ?? s.source}
                {s.confidence > 0 && ` · ${Math.round(s.confidence * 100)}%`}
                {s === lastCredits && s.final && " · final credits"}{" "}
                <button type="button" onClick={() => setHidden((h) => ({ ...h, [s.id]: !isHidden(s) }))}>
                  {isHidden(s) ? "Show" : "Hide"}
                </button>
              </li>
            ))}
          </ul>
          <p className="hint">A hidden segment stays hidden when the file is analysed again.</p>
        </>
      )}
      <h3>Drawn by hand</h3>
      <p className="hint">These win over detected segments of the same kind. Times are m:ss from the start; leave the end blank to run to the end of the file.</p>
      {drawn.map((r, i) => (
        <div key={i} className="segment-row" role="group" aria-label={`Segment ${i + 1}`}>
          <select aria-label="Kind" value={r.kind} onChange={(e) => setRow(i, { kind: e.target.value as SegmentKind })}>
            {KINDS.map((k) => (
              <option key={k} value={k}>
                {KIND_NAMES[k]}
              </option>
            ))}
          </select>
          <input aria-label="Start" value={r.start} onChange={(e) => setRow(i, { start: e.target.value })} placeholder="0:00" />
          <input aria-label="End" value={r.end} onChange={(e) => setRow(i, { end: e.target.value })} placeholder="end" />
          {r.kind === "credits" && (
            <label>
              <input type="checkbox" checked={r.final} onChange={(e) => setRow(i, { final: e.target.checked })} /> Final credits
            </label>
          )}
          <button type="button" onClick={() => setRows(drawn.filter((_, j) => j !== i))}>
            Remove segment
          </button>
        </div>
      ))}
      <button type="button" onClick={() => setRows([...drawn, { kind: "intro", start: "", end: "", final: false }])}>
        Add segment
      </button>
      {(error || save.isError) && (
        <p className="error" role="alert">
          {error || saveFailureText(save.error)}
        </p>
      )}
      <div className="actions">
        <button type="button" onClick={onClose} disabled={save.isPending}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!segs.data || save.isPending} onClick={submit}>
          {save.isPending ? "Saving…" : "Save"}
        </button>
      </div>
    </Dialog>
  );
}

// --- The More menus' admin entries ----------------------------------------------

export type TitleDialog = "match" | "poster" | "segments" | null;

const ENTRY_NAMES: Record<Exclude<TitleDialog, null>, string> = { match: "Fix match…", poster: "Change poster…", segments: "Skip segments…" };

// Shown to admins who may administer from here.
export function AdminMenuItems({ entries, onPick }: { entries: Exclude<TitleDialog, null>[]; onPick: (d: TitleDialog) => void }) {
  return (
    <>
      {entries.map((d) => (
        <button key={d} type="button" role="menuitem" onClick={() => onPick(d)}>
          {ENTRY_NAMES[d]}
        </button>
      ))}
    </>
  );
}

// A More menu holding only admin entries: drawn for admins who may
// administer from here, and only when it has an entry.
export function AdminMore({ entries, label, dialogs }: {
  entries: Exclude<TitleDialog, null>[];
  label: string;
  dialogs: (dialog: TitleDialog, close: () => void) => ReactNode;
}) {
  const auth = useAuth();
  const more = useMenu();
  const [dialog, setDialog] = useState<TitleDialog>(null);
  if (!auth.user?.isAdmin || !auth.adminAllowed || entries.length === 0) return null;
  return (
    <div className="more">
      <button ref={more.button} type="button" aria-haspopup="menu" aria-expanded={more.open} aria-label={label} onClick={() => more.setOpen((o) => !o)}>
        More
      </button>
      {more.open && (
        <div ref={more.menu} className="menu" role="menu" onKeyDown={more.onKey}>
          <AdminMenuItems entries={entries} onPick={(d) => (more.setOpen(false), setDialog(d))} />
        </div>
      )}
      {dialogs(dialog, () => setDialog(null))}
    </div>
  );
}

// The dialog picked from a film's or a series' More menu; a series page
// also offers the poster of the season on screen.
export function TitleDialogs({ type, title, season, dialog, onClose }: {
  type: "movie" | "show";
  title: { id: number; libraryId: number; title: string; year?: number };
  season?: { id: number; number: number };
  dialog: TitleDialog;
  onClose: () => void;
}) {
  const navigate = useNavigate();
  // The page replaces its history entry: the old id names nothing any more.
  const moved = (id: number) =>
    void (type === "movie"
      ? navigate({ to: "/movies/$movieId", params: { movieId: String(id) }, replace: true })
      : navigate({ to: "/shows/$showId", params: { showId: String(id) }, replace: true }));
  if (dialog === "match")
    return <FixMatchDialog type={type} id={title.id} libraryId={title.libraryId} title={title.title} year={title.year} onClose={onClose} onMoved={moved} />;
  if (dialog === "poster") {
    const targets: PosterTarget[] = [{ kind: type, id: title.id, label: title.title }];
    if (season) targets.push({ kind: "season", id: season.id, label: seasonName(season.number) });
    return <PosterDialog targets={targets} onClose={onClose} />;
  }
  return null;
}
