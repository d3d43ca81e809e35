import { describe, expect, it } from "vitest";
import type { Library } from "../../shared/api/types";
import type { Progress } from "../../shared/events/stream";
import { summary } from "./LibraryStatus";

const lib = (id: number, name: string, more: Partial<Library> = {}): Library =>
  ({ id, name, type: "movie", path: "/m", fileCount: 0, missingCount: 0, unmatchedCount: 0, pendingCount: 0, ...more }) as Library;
const idle: Progress = { connected: true, scans: {}, matches: {}, lastScan: {}, lastMatch: {} };
const now = Date.parse("2026-01-02T12:00:00Z");

describe("the library status summary", () => {
  it.each([
    ["a running scan", [lib(1, "Films")], { ...idle, scans: { 1: { libraryId: 1, scanned: 3, total: 8 } } }, "Scanning Films · 3 of 8 files", 38],
    ["a scan of an unknown library", [lib(1, "Films")], { ...idle, scans: { 9: { libraryId: 9, scanned: 0, total: 0 } } }, "Scanning a library", 0],
    ["a scan the list reported", [lib(1, "Films", { scan: { libraryId: 1, scanned: 9, total: 4 } })], idle, "Scanning Films · 9 of 4 files", 100],
    ["a running match", [lib(2, "Shows")], { ...idle, matches: { 2: { libraryId: 2, done: 1, total: 4 } } }, "Matching Shows · 1 of 4", 25],
    ["one missing file", [lib(1, "Films", { missingCount: 1 })], idle, "1 missing file", undefined],
    ["unmatched and missing", [lib(1, "A", { unmatchedCount: 2 }), lib(2, "B", { missingCount: 1 })], idle, "2 unmatched · 1 missing files", undefined],
    ["a finished scan", [lib(1, "A", { lastScannedAt: "2026-01-02T11:55:00Z" }), lib(2, "B")], idle, "Up to date · scanned 5 min ago", undefined],
    ["nothing scanned", [lib(1, "A")], idle, "Not scanned yet", undefined],
  ])("%s", (_name, libs, p, text, percent) => {
    expect(summary(libs, p as Progress, now)).toEqual(percent === undefined ? { text } : { text, percent });
  });

  it("takes a finished scan over the list's stale one", () => {
    const finished = { libraryId: 1, added: 0, updated: 0, unchanged: 2, reparsed: 0, missing: 0, skipped: 0, failed: 0, restored: 0, partial: false, durationMs: 30 };
    const p = { ...idle, lastScan: { 1: { finished, at: now } } };
    expect(summary([lib(1, "A", { scan: { libraryId: 1, scanned: 1, total: 2 } })], p, now).text).toBe("Not scanned yet");
  });
});
