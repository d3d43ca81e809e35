import { afterEach, describe, expect, it, vi } from "vitest";
import { deviceId, scheduleSkip, bufferedAhead, headerTitle, readVolume, reportDue, resumeCorrection, seekPlan, segmentMarks, skipAction, skipTarget, StallMeter, activeSegment } from "./logic";
import { defaultQuality, stepLabel, withQuality } from "./quality";
import { detectWeb, type Probes } from "./profile";

// A local storage that holds what the test puts in it.
function storage(values: Record<string, string>) {
  const s = {
    getItem: (k: string) => values[k] ?? null,
    setItem: (k: string, v: string) => void (values[k] = v),
    removeItem: (k: string) => void delete values[k],
  };
  vi.stubGlobal("localStorage", s);
}
afterEach(() => vi.unstubAllGlobals());

describe("resume correction", () => {
  const file = { protocol: "file" as const, playlist: undefined, startMs: 0 };
  const ev = { protocol: "hls" as const, playlist: "event" as const };
  it.each([
    ["a file watched to 3 s starts at 0", { ...file, resumeMs: 3000 }, { at: 0 }],
    ["a file resumes at its position", { ...file, resumeMs: 95000 }, { at: 95 }],
    ["an event session 20 s early is asked again", { ...ev, startMs: 80000, resumeMs: 100000 }, { again: 100 }],
    ["an event session 12 s early plays on", { ...ev, startMs: 88000, resumeMs: 100000 }, { at: 100 }],
    ["an event session after the position is asked again", { ...ev, startMs: 101000, resumeMs: 100000 }, { again: 100 }],
    ["a VOD playlist resumes like a file", { protocol: "hls" as const, playlist: "vod" as const, startMs: 0, resumeMs: 100000 }, { at: 100 }],
  ])("%s", (_name, d, want) => {
    expect(resumeCorrection(d)).toEqual(want);
  });
});

describe("seek targets", () => {
  it.each([
    ["inside the buffer of an event session", 315, { offset: 300, direct: false, bufferedEnd: 20 }, { element: 15 }],
    ["at the buffer's end plus slack", 320.5, { offset: 300, direct: false, bufferedEnd: 20 }, { element: 20.5 }],
    ["beyond the buffer", 321, { offset: 300, direct: false, bufferedEnd: 20 }, { restart: 321 }],
    ["before the session's start", 299, { offset: 300, direct: false, bufferedEnd: 20 }, { restart: 299 }],
    ["anywhere in a file", 5000, { offset: 0, direct: true, bufferedEnd: 3 }, { element: 5000 }],
  ])("%s", (_name, t, o, want) => {
    expect(seekPlan(t, o)).toEqual(want);
  });

  it("counts the buffer ahead through small gaps only", () => {
    expect(bufferedAhead([[0, 10], [10.4, 20], [21, 30]], 5)).toBeCloseTo(15);
    expect(bufferedAhead([[0, 10]], 12)).toBe(0);
    expect(bufferedAhead([[10, 20]], 9.8)).toBeCloseTo(10.2);
  });
});

describe("report timing", () => {
  it.each([
    [{ seeked: true, automatic: false, state: "paused" as const }, 1000, true],
    [{ seeked: false, automatic: true, state: "buffering" as const }, 5000, true],
    [{ seeked: false, automatic: true, state: "paused" as const }, 5000, false],
    [{ seeked: false, automatic: false, state: "playing" as const }, 9999, false],
    [{ seeked: false, automatic: false, state: "playing" as const }, 10000, true],
    [{ seeked: false, automatic: false, state: "paused" as const }, 29000, false],
  ])("%o after %i ms: %s", (o, since, want) => {
    expect(reportDue(since, o)).toBe(want);
  });

  it("counts a stall only after the first frame and not after a seek", () => {
    const m = new StallMeter();
    m.asked(0);
    expect(m.waiting(10)).toBe(false);
    m.playing(250);
    expect(m.startupMs).toBe(250);
    expect(m.waiting(2000)).toBe(true);
    m.playing(2600);
    expect(m.waiting(3000)).toBe(false); // within 1 s of the last
    m.excuse();
    expect(m.waiting(5000)).toBe(false);
    expect([m.stalls, m.stallMs]).toEqual([1, 600]);
    expect(m.takeStartup()).toBe(250);
    expect(m.takeStartup()).toBeUndefined();
  });
});

describe("skip buttons", () => {
  const intro = (ms: number) => ({ kind: "intro", startMs: 10000, endMs: 10000 + ms });
  it.each([
    ["a 2.5 s intro asks nothing", "ask", intro(2500), false, { button: false, skip: null }],
    ["a 2.5 s intro skips in auto", "auto", intro(2500), false, { button: false, skip: "now" }],
    ["auto leaves a seeked-into intro to a button", "auto", intro(30000), true, { button: true, skip: null }],
    ["auto-delay fills the button and skips", "auto-delay", intro(30000), false, { button: true, skip: "timed" }],
    ["auto-delay after a seek only asks", "auto-delay", intro(30000), true, { button: true, skip: null }],
    ["none shows nothing", "none", intro(30000), false, { button: false, skip: null }],
    ["ask shows a button", "ask", intro(30000), false, { button: true, skip: null }],
  ] as const)("%s", (_name, mode, seg, handled, want) => {
    expect(skipAction(mode, seg, 600000, handled)).toEqual(want);
  });

  it("skips at once in auto, after 3 s in auto-delay, never when asking", () => {
    vi.useFakeTimers();
    try {
      const skipped: string[] = [];
      scheduleSkip(skipAction("auto", intro(2500), 600000, false), () => skipped.push("auto"));
      scheduleSkip(skipAction("auto-delay", intro(30000), 600000, false), () => skipped.push("delay"));
      const cancelled = scheduleSkip(skipAction("auto-delay", intro(30000), 600000, false), () => skipped.push("cancelled"));
      scheduleSkip(skipAction("ask", intro(30000), 600000, false), () => skipped.push("ask"));
      expect(skipped).toEqual(["auto"]);
      vi.advanceTimersByTime(2999);
      cancelled();
      expect(skipped).toEqual(["auto"]);
      vi.advanceTimersByTime(1);
      expect(skipped).toEqual(["auto", "delay"]);
      vi.advanceTimersByTime(60000);
      expect(skipped).toEqual(["auto", "delay"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("finds the playing segment and where skipping goes", () => {
    const segs = [
      { kind: "intro", startMs: 0, endMs: 500 },
      { kind: "intro", startMs: 1000, endMs: 60000 },
      { kind: "credits", startMs: 590000, final: true },
    ];
    expect(activeSegment(segs, 200, 600000, false)).toBeUndefined();
    expect(activeSegment(segs, 30000, 600000, false)).toBe(segs[1]);
    expect(activeSegment(segs, 59600, 600000, false)).toBeUndefined();
    expect(activeSegment(segs, 595000, 600000, false)).toBe(segs[2]);
    expect(activeSegment(segs, 595000, 600000, true)).toBeUndefined();
    expect(skipTarget(segs[1]!, 600000)).toBe(60);
    expect(skipTarget(segs[2]!, 600000)).toBe("finished");
  });

  it("marks the seek bar", () => {
    const marks = segmentMarks(
      [
        { kind: "intro", startMs: 60000, endMs: 120000 },
        { kind: "recap", startMs: 0, endMs: 500 },
        { kind: "credits", startMs: 3000000, endMs: 3599500 },
        { kind: "commercial", startMs: 1000000, endMs: 1001000 },
      ],
      3600000,
    );
    expect(marks.map((m) => m.label)).toEqual(["Intro, 1:00 to 2:00", "Credits, from 50:00", "Ad, 16:40 to 16:41"]);
    expect(marks[0]!.left).toBeCloseTo(1.6667, 3);
    expect(marks[2]!.width).toBe(0.4);
  });
});

describe("header title", () => {
  it.each([
    ["Heat · 1995", { kicker: "Heat", heading: "" }],
    ["The Show · S1E2 Pilot", { kicker: "The Show", heading: "S1 E2 · Pilot" }],
    ["The Show · S01E02-E03 Two Parts", { kicker: "The Show", heading: "S1 E2 · Two Parts" }],
    ["Heat · Official Trailer", { kicker: "Heat", heading: "Official Trailer" }],
    ["Heat", { kicker: undefined, heading: "Heat" }],
  ])("%s", (title, want) => {
    expect(headerTitle(title)).toEqual(want);
  });
});

describe("remembered choices", () => {
  it("keeps one device id for the page when storage refuses it, even on a plain-HTTP page", () => {
    vi.stubGlobal("localStorage", undefined);
    vi.stubGlobal("crypto", { getRandomValues: (b: Uint8Array) => b.map((_, i) => i * 17) });
    const id = deviceId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(deviceId()).toBe(id);
  });

  it("keeps the device id in local storage", () => {
    const kept: Record<string, string> = {};
    storage(kept);
    const id = deviceId();
    expect(kept["pellucine.deviceId"]).toBe(id);
    expect(deviceId()).toBe(id);
  });

  it.each([
    ["loud", { level: 1, muted: false }],
    [JSON.stringify({ level: 0.456, muted: true }), { level: 0.46, muted: true }],
    [JSON.stringify({ level: 7 }), { level: 1, muted: false }],
    [JSON.stringify([1]), { level: 1, muted: false }],
  ])("volume %s", (stored, want) => {
    storage({ "pelc.player.volume": stored });
    expect(readVolume()).toEqual(want);
  });

  it.each([
    [undefined, 30, "auto"],
    [undefined, 2, "original"],
    ["720", 30, "720"],
    ["1440", 30, "original"],
    ["auto", 2, "original"],
  ])("quality %s at API level %i is %s", (stored, level, want) => {
    storage(stored === undefined ? {} : { "pellucine.quality": stored });
    expect(defaultQuality(level)).toBe(want);
  });

  it("limits the profile to a fixed step", () => {
    const p = { name: "web", containers: [], videoCodecs: [], audioCodecs: [], maxWidth: 3840, maxHeight: 2160, maxBitrate: 0, maxAudioChannels: 0, hdr: false, subtitleFormats: [] };
    expect(withQuality(p, "720")).toMatchObject({ maxWidth: 1280, maxHeight: 720, maxBitrate: 4000000 });
    expect(withQuality(p, "auto")).toBe(p);
    expect([stepLabel("original"), stepLabel("2160"), stepLabel("480")]).toEqual(["Original", "4K", "480p"]);
  });
});

describe("profile detection", () => {
  const chromium: Probes = {
    mse: (t) => /avc1|av01\.0\.0[48]M\.08|vp9|vp09|mp4a\.40\.2|opus|flac|mp4a\.69/.test(t) && !/av01\.0\.12M/.test(t),
    element: (t) => t === "audio/mpeg",
    hdrScreen: false,
  };
  it("lists what the browser decodes, at 1080p when one codec lacks 4K", async () => {
    const p = await detectWeb(chromium);
    expect(p.videoCodecs).toEqual(["h264", "av1", "vp9"]);
    expect(p.audioCodecs).toEqual(["aac", "mp3", "opus", "flac"]);
    expect(p.containers).toEqual(["mp4", "webm"]);
    expect([p.maxWidth, p.maxHeight]).toEqual([1920, 1080]);
    expect(p.hdrTypes).toBeUndefined();
  });
  it("takes a decoding test that throws as a pass and assumes HDR types without a 10-bit decoder", async () => {
    const p = await detectWeb({
      ...chromium,
      mse: (t) => /avc1/.test(t),
      decode: async () => {
        throw new Error("no");
      },
      hdrScreen: true,
    });
    expect(p.videoCodecs).toEqual(["h264"]);
    expect([p.maxWidth, p.hdr, p.hdrTypes]).toEqual([3840, true, ["hdr10", "hlg"]]);
  });
});
