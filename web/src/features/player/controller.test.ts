import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PlayerController, type Deps, type HlsClass } from "./controller";
import type { Decision } from "./logic";
import type { Profile } from "./profile";

// A video element as far as the player uses it.
class FakeVideo extends EventTarget {
  currentTime = 0;
  duration = NaN;
  paused = true;
  ended = false;
  readyState = 0;
  src = "";
  ranges: [number, number][] = [];
  get buffered() {
    const r = this.ranges;
    return { length: r.length, start: (i: number) => r[i]![0], end: (i: number) => r[i]![1] };
  }
  play() {
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  load() {}
  removeAttribute(name: string) {
    if (name === "src") this.src = "";
  }
  canPlayType() {
    return "";
  }
}

// hls.js stand-in: records what each instance was made with.
const made: { config: Record<string, unknown>; url?: string; destroyed: boolean }[] = [];
const StubHls = class {
  static isSupported = () => true;
  static Events = { ERROR: "hlsError", FRAG_LOADED: "hlsFragLoaded", FRAG_BUFFERED: "hlsFragBuffered" };
  bandwidthEstimate = 0;
  private rec: (typeof made)[number];
  constructor(config: Record<string, unknown>) {
    this.rec = { config, destroyed: false };
    made.push(this.rec);
  }
  on() {}
  loadSource(url: string) {
    this.rec.url = url;
  }
  attachMedia() {}
  destroy() {
    this.rec.destroyed = true;
  }
} as unknown as HlsClass;

const profile: Profile = {
  name: "web",
  containers: ["mp4"],
  videoCodecs: ["h264"],
  audioCodecs: ["aac"],
  maxWidth: 1920,
  maxHeight: 1080,
  maxBitrate: 0,
  maxAudioChannels: 0,
  hdr: false,
  subtitleFormats: ["webvtt", "ass"],
};

const event = (d: Partial<Decision>): Decision => ({
  mode: "remux",
  protocol: "hls",
  playlist: "event",
  url: "/api/playback/s1/index.m3u8",
  playId: "0123456789abcdef",
  sessionId: "s1",
  durationMs: 600000,
  startMs: 0,
  resumeMs: 0,
  ...d,
});

function setup(answers: ((body: Record<string, unknown>) => Decision)[]) {
  const video = new FakeVideo();
  const asked: Record<string, unknown>[] = [];
  const released: string[] = [];
  const reports: Record<string, unknown>[] = [];
  const deps: Deps = {
    fileId: 7,
    native: false,
    profile: async () => profile,
    decide: async (body) => {
      asked.push(body);
      const next = answers[Math.min(asked.length - 1, answers.length - 1)]!;
      return next(body);
    },
    release: (id) => released.push(id),
    report: async (body) => {
      reports.push(body);
      return undefined;
    },
    Hls: StubHls,
    scope: () => 1,
  };
  const player = new PlayerController(video as unknown as HTMLVideoElement, deps, "original");
  return { video, player, asked, released, reports };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  made.length = 0;
  vi.stubGlobal("localStorage", undefined);
});
afterEach(() => vi.unstubAllGlobals());

describe("the first start resumes", () => {
  it("plays a file watched to 3 s from the start", async () => {
    const { video, player, asked } = setup([() => event({ protocol: "file", playlist: undefined, url: "/api/files/7/stream", resumeMs: 3000 })]);
    await player.begin(undefined);
    expect(asked[0]).not.toHaveProperty("startMs");
    expect(asked[0]).toMatchObject({ playlist: "vod", quality: "original", client: { product: "Pellucine Web" } });
    expect(video.src).toBe("/api/files/7/stream");
    expect(video.currentTime).toBe(0);
    player.close();
  });

  it("plays a file from its saved position", async () => {
    const { video, player } = setup([() => event({ protocol: "file", playlist: undefined, url: "/api/files/7/stream", resumeMs: 95000 })]);
    await player.begin(undefined);
    expect(video.currentTime).toBe(95);
    player.close();
  });

  it("asks again when an event session begins 20 s before the saved position", async () => {
    const { player, asked, released } = setup([
      () => event({ startMs: 80000, resumeMs: 100000 }),
      (b) => event({ sessionId: "s2", startMs: b.startMs as number, resumeMs: 100000 }),
    ]);
    await player.begin(undefined);
    expect(asked).toHaveLength(2);
    expect(asked[1]).toMatchObject({ startMs: 100000, playId: "0123456789abcdef" });
    expect(released).toEqual(["s1"]);
    expect(made).toHaveLength(1);
    expect(made[0]!.config.startPosition).toBe(0);
    expect(player.view.offset).toBe(100);
    player.close();
  });

  it("plays on when an event session begins 12 s before the saved position", async () => {
    const { player, asked } = setup([() => event({ startMs: 88000, resumeMs: 100000 })]);
    await player.begin(undefined);
    expect(asked).toHaveLength(1);
    expect(made[0]!.config).toMatchObject({ startPosition: 12, maxBufferLength: 30, maxMaxBufferLength: 45, maxBufferSize: 32000000, backBufferLength: 30 });
    expect(made[0]!.url).toBe("/api/playback/s1/index.m3u8");
    player.close();
  });

  it("starts where the start parameter says, without resuming", async () => {
    const { player, asked } = setup([(b) => event({ startMs: b.startMs as number })]);
    await player.begin(42.5);
    expect(asked[0]).toMatchObject({ startMs: 42500 });
    expect(made[0]!.config.startPosition).toBe(0);
    player.close();
  });
});

describe("seeking an event session", () => {
  it("moves the element inside the buffer and starts a new session beyond it", async () => {
    const { video, player, asked, released } = setup([(b) => event({ startMs: (b.startMs as number) ?? 0, resumeMs: 0 })]);
    await player.begin(300);
    video.ranges = [[0, 20]];
    // 300 s plus 20 s buffered (and half a second of slack).
    player.seek(315);
    expect(video.currentTime).toBe(15);
    expect(asked).toHaveLength(1);

    player.seek(400);
    await settle();
    await settle();
    expect(asked).toHaveLength(2);
    expect(asked[1]).toMatchObject({ startMs: 400000, playId: "0123456789abcdef" });
    expect(released).toEqual(["s1"]);
    expect(player.view.offset).toBe(400);

    // Before the session's start is beyond it too.
    player.seek(100);
    await settle();
    await settle();
    expect(asked[2]).toMatchObject({ startMs: 100000 });
    player.close();
  });

  it("moves a file's element anywhere", async () => {
    const { video, player, asked } = setup([() => event({ protocol: "file", playlist: undefined, url: "/f" })]);
    await player.begin(0);
    player.seek(500);
    expect(video.currentTime).toBe(500);
    player.seek(-5);
    expect(video.currentTime).toBe(0);
    expect(asked).toHaveLength(1);
    player.close();
  });
});

describe("reports and stops", () => {
  it("reports state changes with the play id, and a stop once", async () => {
    const { video, player, reports, released } = setup([() => event({ startMs: 60000 })]);
    await player.begin(60);
    video.currentTime = 5;
    video.dispatchEvent(new Event("playing"));
    expect(reports.at(-1)).toMatchObject({ state: "playing", positionMs: 65000, playId: "0123456789abcdef", durationMs: 600000 });
    expect(reports.at(-1)!.startupMs).toBeGreaterThanOrEqual(1);
    player.close();
    expect(reports.at(-1)).toMatchObject({ state: "stopped" });
    expect(released).toEqual(["s1"]);
    expect(made[0]!.destroyed).toBe(true);
  });

  it("stops for good on the server's word, and reports nothing after", async () => {
    const { video, player, reports } = setup([() => event({})]);
    await player.begin(0);
    player.activityStopped({ playId: "0123456789abcdef", reason: "terminated", message: "Maintenance" });
    expect(player.view.stopped).toEqual({ message: "Maintenance" });
    const before = reports.length;
    video.dispatchEvent(new Event("playing"));
    player.close();
    expect(reports).toHaveLength(before);
  });

  it("ignores a stop of another play", async () => {
    const { player } = setup([() => event({})]);
    await player.begin(0);
    player.activityStopped({ playId: "ffffffffffffffff", reason: "terminated" });
    player.activityStopped({ playId: "0123456789abcdef", reason: "ended" });
    expect(player.view.stopped).toBeUndefined();
    player.close();
  });

  it("shows a failed decision's message", async () => {
    const { player } = setup([
      () => {
        throw new Error("This file is missing from its folder.");
      },
    ]);
    await player.begin(0);
    expect(player.view.error).toBe("This file is missing from its folder.");
    player.close();
  });

  it("drops the session of an answer that comes after the player closed", async () => {
    let release!: (d: Decision) => void;
    const { player, released } = setup([() => event({})]);
    const slow = new Promise<Decision>((r) => (release = r));
    (player as unknown as { deps: Deps }).deps.decide = () => slow;
    const first = player.begin(0);
    await settle();
    player.close();
    release(event({ sessionId: "late" }));
    await first;
    expect(released).toEqual(["late"]);
  });
});
