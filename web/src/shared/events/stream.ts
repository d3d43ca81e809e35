// The page's one event stream and what each event does to the progress
// store and the query cache.
import type { QueryClient, QueryKey } from "@tanstack/react-query";
import { keys, showsWatchState } from "../api/keys";
import type { paths } from "../api/schema";
import type { MatchProgress, ScanProgress } from "../api/types";

// The stream's messages as the server's document lists them: each event
// name with its payload record.
type StreamMessage = paths["/api/events"]["get"]["responses"][200]["content"]["text/event-stream"][number];
export type EventPayloads = { [M in StreamMessage as M["event"]]: M["data"] };
export type EventName = keyof EventPayloads;
type ProgressEvent = "scan.started" | "scan.progress" | "scan.finished" | "scan.failed" | "match.started" | "match.progress" | "match.finished" | "library.changed";
type ScanFinished = EventPayloads["scan.finished"];
type ScanFailed = EventPayloads["scan.failed"];
type MatchFinished = EventPayloads["match.finished"];

export interface Progress {
  connected: boolean;
  scans: Record<number, ScanProgress>;
  matches: Record<number, MatchProgress>;
  lastScan: Record<number, { finished?: ScanFinished; failed?: ScanFailed; at: number }>;
  lastMatch: Record<number, { finished?: MatchFinished; at: number }>;
}

type Listener = () => void;
type Notice = "reopened" | "changed";

export class ProgressStore {
  state: Progress = { connected: false, scans: {}, matches: {}, lastScan: {}, lastMatch: {} };
  private listeners = new Set<Listener>();
  private notices = new Set<(n: Notice, payload?: EventPayloads["library.changed"]) => void>();

  subscribe = (l: Listener) => {
    this.listeners.add(l);
    return () => void this.listeners.delete(l);
  };
  snapshot = () => this.state;
  onNotice(l: (n: Notice, payload?: EventPayloads["library.changed"]) => void) {
    this.notices.add(l);
    return () => void this.notices.delete(l);
  }
  notify(n: Notice, payload?: EventPayloads["library.changed"]) {
    for (const l of this.notices) l(n, payload);
  }
  update(fn: (s: Progress) => Progress) {
    this.state = fn(this.state);
    for (const l of this.listeners) l();
  }

  apply<N extends ProgressEvent>(name: N, payload: EventPayloads[N], now = Date.now()) {
    const id = payload.libraryId;
    const without = <T,>(m: Record<number, T>) => {
      const { [id]: _gone, ...rest } = m;
      return rest;
    };
    // Each case narrows the payload by the event's name.
    const e = { name, payload } as { [K in ProgressEvent]: { name: K; payload: EventPayloads[K] } }[ProgressEvent];
    switch (e.name) {
      case "scan.started":
        return this.update((s) => ({ ...s, scans: { ...s.scans, [id]: { ...e.payload, scanned: 0 } } }));
      case "scan.progress":
        return this.update((s) => ({ ...s, scans: { ...s.scans, [id]: e.payload } }));
      case "scan.finished":
        return this.update((s) => ({ ...s, scans: without(s.scans), lastScan: { ...s.lastScan, [id]: { finished: e.payload, at: now } } }));
      case "scan.failed":
        return this.update((s) => ({ ...s, scans: without(s.scans), lastScan: { ...s.lastScan, [id]: { failed: e.payload, at: now } } }));
      case "match.started":
        return this.update((s) => ({ ...s, matches: { ...s.matches, [id]: { ...e.payload, done: 0 } } }));
      case "match.progress":
        return this.update((s) => ({ ...s, matches: { ...s.matches, [id]: e.payload } }));
      case "match.finished":
        return this.update((s) => ({ ...s, matches: without(s.matches), lastMatch: { ...s.lastMatch, [id]: { finished: e.payload, at: now } } }));
      case "library.changed":
        return this.notify("changed", e.payload);
    }
  }
}

// "watch.changed" can come in bursts: at most one refresh pass runs and one
// more is queued.
export class WatchRefresher {
  private running = false;
  private again = false;
  constructor(private qc: QueryClient) {}

  trigger() {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    queueMicrotask(() => void this.pass());
  }

  private async pass() {
    const match = showsWatchState;
    const busy = this.qc.getQueryCache().findAll({ predicate: match, type: "active" }).some((q) => q.state.fetchStatus === "fetching");
    this.again = false;
    try {
      await this.qc.invalidateQueries({ predicate: match }, { cancelRefetch: false });
    } finally {
      if (busy || this.again) {
        this.again = false;
        queueMicrotask(() => void this.pass());
      } else {
        this.running = false;
      }
    }
  }
}

// What each event refreshes.
export function cacheRule<N extends EventName>(qc: QueryClient, watch: WatchRefresher, name: N, p: EventPayloads[N]) {
  const inv = (...keys: QueryKey[]) => {
    for (const queryKey of keys) void qc.invalidateQueries({ queryKey });
  };
  const liveKeys: QueryKey[] = [["live-tv", "guide"], ["live-tv", "channels"], ["live-tv", "search"], ["live-tv", "reminders"]];
  switch (name) {
    case "scan.finished":
    case "scan.failed":
    case "match.finished":
      return inv(keys.libraries);
    case "library.changed": {
      const id = (p as EventPayloads["library.changed"]).libraryId;
      return inv(keys.libraries, ["files", id], ["items", id], ["rows", id], ["home"], ["lists"], ["row-layout"], ["movie"], ["show"], ["related"]);
    }
    case "activity.started":
    case "activity.updated":
      return inv(["activity", "live"]);
    case "activity.stopped":
      return inv(["activity"]);
    case "watch.changed":
      return watch.trigger();
    case "requests.changed":
      return inv(["requests"], ["show"]);
    case "problems.changed":
      return inv(["requests"]);
    case "live.favourites.changed":
    case "live.reminders.changed":
      return inv(...liveKeys);
    case "live.recordings.changed":
      return inv(...liveKeys, ["live-tv", "recordings"], ["live-tv", "recording"], ["live-tv", "activity"]);
    case "rows.changed":
    case "lists.changed":
      inv(["home"], ["rows"], ["row-layout"], ["lists"], ["list-sources"]);
      return inv(["watchlists"]);
    case "follows.changed":
      inv(["follows"], ["home"]);
      return void qc.invalidateQueries({ predicate: (q) => q.queryKey[0] === "show" && q.queryKey.length === 2 });
    case "trickplay.ready":
      return inv(["trickplay"]);
  }
}

const PROGRESS_EVENTS: Record<ProgressEvent, true> = {
  "scan.started": true,
  "scan.progress": true,
  "scan.finished": true,
  "scan.failed": true,
  "match.started": true,
  "match.progress": true,
  "match.finished": true,
  "library.changed": true,
};
const isProgressEvent = (name: EventName): name is ProgressEvent => name in PROGRESS_EVENTS;

// Every event the client reacts to ("ping" only opens the stream).
export const EVENT_NAMES: Exclude<EventName, "ping">[] = [
  "scan.started",
  "scan.progress",
  "scan.finished",
  "scan.failed",
  "match.started",
  "match.progress",
  "match.finished",
  "library.changed",
  "activity.started",
  "activity.updated",
  "activity.stopped",
  "watch.changed",
  "requests.changed",
  "problems.changed",
  "plex.changed",
  "plex.history.changed",
  "live.favourites.changed",
  "live.reminders.changed",
  "live.recordings.changed",
  "rows.changed",
  "lists.changed",
  "follows.changed",
  "trickplay.ready",
];

export const progress = new ProgressStore();

// Screens that follow an event themselves (the player, for its play being
// stopped) listen here; the returned function stops listening.
const followers = new Map<EventName, Set<(payload: never) => void>>();
export function onStreamEvent<N extends EventName>(name: N, fn: (payload: EventPayloads[N]) => void): () => void {
  const set = followers.get(name) ?? new Set();
  followers.set(name, set);
  set.add(fn as (payload: never) => void);
  return () => void set.delete(fn as (payload: never) => void);
}

// The browser's own wait before it reconnects a stream that dropped.
export const RECONNECT_MS = 3000;

let stopCurrent: (() => void) | null = null;

// Opens the page's one stream for the session that just began (closing one
// left from before) and returns what stops it; the browser reconnects it
// after a dropped connection. An answer that refuses the stream (a 401 once
// the session is gone, say) makes the browser give up: `refused` is asked
// whether the session still holds, and if so the stream opens again.
export function startEventStream(qc: QueryClient, refused: () => Promise<boolean>): () => void {
  stopCurrent?.();
  if (typeof EventSource === "undefined") return () => {};
  const watch = new WatchRefresher(qc);
  let stopped = false;
  let failed = false;
  let opened = false;
  let source: EventSource | null = null;
  let retry: ReturnType<typeof setTimeout> | undefined;

  const open = () => {
    const es = new EventSource("/api/events");
    source = es;
    es.onopen = () => {
      progress.update((s) => ({ ...s, connected: true }));
      if (failed) {
        failed = false;
        void qc.invalidateQueries();
        progress.notify("reopened");
      } else if (!opened) {
        // A scan the library list showed running may have ended before the
        // stream opened, with no event left to say so.
        void qc.invalidateQueries({ queryKey: keys.libraries });
      }
      opened = true;
    };
    es.onerror = () => {
      failed = true;
      progress.update((s) => ({ ...s, connected: false }));
      if (es.readyState !== EventSource.CLOSED) return;
      retry = setTimeout(() => {
        void refused().then(
          (holds) => holds && !stopped && open(),
          () => {},
        );
      }, RECONNECT_MS);
    };
    for (const name of EVENT_NAMES) {
      es.addEventListener(name, (ev) => {
        let p: EventPayloads[typeof name];
        try {
          const v: unknown = JSON.parse((ev as MessageEvent<string>).data);
          if (!v || typeof v !== "object") return;
          p = v as EventPayloads[typeof name];
        } catch {
          return;
        }
        if (isProgressEvent(name)) progress.apply(name, p as EventPayloads[typeof name & ProgressEvent]);
        cacheRule(qc, watch, name, p);
        for (const fn of followers.get(name) ?? []) (fn as (payload: typeof p) => void)(p);
      });
    }
  };

  const stop = () => {
    if (stopped) return;
    stopped = true;
    clearTimeout(retry);
    source?.close();
    if (stopCurrent === stop) stopCurrent = null;
    progress.update(() => ({ connected: false, scans: {}, matches: {}, lastScan: {}, lastMatch: {} }));
  };
  stopCurrent = stop;
  open();
  return stop;
}
