import { describe, expect, it } from "vitest";
import { bytes, count, date, duration, language, minutes, resolution, sentence, timeAgo, waitText } from "./format";

describe("format", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [10 * 1024 * 1024, "10 MB"],
    [3 * 1024 ** 5, "3072 TB"],
  ])("bytes(%d)", (n, want) => expect(bytes(n)).toBe(want));
  it.each([
    [0, ""],
    [61000, "1:01"],
    [3723400, "1:02:03"],
  ])("duration(%d)", (n, want) => expect(duration(n)).toBe(want));
  it.each([
    [0, ""],
    [45, "45 min"],
    [60, "1 h"],
    [135, "2 h 15 min"],
  ])("minutes(%d)", (n, want) => expect(minutes(n)).toBe(want));
  it("time ago", () => {
    const now = Date.parse("2025-01-31T12:00:00Z");
    const ago = (ms: number) => timeAgo(now - ms, now);
    expect(timeAgo(undefined, now)).toBe("never");
    expect(ago(30e3)).toBe("just now");
    expect(ago(5 * 60e3)).toBe("5 min ago");
    expect(ago(3 * 3600e3)).toBe("3 h ago");
    expect(ago(86400e3)).toBe("yesterday");
    expect(ago(10 * 86400e3)).toBe("10 days ago");
    expect(ago(90 * 86400e3)).toBe("3 mo ago");
    expect(ago(800 * 86400e3)).toBe("2 y ago");
    expect(ago(-3600e3)).toBe("tomorrow");
    expect(ago(-3 * 86400e3)).toBe("in 3 days");
  });
  it("sentence, count and waits", () => {
    expect(sentence(" folder not found: /x ")).toBe("Folder not found: /x.");
    expect(sentence("done!")).toBe("Done!");
    expect(count(1, "file")).toBe("1 file");
    expect(count(2, "file")).toBe("2 files");
    expect(waitText(1)).toBe("1 second");
    expect(waitText(59)).toBe("59 seconds");
    expect(waitText(61)).toBe("2 minutes");
  });
  it.each([
    [3840, 2160, "4K"],
    [3840, 1600, "4K"],
    [1920, 800, "1080p"],
    [1280, 720, "720p"],
    [720, 576, "SD"],
    [0, 1080, ""],
  ])("resolution(%d, %d)", (w, h, want) => expect(resolution(w, h)).toBe(want));
  it.each([
    [undefined, "Unknown language"],
    ["und", "Unknown language"],
    ["eng", "English"],
    ["fre", "French"],
    ["qqx", "QQX"],
  ])("language(%s)", (code, want) => expect(language(code)).toBe(want));
  it("reads a bare date as a local date and keeps what it cannot read", () => {
    expect(date("2019-05-03")).toBe(new Date(2019, 4, 3).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" }));
    expect(date("soon")).toBe("soon");
    expect(date(undefined)).toBe("");
  });
});
