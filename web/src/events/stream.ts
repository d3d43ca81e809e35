// The page's one event stream and what each event does to the progress
// store and the query cache.
import type { QueryClient, QueryKey } from "@tanstack/react-query";

type Payload = Record<string, unknown> & { libraryId?: number };

export interface Progress {
  connected: boolean;
  scans: Record<number, Payload>;
  matches: Record<number, Payload>;
  lastScan: Record<number, { finished?: Payload; failed?: Payload; at: number }>;
  lastMatch: Record<number, { finished?: Payload; at: number }>;
}

type Listener = () => void;
type Notice = "reopened" | "changed";

export class ProgressStore {
  state: Progress = { connected: false, scans: {}, matches: {}, lastScan: {}, lastMatch: {} };
  private listeners = new Set<Listener>();
  private notices = new Set<(n: Notice, payload?: Payload) => void>();

  subscribe = (l: Listener) => {
    this.listeners.add(l);
    return () => void this.listeners.delete(l);
  };
  snapshot = () => this.state;
  onNotice(l: (n: Notice, payload?: Payload) => void) {
    this.notices.add(l);
    return () => void this.notices.delete(l);
  }
  notify(n: Notice, payload?: Payload) {
    for (const l of this.notices) l(n, payload);
  }
  update(fn: (s: Progress) => Progress) {
    this.state = fn(this.state);
    for (const l of this.listeners) l();
  }

  apply(name: string, p: Payload, now = Date.now()) {
    const id = typeof p.libraryId === "number" ? p.libraryId : -1;
    const without = <T,>(m: Record<number, T>) => {
      const { [id]: _gone, ...rest } = m;
      return rest;
    };
    switch (name) {
      case "scan.started":
        return this.update((s) => ({ ...s, scans: { ...s.scans, [id]: { ...p, scanned: 0 } } }));
      case "scan.progress":
        return this.update((s) => ({ ...s, scans: { ...s.scans, [id]: p } }));
      case "scan.finished":
        return this.update((s) => ({ ...s, scans: without(s.scans), lastScan: { ...s.lastScan, [id]: { finished: p, at: now } } }));
      case "scan.failed":
        return this.update((s) => ({ ...s, scans: without(s.scans), lastScan: { ...s.lastScan, [id]: { failed: p, at: now } } }));
      case "match.started":
        return this.update((s) => ({ ...s, matches: { ...s.matches, [id]: { ...p, done: 0 } } }));
      case "match.progress":
        return this.update((s) => ({ ...s, matches: { ...s.matches, [id]: p } }));
      case "match.finished":
        return this.update((s) => ({ ...s, matches: without(s.matches), lastMatch: { ...s.lastMatch, [id]: { finished: p, at: now } } }));
      case "library.changed":
        return this.notify("changed", p);
    }
  }
}

const WATCH_PREFIXES = ["home", "items", "rows", "lists", "movie", "show", "related", "search", "person", "collection"];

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
    const match = (q: { queryKey: QueryKey }) => WATCH_PREFIXES.includes(String(q.queryKey[0]));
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
export function cacheRule(qc: QueryClient, watch: WatchRefresher, name: string, p: Payload) {
  const inv = (...keys: QueryKey[]) => {
    for (const queryKey of keys) void qc.invalidateQueries({ queryKey });
  };
  const liveKeys: QueryKey[] = [["live-tv", "guide"], ["live-tv", "channels"], ["live-tv", "search"], ["live-tv", "reminders"]];
  switch (name) {
    case "scan.finished":
    case "scan.failed":
    case "match.finished":
      return inv(["libraries"]);
    case "library.changed": {
      const id = p.libraryId;
      return inv(["libraries"], ["files", id], ["items", id], ["rows", id], ["home"], ["lists"], ["row-layout"], ["movie"], ["show"], ["related"]);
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

export const EVENT_NAMES = [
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
let source: EventSource | null = null;

// Opens the stream once for the life of the page; the browser reconnects it.
export function openEventStream(qc: QueryClient) {
  if (source || typeof EventSource === "undefined") return;
  const watch = new WatchRefresher(qc);
  let failed = false;
  source = new EventSource("/api/events");
  source.onopen = () => {
    progress.update((s) => ({ ...s, connected: true }));
    if (failed) {
      failed = false;
      void qc.invalidateQueries();
      progress.notify("reopened");
    }
  };
  source.onerror = () => {
    failed = true;
    progress.update((s) => ({ ...s, connected: false }));
  };
  for (const name of EVENT_NAMES) {
    source.addEventListener(name, (ev) => {
      let p: Payload = {};
      try {
        const v: unknown = JSON.parse((ev as MessageEvent<string>).data);
        if (v && typeof v === "object") p = v as Payload;
      } catch {
        return;
      }
      progress.apply(name, p);
      cacheRule(qc, watch, name, p);
    });
  }
}
