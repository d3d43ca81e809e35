// "Library status" in the account menu (admins): a one-line summary with a
// progress bar, and the panel with each library's counts, its running or
// last scan and match, and Scan and Match.
import { useState, useSyncExternalStore } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { api, unwrap } from "../../shared/api/client";
import { saveFailureText } from "../../shared/api/errors";
import { keys } from "../../shared/api/keys";
import { healthQuery } from "../../shared/api/queries";
import type { Library, MatchProgress, ScanProgress } from "../../shared/api/types";
import { Dialog } from "../../shared/components/Dialog";
import { progress, type Progress } from "../../shared/events/stream";
import { number, sentence, timeAgo } from "../../shared/format";

export interface Summary {
  text: string;
  percent?: number;
}

const percentOf = (done: number, total: number) => (total > 0 ? Math.min(100, Math.round((done / total) * 100)) : 0);

// A library's running scan: the event stream's, else the one the library
// list reported before any event about it arrived.
export function runningScan(lib: Library, p: Progress): ScanProgress | undefined {
  return p.scans[lib.id] ?? (p.lastScan[lib.id] ? undefined : lib.scan);
}

export function runningMatch(lib: Library, p: Progress): MatchProgress | undefined {
  return p.matches[lib.id] ?? (p.lastMatch[lib.id] ? undefined : lib.match);
}

export function summary(libs: Library[], p: Progress, now = Date.now()): Summary {
  const nameOf = (id: number) => libs.find((l) => l.id === id)?.name ?? "a library";
  const scans = [...Object.values(p.scans), ...libs.filter((l) => !p.scans[l.id] && runningScan(l, p)).map((l) => l.scan!)];
  const scan = scans[0];
  if (scan) {
    const counts = scan.total > 0 ? ` · ${number(scan.scanned)} of ${number(scan.total)} files` : "";
    return { text: `Scanning ${nameOf(scan.libraryId)}${counts}`, percent: percentOf(scan.scanned, scan.total) };
  }
  const matches = [...Object.values(p.matches), ...libs.filter((l) => !p.matches[l.id] && runningMatch(l, p)).map((l) => l.match!)];
  const match = matches[0];
  if (match) return { text: `Matching ${nameOf(match.libraryId)} · ${number(match.done)} of ${number(match.total)}`, percent: percentOf(match.done, match.total) };
  const unmatched = libs.reduce((n, l) => n + l.unmatchedCount, 0);
  const missing = libs.reduce((n, l) => n + l.missingCount, 0);
  if (unmatched + missing > 0) {
    const parts = [unmatched && `${number(unmatched)} unmatched`, missing && `${number(missing)} missing`].filter(Boolean);
    return { text: `${parts.join(" · ")} ${unmatched + missing === 1 ? "file" : "files"}` };
  }
  const latest = Math.max(...libs.map((l) => (l.lastScannedAt ? Date.parse(l.lastScannedAt) : NaN)).filter((t) => !Number.isNaN(t)));
  return { text: Number.isFinite(latest) ? `Up to date · scanned ${timeAgo(latest, now)}` : "Not scanned yet" };
}

function Bar({ percent, label }: { percent: number; label: string }) {
  return (
    <div className="bar" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <span style={{ width: `${percent}%` }} />
    </div>
  );
}

export function useProgress(): Progress {
  return useSyncExternalStore(progress.subscribe, progress.snapshot);
}

// The menu's entry: the summary and its bar.
export function LibraryStatusLine({ libs }: { libs: Library[] }) {
  const s = summary(libs, useProgress());
  return (
    <>
      <span className="menu-sub">{s.text}</span>
      {s.percent !== undefined && <Bar percent={s.percent} label="Library status" />}
    </>
  );
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

// "a added, b updated, c missing" and the parts only worth telling when not 0.
export function resultLine(label: string, payload: Record<string, unknown>, always: [string, string][], extra: [string, string][]): string {
  const parts = always.map(([k, w]) => `${number(num(payload[k]))} ${w}`);
  for (const [k, w] of extra) if (num(payload[k]) > 0) parts.push(`${number(num(payload[k]))} ${w}`);
  return `${label}: ${parts.join(", ")}`;
}

// Scan or Match: a failure is told in the row; the libraries refresh after.
function useLibraryAction(run: () => Promise<unknown>, setError: (text: string) => void) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: run,
    onMutate: () => setError(""),
    onError: (e) => setError(saveFailureText(e)),
    onSettled: () => qc.invalidateQueries({ queryKey: keys.libraries }),
  });
}

function LibraryRow({ lib, p, canAct, tmdb }: { lib: Library; p: Progress; canAct: boolean; tmdb: boolean }) {
  const [error, setError] = useState("");
  const scan = useLibraryAction(() => unwrap(api.POST("/api/libraries/{id}/scan", { params: { path: { id: lib.id } } })), setError);
  const match = useLibraryAction(
    () => unwrap(api.POST("/api/libraries/{id}/match", { params: { path: { id: lib.id }, query: { rematch: true } } })),
    setError,
  );
  const scanning = runningScan(lib, p);
  const matching = runningMatch(lib, p);
  const last = p.lastScan[lib.id];
  const lastMatch = p.lastMatch[lib.id];

  const counts = [
    `${number(lib.fileCount)} ${lib.fileCount === 1 ? "file" : "files"}`,
    lib.missingCount > 0 && `${number(lib.missingCount)} missing`,
    lib.pendingCount > 0 && `${number(lib.pendingCount)} awaiting match`,
    lib.unmatchedCount > 0 && `${number(lib.unmatchedCount)} unmatched`,
  ].filter(Boolean);
  const matchTitle = !tmdb ? "Set a TMDB API key first" : lib.unmatchedCount > 0 ? "Re-check unmatched files" : "Match pending and unmatched files on TMDB";
  // A scan that failed since the page opened, else the error the server
  // kept, unless a complete scan without failures came after it.
  const cleared = !!last?.finished && last.finished.partial !== true && num(last.finished.failed) === 0;
  const scanError = last?.failed ? String(last.failed.error ?? "The scan failed") : cleared ? undefined : lib.lastScanError;

  return (
    <li className="status-row">
      <div className="row spread">
        <div>
          <strong>{lib.name}</strong>
          <p className="hint">{counts.join(" · ")}</p>
        </div>
        {canAct && (
          <div className="row">
            <button type="button" disabled={!!scanning || scan.isPending} onClick={() => scan.mutate()}>
              {scanning ? "Scanning…" : "Scan"}
            </button>
            <button
              type="button"
              title={matchTitle}
              disabled={!tmdb || !!matching || lib.fileCount === 0 || match.isPending}
              onClick={() => match.mutate()}
            >
              {matching ? "Matching…" : "Match"}
            </button>
          </div>
        )}
      </div>
      {scanning ? (
        <div>
          <p>Scanning · {scanning.current || "Collecting files…"}</p>
          <Bar percent={percentOf(scanning.scanned, scanning.total)} label={`Scanning ${lib.name}`} />
          <p className="hint">
            {number(scanning.scanned)} of {number(scanning.total)}
          </p>
        </div>
      ) : matching ? (
        <p>Matching</p>
      ) : (
        <>
          {last?.finished && (
            <p className="hint">
              {resultLine("Scan", last.finished, [["added", "added"], ["updated", "updated"], ["missing", "missing"]], [["failed", "unreadable"], ["skipped", "still copying"]])}
            </p>
          )}
          {lastMatch?.finished && (
            <p className="hint">{resultLine("Match", lastMatch.finished, [["matched", "matched"], ["unmatched", "unmatched"]], [["errors", "lookup errors"]])}</p>
          )}
          {scanError && (
            <p className="warn">
              {sentence(scanError)} Check that the drive is connected and this server can read the folder, then choose Scan now.
            </p>
          )}
        </>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </li>
  );
}

export function LibraryStatusPanel({ libs, canAct, onClose, opener }: { libs: Library[]; canAct: boolean; onClose: () => void; opener: Element | null }) {
  const p = useProgress();
  const health = useQuery(healthQuery);
  const tmdb = !!health.data?.tmdbConfigured;
  return (
    <Dialog labelledBy="library-status-title" onClose={onClose} opener={opener} className="wide">
      <h2 id="library-status-title">Library status</h2>
      {health.data && !tmdb && <p className="hint">TMDB API key not configured; matching is off.</p>}
      <ul className="status-list">
        {libs.map((l) => (
          <LibraryRow key={l.id} lib={l} p={p} canAct={canAct} tmdb={tmdb} />
        ))}
      </ul>
      <div className="actions">
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}
