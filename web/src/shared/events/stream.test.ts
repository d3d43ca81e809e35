import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { ProgressStore, RECONNECT_MS, WatchRefresher, cacheRule, progress, startEventStream } from "./stream";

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

// The browser's event source, as far as the stream uses it.
class FakeSource {
  static CLOSED = 2;
  static all: FakeSource[] = [];
  readyState = 0;
  closed = false;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSource.all.push(this);
  }
  addEventListener() {}
  close() {
    this.closed = true;
    this.readyState = FakeSource.CLOSED;
  }
  // The browser gives up on a stream whose answer is a refusal such as 401.
  refuse() {
    this.readyState = FakeSource.CLOSED;
    this.onerror?.();
  }
}

describe("the event stream", () => {
  afterEach(() => {
    FakeSource.all = [];
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("asks whether the session holds when refused, and opens again only if it does", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("EventSource", FakeSource);
    const holds = vi.fn().mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    const qc = new QueryClient();
    const inv = vi.spyOn(qc, "invalidateQueries");
    const stop = startEventStream(qc, holds);
    FakeSource.all[0]!.onopen?.();
    // The first open refreshes the libraries, whose scans may have ended unseen.
    expect(inv.mock.calls).toEqual([[{ queryKey: ["libraries"] }]]);
    expect(progress.state.connected).toBe(true);
    FakeSource.all[0]!.refuse();
    expect(progress.state.connected).toBe(false);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(holds).toHaveBeenCalledTimes(1);
    expect(FakeSource.all).toHaveLength(2);
    // Opening again after a refusal refreshes everything.
    FakeSource.all[1]!.onopen?.();
    expect(inv).toHaveBeenLastCalledWith();
    FakeSource.all[1]!.refuse();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(holds).toHaveBeenCalledTimes(2);
    expect(FakeSource.all).toHaveLength(2);
    stop();
  });

  it("keeps one stream per page: a new session's stream closes the old one, and stopping ends retries", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("EventSource", FakeSource);
    const holds = vi.fn().mockResolvedValue(true);
    startEventStream(new QueryClient(), holds);
    const stop = startEventStream(new QueryClient(), holds);
    expect(FakeSource.all.map((s) => s.closed)).toEqual([true, false]);
    FakeSource.all[1]!.refuse();
    stop();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect(holds).not.toHaveBeenCalled();
    expect(FakeSource.all).toHaveLength(2);
  });
});
