// One player: asks the server how to play, attaches the answer to the video
// element, keeps the server's session and play alive with reports, and
// replaces the session on seeks beyond what is buffered. The screen draws
// what `view` holds; everything here runs on the page's one event loop, and
// the attempt counter drops answers that arrive too late.
import {
  bufferedAhead,
  clientIdentity,
  offsetOf,
  rangeList,
  reportDue,
  resumeCorrection,
  seekPlan,
  smallGap,
  StallMeter,
  ThroughputMeter,
  type Decision,
  type PlayState,
} from "./logic";
import type { Profile } from "./profile";
import { withQuality } from "./quality";

// The fixed buffer limits: 30 s ahead (45 s at most, 32 MB), 30 s behind.
export const HLS_CONFIG = {
  maxBufferLength: 30,
  maxMaxBufferLength: 45,
  maxBufferSize: 32000000,
  backBufferLength: 30,
  frontBufferFlushThreshold: 60,
  liveDurationInfinity: false,
};

type Handler = (event: string, data: any) => void; // eslint-disable-line @typescript-eslint/no-explicit-any

// What the player uses of hls.js.
export interface HlsLike {
  on(event: string, handler: Handler): void;
  loadSource(url: string): void;
  attachMedia(media: HTMLMediaElement): void;
  destroy(): void;
  bandwidthEstimate: number;
}
export interface HlsClass {
  new (config: Record<string, unknown>): HlsLike;
  isSupported(): boolean;
  Events: { ERROR: string; FRAG_LOADED: string; FRAG_BUFFERED: string };
}

export interface ProgressReply {
  playId?: string;
  directive?: { action: "stop" | "quality"; message?: string; quality?: string; generation?: number };
}

export interface Deps {
  fileId: number;
  native: boolean;
  profile: () => Promise<Profile>;
  decide: (body: Record<string, unknown>) => Promise<Decision>;
  release: (sessionId: string) => void;
  report: (body: Record<string, unknown>) => Promise<ProgressReply | undefined>;
  Hls?: HlsClass;
  // The sign-in scope: work begun under another is dropped.
  scope: () => number;
  now?: () => number;
}

export interface View {
  decision?: Decision;
  offset: number;
  error?: string;
  // A passing note over the picture.
  notice?: string;
  stopped?: { message?: string };
  // The viewer's quality pick.
  quality: string;
}

export interface StartOptions {
  resume?: boolean;
  quality?: string;
  audioIndex?: number;
  subtitleId?: string;
}

export class PlayerController {
  view: View;
  private listeners = new Set<() => void>();
  private attempt = 0;
  private sessionId: string | undefined;
  private playId: string | undefined;
  private hls: HlsLike | undefined;
  private mainBuffered = false;
  private state: PlayState = "paused";
  private lastReport = -Infinity;
  private seekedSinceReport = false;
  private closed = false;
  // The play was finished by skipping its final segment.
  private finished = false;
  private ticker: ReturnType<typeof setInterval> | undefined;
  private audioIndex: number | undefined;
  private subtitleId: string | undefined;
  private readonly scopeAtStart: number;
  readonly stall = new StallMeter();
  readonly throughput = new ThroughputMeter();
  // Whether the server ordered a report's throughput from our own meter
  // (automatic recovery); else hls.js's estimate is sent.
  private autoRecovery = false;
  private detach: (() => void) | undefined;
  private slowShown = false;
  private noticeTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly video: HTMLVideoElement,
    private readonly deps: Deps,
    quality: string,
  ) {
    this.view = { offset: 0, quality };
    this.scopeAtStart = deps.scope();
    this.detach = this.listen();
  }

  private now = () => (this.deps.now ?? Date.now)();

  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => void this.listeners.delete(l);
  };
  snapshot = () => this.view;
  private set(change: Partial<View>) {
    this.view = { ...this.view, ...change };
    for (const l of this.listeners) l();
  }

  private live() {
    return !this.closed && !this.view.stopped && this.deps.scope() === this.scopeAtStart;
  }

  // The file position in seconds: the element's time after the offset.
  position(): number {
    return this.view.offset + (this.video.currentTime || 0);
  }

  durationMs(): number {
    const d = this.view.decision?.durationMs;
    if (d && d > 0) return d;
    const el = this.video.duration;
    return Number.isFinite(el) && el > 0 ? Math.round((this.view.offset + el) * 1000) : 0;
  }

  // The first start: from `start` seconds when given, else where the viewer
  // left off.
  begin(start: number | undefined, opts: { audioIndex?: number; subtitleId?: string } = {}) {
    this.audioIndex = opts.audioIndex;
    this.subtitleId = opts.subtitleId;
    this.ticker = setInterval(() => this.tick(), 1000);
    return this.start(start ?? 0, { resume: start === undefined });
  }

  // Starts, or starts again, at t seconds of the file.
  async start(t: number, opts: StartOptions = {}): Promise<void> {
    const attempt = ++this.attempt;
    if (opts.quality !== undefined) this.set({ quality: opts.quality });
    if (opts.audioIndex !== undefined) this.audioIndex = opts.audioIndex;
    if (opts.subtitleId !== undefined) this.subtitleId = opts.subtitleId;
    if (this.sessionId) {
      this.deps.release(this.sessionId);
      this.sessionId = undefined;
    }
    const quality = this.view.quality;
    const profile = withQuality(await this.deps.profile(), quality);
    const body: Record<string, unknown> = {
      profile,
      quality,
      client: clientIdentity(),
      playlist: "vod",
    };
    if (!opts.resume) body.startMs = Math.max(0, Math.floor(t * 1000));
    if (this.audioIndex !== undefined) body.audioIndex = this.audioIndex;
    if (this.subtitleId === "off") body.subtitleMode = "off";
    else if (this.subtitleId !== undefined) body.subtitleId = this.subtitleId;
    if (this.playId) body.playId = this.playId;
    this.stall.asked(this.now());
    let d: Decision;
    try {
      d = await this.deps.decide(body);
    } catch (e) {
      if (attempt === this.attempt && this.live()) this.set({ error: e instanceof Error ? e.message : String(e) });
      return;
    }
    if (attempt !== this.attempt || !this.live()) {
      if (d.sessionId) this.deps.release(d.sessionId);
      return;
    }
    this.sessionId = d.sessionId;
    this.playId = d.playId;
    this.set({ decision: d, error: undefined });
    if (opts.resume) {
      const r = resumeCorrection(d);
      if ("again" in r) return this.start(r.again, { ...opts, resume: false });
      t = r.at;
    }
    this.attach(d, t);
  }

  private mediaUrl(d: Decision): string {
    // The browser's own player cannot send the session cookie with every
    // request it makes, so its URLs carry the media token.
    if (!this.deps.native || !d.mediaToken) return d.url;
    const sep = d.url.includes("?") ? "&" : "?";
    return `${d.url}${sep}${d.mediaToken.param ?? "access_token"}=${encodeURIComponent(d.mediaToken.token)}`;
  }

  private destroyHls() {
    this.hls?.destroy();
    this.hls = undefined;
  }

  private attach(d: Decision, t: number) {
    this.destroyHls();
    this.throughput.reset();
    this.mainBuffered = false;
    const v = this.video;
    const url = this.mediaUrl(d);
    if (d.protocol === "file" || (d.playlist === "vod" && this.deps.native)) {
      this.set({ offset: 0 });
      v.src = url;
      if (d.protocol === "file") v.currentTime = t;
      else v.addEventListener("loadedmetadata", () => (v.currentTime = t), { once: true });
    } else {
      const offset = offsetOf(d);
      this.set({ offset });
      const Hls = this.deps.Hls;
      if (Hls && Hls.isSupported() && !this.deps.native) {
        const hls = new Hls({ ...HLS_CONFIG, startPosition: Math.max(0, t - offset) });
        this.hls = hls;
        hls.on(Hls.Events.ERROR, (_e, data: { fatal?: boolean; details?: string }) => {
          if (!data?.fatal || this.hls !== hls) return;
          this.destroyHls();
          this.set({ error: "Playback error: " + (data.details ?? "unknown") });
        });
        hls.on(Hls.Events.FRAG_BUFFERED, (_e, data: { frag?: { type?: string } }) => {
          if (data?.frag?.type === "main") this.mainBuffered = true;
        });
        hls.on(Hls.Events.FRAG_LOADED, (_e, data: { frag?: { type?: string; sn?: unknown; stats?: { loaded?: number; loading?: { start?: number; end?: number } } } }) => {
          const f = data?.frag;
          if (!f || f.type !== "main" || f.sn === "initSegment") return;
          this.throughput.add(f.stats?.loaded ?? 0, f.stats?.loading?.start, f.stats?.loading?.end, this.now());
        });
        hls.loadSource(url);
        hls.attachMedia(v);
      } else if (v.canPlayType("application/vnd.apple.mpegurl") !== "") {
        v.src = url;
      } else {
        this.set({ error: "This browser cannot play HLS streams." });
        return;
      }
    }
    void v.play()?.catch((e: unknown) => {
      // Refused by the autoplay rule: the wait for a press is no error.
      if (e instanceof Error && e.name === "NotAllowedError") this.stall.stopStartup();
    });
  }

  // ---- Element events ----

  private listen(): () => void {
    const v = this.video;
    const on: [string, () => void][] = [
      ["playing", () => {
        this.stall.playing(this.now());
        this.changeState("playing");
      }],
      ["waiting", () => {
        const ranges = rangeList(v.buffered);
        const counted = this.stall.waiting(this.now(), smallGap(ranges, v.currentTime));
        if (counted && this.view.decision?.auto?.step === "360" && !this.slowShown) {
          this.slowShown = true;
          this.notify("Your connection is too slow to play this smoothly.");
        }
        this.changeState("buffering");
      }],
      ["pause", () => {
        this.stall.paused(this.now());
        this.stall.excuse();
        if (!v.ended) this.changeState("paused");
      }],
      ["ended", () => this.changeState("paused")],
      ["seeking", () => this.stall.excuse()],
      ["seeked", () => {
        this.seekedSinceReport = true;
        this.stall.seeked(!v.paused && v.readyState >= 3);
      }],
    ];
    for (const [name, fn] of on) v.addEventListener(name, fn);
    const hide = () => this.sendReport("closed");
    globalThis.addEventListener?.("pagehide", hide);
    return () => {
      for (const [name, fn] of on) v.removeEventListener(name, fn);
      globalThis.removeEventListener?.("pagehide", hide);
    };
  }

  private changeState(s: PlayState) {
    const changed = s !== this.state;
    this.state = s;
    if (changed) this.sendReport(s);
  }

  // Notices vanish after 6 s.
  private notify(text: string | undefined) {
    clearTimeout(this.noticeTimer);
    this.set({ notice: text });
    if (text) this.noticeTimer = setTimeout(() => this.set({ notice: undefined }), 6000);
  }

  // ---- Reports ----

  private tick() {
    if (!this.live()) return;
    const automatic = this.view.quality === "auto" && !!this.view.decision?.auto;
    if (reportDue(this.now() - this.lastReport, { seeked: this.seekedSinceReport, automatic, state: this.state })) {
      this.sendReport(this.state);
    }
  }

  private reportBody(state: string): Record<string, unknown> | undefined {
    if (!this.playId) return undefined;
    const v = this.video;
    const ms = (s: number) => Math.max(0, Math.round(s * 1000));
    const body: Record<string, unknown> = {
      positionMs: this.finished ? Math.max(0, this.durationMs()) : ms(this.position()),
      durationMs: Math.max(0, this.durationMs()),
      playId: this.playId,
      state,
      bufferedMs: ms(bufferedAhead(rangeList(v.buffered), v.currentTime)),
      stalls: this.stall.stalls,
      stallMs: this.stall.stallMs,
    };
    if (this.autoRecovery) {
      const t = this.throughput.read(this.now());
      if (t) Object.assign(body, { throughputBps: t.bps, throughputAgeMs: t.ageMs });
    } else if (this.hls && this.mainBuffered && this.hls.bandwidthEstimate > 0) {
      body.throughputBps = Math.round(this.hls.bandwidthEstimate);
    }
    const startup = state === "playing" ? this.stall.takeStartup() : undefined;
    if (startup !== undefined) body.startupMs = startup;
    return body;
  }

  private sendReport(state: string) {
    if (this.view.stopped || this.deps.scope() !== this.scopeAtStart) return;
    const body = this.reportBody(state);
    if (!body) return;
    this.lastReport = this.now();
    this.seekedSinceReport = false;
    void this.deps.report(body).then(
      (reply) => this.onReply(reply),
      () => {},
    );
  }

  private onReply(reply: ProgressReply | undefined) {
    if (!reply || this.view.stopped) return;
    if (reply.playId) this.playId = reply.playId;
    if (reply.directive?.action === "stop") this.stopByServer(reply.directive.message);
  }

  // ---- Commands ----

  // The server's admin ended this play: it stops for good.
  stopByServer(message?: string) {
    if (this.view.stopped) return;
    this.destroyHls();
    this.video.pause();
    this.video.removeAttribute("src");
    this.video.load();
    this.set({ stopped: { message: message || undefined } });
  }

  // An "activity.stopped" event from the server's stream.
  activityStopped(e: { playId?: string; reason?: string; message?: string }) {
    if (e.reason === "terminated" && e.playId && e.playId === this.playId) this.stopByServer(e.message);
  }

  currentPlayId() {
    return this.playId;
  }

  // Moves to t seconds of the file, in the element when it holds that time.
  seek(t: number) {
    const d = this.view.decision;
    if (!d || this.view.stopped) return;
    const dur = this.durationMs() / 1000;
    const target = Math.min(Math.max(0, t), dur > 0 ? dur : t);
    const ranges = rangeList(this.video.buffered);
    const bufferedEnd = ranges.reduce((m, [, e]) => Math.max(m, e), 0);
    const plan = seekPlan(target, { offset: this.view.offset, direct: d.protocol === "file" || d.playlist === "vod", bufferedEnd });
    this.stall.excuse();
    if ("element" in plan) this.video.currentTime = plan.element;
    else void this.start(plan.restart);
  }

  // A manual quality pick: restarts here, without resume.
  pickQuality(id: string) {
    this.notify(undefined);
    this.set({ error: undefined });
    void this.start(this.position(), { quality: id });
  }

  // Skipping a segment that runs to the end finishes the play: reported at
  // its full length, without the play's fields.
  finish() {
    if (this.finished || this.view.stopped || this.deps.scope() !== this.scopeAtStart) return;
    this.finished = true;
    const d = Math.max(0, this.durationMs());
    void this.deps.report({ positionMs: d, durationMs: d }).catch(() => {});
  }

  // Leaving the player: reports the stop and frees every session.
  close() {
    if (this.closed) return;
    this.sendReport("stopped");
    this.closed = true;
    this.attempt++;
    clearInterval(this.ticker);
    clearTimeout(this.noticeTimer);
    this.destroyHls();
    this.detach?.();
    if (this.sessionId) this.deps.release(this.sessionId);
    this.sessionId = undefined;
  }
}
