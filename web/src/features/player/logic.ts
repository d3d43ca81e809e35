// The player's rules that need no browser: positions, seeks, reports,
// segments, the header and the remembered volume.
import { duration as clock } from "../../shared/format";
import { readJSON, readText, storageKeys, writeJSON, writeText } from "../../shared/storage";

// The playback decision, as far as the player reads it.
export interface Segment {
  id?: number;
  kind: string;
  startMs: number;
  endMs?: number;
  final?: boolean;
}

export interface Decision {
  mode: string;
  protocol: "file" | "hls";
  playlist?: "vod" | "event";
  url: string;
  playId: string;
  sessionId?: string;
  durationMs: number;
  startMs: number;
  resumeMs: number;
  auto?: { step: string; reason?: string; generation?: number };
  segments?: Segment[];
  subtitleId?: string;
  nextEpisode?: unknown;
  mediaToken?: { token: string; param?: string };
}

// ---- Client identity ----

let memoryDevice: string | undefined;

// A random UUID; crypto.randomUUID exists only on secure pages, and the
// server is often reached over plain HTTP at home.
export function randomUUID(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// This browser's device id: kept in local storage, or one for the page's
// life when storage refuses it.
export function deviceId(): string {
  const kept = readText("local", storageKeys.deviceId);
  if (kept) return kept;
  const made = memoryDevice ?? randomUUID();
  writeText("local", storageKeys.deviceId, made);
  if (readText("local", storageKeys.deviceId) !== made) memoryDevice = made;
  return made;
}

export const clientIdentity = () => ({ deviceId: deviceId(), product: "Pellucine Web" });

// ---- Starting ----

// Where the first start plays from once the decision names the saved
// position: a number of seconds, or `again` when an event session began too
// far from it and must be asked for at the position itself.
export function resumeCorrection(d: Pick<Decision, "protocol" | "playlist" | "startMs" | "resumeMs">): { at: number } | { again: number } {
  if (d.resumeMs <= 5000) return { at: 0 };
  const event = d.protocol === "hls" && d.playlist !== "vod";
  if (event) {
    const ahead = d.resumeMs - d.startMs;
    if (ahead < 0 || ahead > 15000) return { again: d.resumeMs / 1000 };
  }
  return { at: d.resumeMs / 1000 };
}

// Where file time 0 sits on the element: an event playlist begins at its start.
export function offsetOf(d: Pick<Decision, "protocol" | "playlist" | "startMs">): number {
  return d.protocol === "hls" && d.playlist !== "vod" ? d.startMs / 1000 : 0;
}

// ---- Buffer and seeks ----

export type Ranges = { length: number; start(i: number): number; end(i: number): number };

export const rangeList = (r: Ranges): [number, number][] => Array.from({ length: r.length }, (_, i) => [r.start(i), r.end(i)]);

// The contiguous buffered time ahead of pos (seconds): the range holding it
// (with 0.25 s of slack before its start) and every following range whose
// gap is at most 0.5 s.
export function bufferedAhead(ranges: [number, number][], pos: number): number {
  const sorted = [...ranges].sort((a, b) => a[0] - b[0]);
  const i = sorted.findIndex(([s, e]) => pos >= s - 0.25 && pos <= e);
  if (i < 0) return 0;
  let end = sorted[i]![1];
  for (const [s, e] of sorted.slice(i + 1)) {
    if (s - end > 0.5) break;
    end = Math.max(end, e);
  }
  return Math.max(0, end - pos);
}

// How a seek to target (file seconds) is done: in the element (at element
// time) or by a new session starting there.
export function seekPlan(target: number, o: { offset: number; direct: boolean; bufferedEnd: number }): { element: number } | { restart: number } {
  if (o.direct && o.offset === 0) return { element: target };
  if (target >= o.offset && target <= o.offset + o.bufferedEnd + 0.5) return { element: target - o.offset };
  return { restart: target };
}

// ---- Reports ----

export type PlayState = "playing" | "paused" | "buffering";

// Whether the 1 s tick sends a report now.
export function reportDue(sinceLast: number, o: { seeked: boolean; automatic: boolean; state: PlayState }): boolean {
  if (o.seeked) return sinceLast >= 1000;
  if (o.automatic && o.state !== "paused") return sinceLast >= 5000;
  return sinceLast >= (o.state === "playing" ? 10000 : 30000);
}

// Rebuffering as the server counts it: after the first frame, not caused by
// a seek, pause, reload or press of play, and not straight after another.
export class StallMeter {
  stalls = 0;
  stallMs = 0;
  private open: number | undefined;
  private lastEnd = -Infinity;
  private played = false;
  private excused = false;
  private askedAt: number | undefined;
  startupMs: number | undefined;
  private startupSent = false;

  asked(now: number) {
    this.stalls = 0;
    this.stallMs = 0;
    this.open = undefined;
    this.played = false;
    // A reload excuses the waits it brings.
    this.excused = true;
    if (this.startupMs === undefined) this.askedAt = now;
  }
  // Autoplay refused: the wait for a press is not start-up time.
  stopStartup() {
    this.askedAt = undefined;
  }
  excuse() {
    this.excused = true;
  }
  playing(now: number) {
    if (!this.played && this.askedAt !== undefined && this.startupMs === undefined) {
      this.startupMs = Math.max(1, Math.round(now - this.askedAt));
    }
    this.played = true;
    this.excused = false;
    this.close(now);
  }
  paused(now: number) {
    this.close(now);
  }
  // A wait for data; `gap` when it sits at a small hole between ranges.
  waiting(now: number, gap = false): boolean {
    if (!this.played || this.excused || gap || this.open !== undefined || now - this.lastEnd < 1000) return false;
    this.open = now;
    this.stalls++;
    return true;
  }
  seeked(playingWithData: boolean) {
    if (playingWithData) this.excused = false;
  }
  private close(now: number) {
    if (this.open === undefined) return;
    this.stallMs += Math.round(now - this.open);
    this.open = undefined;
    this.lastEnd = now;
  }
  // The start-up figure, sent once.
  takeStartup(): number | undefined {
    if (this.startupSent || this.startupMs === undefined) return undefined;
    this.startupSent = true;
    return this.startupMs;
  }
}

// Whether a wait sits at a small gap: the position within 0.5 s of a range's
// end, the next range starting at most 0.5 s later and holding 1 s beyond.
export function smallGap(ranges: [number, number][], pos: number): boolean {
  const sorted = [...ranges].sort((a, b) => a[0] - b[0]);
  return sorted.some(([, e], i) => {
    const next = sorted[i + 1];
    return pos <= e + 0.5 && pos >= e - 0.5 && !!next && next[0] - e <= 0.5 && next[1] - pos >= 1;
  });
}

// The latest download rate of a media fragment.
export class ThroughputMeter {
  private sample: { bps: number; at: number } | undefined;

  add(bytes: number, startMs: number | undefined, endMs: number | undefined, now: number) {
    if (!bytes || !startMs || endMs === undefined || endMs - startMs <= 0) return;
    this.sample = { bps: Math.round((bytes * 8000) / Math.max(endMs - startMs, 50)), at: now };
  }
  read(now: number): { bps: number; ageMs: number } | undefined {
    return this.sample && { bps: this.sample.bps, ageMs: Math.max(0, Math.round(now - this.sample.at)) };
  }
  reset() {
    this.sample = undefined;
  }
}

// ---- Segments ----

export type SkipMode = "none" | "ask" | "auto" | "auto-delay";

const SKIP_LABELS: Record<string, string> = {
  intro: "Skip Intro",
  recap: "Skip Recap",
  credits: "Skip Credits",
  preview: "Skip Preview",
  commercial: "Skip Ad",
};
export const skipLabel = (kind: string) => SKIP_LABELS[kind] ?? "Skip";

export const segmentKey = (s: Segment) => `${s.kind}:${s.startMs}:${s.endMs ?? ""}`;
const endOf = (s: Segment, durationMs: number) => s.endMs ?? durationMs;

// The segment playing at posMs: at least 1 s long, begun, and more than
// 0.5 s left; final credits belong to the up-next card when there is a next
// episode.
export function activeSegment(segments: Segment[] | undefined, posMs: number, durationMs: number, hasNext: boolean): Segment | undefined {
  return segments?.find((s) => {
    const end = endOf(s, durationMs);
    if (end - s.startMs < 1000 || s.startMs > posMs || end - posMs <= 500) return false;
    return !(hasNext && s.kind === "credits" && s.final);
  });
}

// What the skip control does for a segment: show a button, skip at once,
// or skip when a 3 s fill runs out.
export function skipAction(mode: SkipMode, s: Segment, durationMs: number, handled: boolean): { button: boolean; skip: "now" | "timed" | null } {
  if (mode === "none") return { button: false, skip: null };
  const long = endOf(s, durationMs) - s.startMs >= 3000;
  if (mode === "auto" && !handled) return { button: false, skip: "now" };
  if (mode === "auto-delay" && !handled && long) return { button: true, skip: "timed" };
  return { button: long, skip: null };
}

// How long the timed skip's fill runs.
export const SKIP_DELAY_MS = 3000;

// Carries out a segment's automatic skip: at once, or when the fill runs
// out; the returned function cancels a timed skip.
export function scheduleSkip(action: { skip: "now" | "timed" | null }, skip: () => void): () => void {
  if (action.skip === "now") {
    skip();
    return () => {};
  }
  if (action.skip !== "timed") return () => {};
  const t = setTimeout(skip, SKIP_DELAY_MS);
  return () => clearTimeout(t);
}

export function skipModeOf(pref: Record<string, string> | undefined, kind: string): SkipMode {
  const m = pref?.[kind];
  return m === "none" || m === "auto" || m === "auto-delay" || m === "ask" ? m : "ask";
}

// Where skipping a segment goes: its end, or the end of the play when that
// is within 1 s of the file's end.
export function skipTarget(s: Segment, durationMs: number): number | "finished" {
  const end = endOf(s, durationMs);
  return end < durationMs - 1000 ? end / 1000 : "finished";
}

const MARK_LABELS: Record<string, string> = { intro: "Intro", recap: "Recap", credits: "Credits", preview: "Preview", commercial: "Ad" };

export interface Mark {
  left: number;
  width: number;
  label: string;
}

// The seek bar's marks, in percent of its length.
export function segmentMarks(segments: Segment[] | undefined, durationMs: number): Mark[] {
  if (!segments || durationMs <= 0) return [];
  return segments.flatMap((s) => {
    const label = MARK_LABELS[s.kind];
    const end = Math.min(endOf(s, durationMs), durationMs);
    if (!label || end - s.startMs < 1000) return [];
    const spoken = end >= durationMs - 1000 ? `${label}, from ${clock(s.startMs) || "0:00"}` : `${label}, ${clock(s.startMs) || "0:00"} to ${clock(end)}`;
    return [{ left: (s.startMs / durationMs) * 100, width: Math.max(0.4, ((end - s.startMs) / durationMs) * 100), label: spoken }];
  });
}

// ---- Header ----

// The title parameter as the header shows it: the kicker before the first
// " · " and the heading after it (a bare year dropped, "S1E2 Name" spaced).
export function headerTitle(title: string | undefined): { kicker?: string; heading: string } {
  if (!title) return { heading: "" };
  const i = title.indexOf(" · ");
  const kicker = i >= 0 ? title.slice(0, i) : undefined;
  let rest = i >= 0 ? title.slice(i + 3) : title;
  if (/^\d{4}$/.test(rest.trim())) rest = "";
  const ep = /^S(\d+)E(\d+)(?:-E?\d+)?\s+(.+)$/i.exec(rest.trim());
  if (ep) rest = `S${Number(ep[1])} E${Number(ep[2])} · ${ep[3]}`;
  return { kicker, heading: rest };
}

// ---- Volume ----

export interface Volume {
  level: number;
  muted: boolean;
}

export function readVolume(): Volume {
  const v = readJSON<unknown>("local", storageKeys.volume, null);
  if (!v || typeof v !== "object") return { level: 1, muted: false };
  const o = v as { level?: unknown; muted?: unknown };
  const level = typeof o.level === "number" && Number.isFinite(o.level) ? o.level : 1;
  return { level: Math.round(Math.min(1, Math.max(0, level)) * 100) / 100, muted: o.muted === true };
}

export function saveVolume(v: Volume): Volume {
  const clean = { level: Math.round(Math.min(1, Math.max(0, v.level)) * 100) / 100, muted: v.muted };
  writeJSON("local", storageKeys.volume, clean);
  return clean;
}
