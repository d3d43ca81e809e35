import { describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { ProgressStore, WatchRefresher, cacheRule } from "./stream";

describe("progress store", () => {
  it("tracks a scan from start to finish", () => {
    const s = new ProgressStore();
    s.apply("scan.started", { libraryId: 3, total: 9 });
    expect(s.state.scans[3]).toEqual({ libraryId: 3, total: 9, scanned: 0 });
    s.apply("scan.progress", { libraryId: 3, scanned: 4, total: 9 });
    expect(s.state.scans[3]?.scanned).toBe(4);
    const finished = { libraryId: 3, added: 2, updated: 0, unchanged: 1, reparsed: 0, missing: 0, skipped: 0, failed: 0, restored: 0, partial: false, durationMs: 40 };
    s.apply("scan.finished", finished, 1000);
    expect(s.state.scans[3]).toBeUndefined();
    expect(s.state.lastScan[3]).toEqual({ finished, at: 1000 });
  });
});

describe("cache rules", () => {
  it("refreshes the keys a library change names", () => {
    const qc = new QueryClient();
    const inv = vi.spyOn(qc, "invalidateQueries");
    cacheRule(qc, new WatchRefresher(qc), "library.changed", { libraryId: 4 });
    const keys = inv.mock.calls.map((c) => (c[0] as { queryKey: unknown[] }).queryKey);
    expect(keys).toContainEqual(["items", 4]);
    expect(keys).toContainEqual(["libraries"]);
    expect(keys).toContainEqual(["home"]);
  });

  it("runs at most one watch refresh pass and queues one more for a burst", async () => {
    const qc = new QueryClient();
    let release: () => void = () => {};
    const inv = vi.spyOn(qc, "invalidateQueries").mockImplementation(() => new Promise<void>((r) => (release = r)));
    const w = new WatchRefresher(qc);
    for (let i = 0; i < 20; i++) w.trigger();
    await vi.waitFor(() => expect(inv).toHaveBeenCalledTimes(1));
    for (let i = 0; i < 20; i++) w.trigger();
    release();
    await vi.waitFor(() => expect(inv).toHaveBeenCalledTimes(2));
    release();
    await new Promise((r) => setTimeout(r, 10));
    expect(inv).toHaveBeenCalledTimes(2);
  });
});
