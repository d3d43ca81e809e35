// The title dialogs' rules: segment times, poster uploads and the deletion
// dialog's view model. No React here, so each rule is checked on its own.

export type SegmentKind = "intro" | "recap" | "credits" | "preview" | "commercial";

export const KIND_NAMES: Record<SegmentKind, string> = {
  intro: "Intro",
  recap: "Recap",
  credits: "Credits",
  preview: "Preview",
  commercial: "Ad",
};

export const SOURCE_NAMES: Record<string, string> = {
  chapter: "chapter mark",
  fingerprint: "audio match",
  blackframe: "black frames",
  subtitle: "subtitle",
  external: "community data",
  manual: "drawn by hand",
};

// "83", "1:23" or "1:02:03" (each part a decimal number) → milliseconds;
// null for anything else.
export function parseTime(text: string): number | null {
  const parts = text.trim().split(":");
  if (parts.length > 3 || parts.some((p) => !/^\d+(\.\d+)?$/.test(p.trim()))) return null;
  const seconds = parts.reduce((acc, p) => acc * 60 + Number(p), 0);
  return Math.round(seconds * 1000);
}

// m:ss, with hours in front from an hour on.
export function formatTime(ms: number): string {
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

export type DrawnRow = { kind: SegmentKind; start: string; end: string; final: boolean };
export type ManualOut = { kind: SegmentKind; startMs: number; endMs: number; final?: boolean };

// The hand-drawn rows as the server takes them, or the first error. A blank
// end runs to the end of the file and is sent as 0.
export function readDrawn(rows: readonly DrawnRow[]): { manual: ManualOut[] } | { error: string } {
  const manual: ManualOut[] = [];
  for (const r of rows) {
    const name = KIND_NAMES[r.kind].toLowerCase();
    const startMs = parseTime(r.start);
    const endMs = r.end.trim() === "" ? 0 : parseTime(r.end);
    if (startMs === null || endMs === null) return { error: `Times must look like 1:23 (${name} segment)` };
    if (endMs !== 0 && endMs <= startMs) return { error: `The ${name} segment ends before it starts` };
    manual.push(r.kind === "credits" ? { kind: r.kind, startMs, endMs, final: r.final } : { kind: r.kind, startMs, endMs });
  }
  return { manual };
}

export const MAX_POSTER_BYTES = 20 * 1024 * 1024;
const POSTER_TYPES = ["image/jpeg", "image/png", "image/webp"];

// Checked before anything is sent: the server would refuse it anyway.
export function uploadProblem(file: { type: string; size: number }): string | null {
  if (!POSTER_TYPES.includes(file.type)) return "That file isn’t a picture we can use (JPEG, PNG or WebP).";
  if (file.size > MAX_POSTER_BYTES) return "That picture is too large (20 MB at most).";
  return null;
}

// Posters are drawn 2:3; a picture off that shape by more than 2 % is cropped.
export function posterWarning(width: number, height: number): string | null {
  if (width <= 0 || height <= 0) return null;
  const ratio = width / height;
  if (ratio > (2 / 3) * 1.02) return "This picture is wider than a poster. Its sides will be cut off.";
  if (ratio < (2 / 3) * 0.98) return "This picture is taller than a poster. Its top and bottom will be cut off.";
  return null;
}

export function posterSourceText(source?: "tmdb" | "upload" | "url"): string {
  if (source === "tmdb") return "The poster now · one you chose from TMDB";
  if (source === "upload" || source === "url") return "The poster now · a picture you added";
  return "The poster now · from TMDB";
}

// What the rematch preview says moves with the files.
export function rematchLines(
  type: "movie" | "show",
  plan: { files: number; found: number; watched: number; watchedKept: number },
): string[] {
  const lines: string[] = [];
  if (type === "movie") lines.push("Every version moves.");
  else if (plan.found === plan.files) lines.push("Every file keeps its season and episode.");
  else
    lines.push(
      `${plan.found} of ${plan.files} files move to an episode; ${plan.files - plan.found} have no matching episode and will wait under Pick episodes on the Unmatched tab.`,
    );
  if (plan.watched === 0) lines.push("No watch history to move");
  else if (plan.watchedKept === plan.watched) lines.push(`Watch history: all ${plan.watched} carry over`);
  else lines.push(`Watch history: ${plan.watchedKept} carry over, ${plan.watched - plan.watchedKept} are cleared`);
  lines.push(type === "show" ? "Episodes are paired by season and episode number." : "Watch history moves with it");
  return lines;
}

// --- Deleting ---------------------------------------------------------------

export type DeleteType = "movie" | "show" | "season" | "episode";
export type PreviewApp = { kind: "radarr" | "sonarr"; connection: number; name?: string; folder?: string; files?: { path: string; size: number }[]; error?: string };
export type DeletePreview = { apps: PreviewApp[]; kept?: string[]; recording?: boolean };
export type DeleteChoices = { connections: number[]; keep: boolean; exclude: boolean; keepMonitored: boolean; recordAgain: boolean };

export type DeleteView = {
  canDelete: boolean;
  cannotText?: string;
  reachable: PreviewApp[];
  unreachable: { app: PreviewApp; text: string }[];
  offerKeep: boolean; // "Remove from …" / "Keep in …, unmonitored"
  offerExclude: boolean; // "Don’t add it again from import lists"
  offerKeepMonitored: boolean; // only while the season airs
  offerRecordAgain: boolean;
  stays: string;
  button: string;
};

const appName = (a: PreviewApp) => a.name || (a.kind === "radarr" ? "Radarr" : "Sonarr");

export function deleteView(type: DeleteType, p: DeletePreview, opts: { airing?: boolean } = {}): DeleteView {
  const reachable = p.apps.filter((a) => !a.error);
  const unreachable = p.apps
    .filter((a) => a.error)
    .map((a) => ({ app: a, text: `Couldn’t reach ${appName(a)}: ${a.error}. It can’t delete until it answers.` }));
  const recording = !!p.recording;
  const canDelete = p.apps.length > 0 || recording;
  const titled = type === "movie" || type === "show";
  return {
    canDelete,
    cannotText: canDelete ? undefined : "Pellucine can’t delete this: no Radarr or Sonarr manages it. Delete it where it was downloaded, or on disk.",
    reachable,
    unreachable,
    offerKeep: titled && reachable.length > 0,
    offerExclude: titled && reachable.length > 0,
    offerKeepMonitored: type === "season" && reachable.length > 0 && !!opts.airing,
    offerRecordAgain: recording,
    stays: "Your watch history stays.",
    button: `Delete ${type === "show" ? "show" : type}`,
  };
}

// The body the delete post carries; a recording with no managing app goes
// with no connections.
export function deleteBody(v: DeleteView, c: DeleteChoices) {
  const connections = v.reachable.map((a) => a.connection).filter((id) => c.connections.includes(id));
  const body: { connections: number[]; keep?: boolean; exclude?: boolean; keepMonitored?: boolean; recordAgain?: boolean } = { connections };
  if (v.offerKeep) body.keep = c.keep;
  if (v.offerExclude) body.exclude = c.exclude;
  if (v.offerKeepMonitored) body.keepMonitored = c.keepMonitored;
  if (v.offerRecordAgain) body.recordAgain = c.recordAgain;
  return body;
}

export function appDeletesText(a: PreviewApp): string {
  if (a.folder) return `${appName(a)} deletes the folder ${a.folder}`;
  const files = a.files ?? [];
  const size = files.reduce((s, f) => s + f.size, 0);
  return `${appName(a)} deletes ${files.length === 1 ? "1 file" : `${files.length} files`} (${(size / 1e9).toFixed(1)} GB)`;
}
