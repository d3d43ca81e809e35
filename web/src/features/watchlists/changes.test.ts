import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../shared/api/client";
import { dismissNotice, undoNotice } from "../../shared/notices";
import * as wl from "./api";
import { WatchlistChanges } from "./changes";
import { readMembership, type CacheEntry, type Target } from "./membership";

vi.mock("./api", () => ({
  watchlistsKey: ["watchlists"],
  saveToOnly: vi.fn(),
  saveTo: vi.fn(),
  removeFrom: vi.fn(),
  removeFromAll: vi.fn(),
  createWatchlist: vi.fn(),
}));

const film: Target = { mediaType: "movie", tmdbId: 11 };
const mocked = vi.mocked(wl);

// A promise to settle by hand.
function later<T>() {
  let done!: (v: T) => void;
  let fail!: (e: unknown) => void;
  const p = new Promise<T>((res, rej) => ((done = res), (fail = rej)));
  return { p, done, fail };
}
const change = (ids: number[]) => ({ watchlists: ids });
const tick = () => new Promise((r) => setTimeout(r, 0));

let qc: QueryClient;
let changes: WatchlistChanges;
const ids = () => readMembership(qc.getQueriesData({}) as CacheEntry[], film).ids;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
  qc = new QueryClient();
  changes = new WatchlistChanges(qc);
  qc.setQueryData(["watchlists"], { items: [{ id: 1, name: "Later" }, { id: 2, name: "Kids" }], max: 25, maxTitles: 500 });
  qc.setQueryData(["movie", 5], { id: 5, tmdbId: 11, title: "T", watchlists: [] });
  vi.spyOn(qc, "invalidateQueries");
});
afterEach(() => {
  dismissNotice();
  vi.useRealTimers();
  vi.resetAllMocks();
});

describe("saving and removing", () => {
  it("reads the cache again only after the last of several changes ends, and a failure overtaken by a later change leaves it", async () => {
    const first = later<ReturnType<typeof change>>();
    const second = later<ReturnType<typeof change>>();
    mocked.saveTo.mockReturnValueOnce(first.p as never).mockReturnValueOnce(second.p as never);
    const a = changes.saveTo(film, { id: 1, name: "Later" }, undefined);
    await tick();
    expect(ids()).toEqual([1]);
    const b = changes.saveTo(film, { id: 2, name: "Kids" }, undefined);
    await tick();
    expect(ids()).toEqual([1, 2]);

    first.fail(new ApiError(500, {}));
    await a;
    // The later save shows on: the failed one puts nothing back.
    expect(ids()).toEqual([1, 2]);
    expect(qc.invalidateQueries).not.toHaveBeenCalled();

    second.done(change([2]));
    await b;
    expect(ids()).toEqual([2]);
    expect(vi.mocked(qc.invalidateQueries).mock.calls.map(([f]) => f?.queryKey)).toEqual([["watchlists"], ["lists", 2], ["home"], ["rows"]]);
  });

  it("puts the cache back when a failed change is still what it shows", async () => {
    mocked.saveTo.mockRejectedValueOnce(new ApiError(500, {}));
    await changes.saveTo(film, { id: 1, name: "Later" }, undefined);
    expect(ids()).toEqual([]);
  });

  it("sends nothing for a removal undone, and reads nothing again", async () => {
    qc.setQueryData(["movie", 5], { id: 5, tmdbId: 11, title: "T", watchlists: [1, 2] });
    await changes.remove(film, 1, "Later");
    expect(ids()).toEqual([2]);
    expect(changes.pending.has(film, 1)).toBe(true);
    undoNotice();
    await vi.advanceTimersByTimeAsync(6000);
    expect(ids()).toEqual([1, 2]);
    expect(changes.pending.has(film, 1)).toBe(false);
    expect(mocked.removeFrom).not.toHaveBeenCalled();
    expect(qc.invalidateQueries).not.toHaveBeenCalled();
  });

  it("sends a removal when its notice ends after 5000 ms", async () => {
    qc.setQueryData(["movie", 5], { id: 5, tmdbId: 11, title: "T", watchlists: [1] });
    mocked.removeFrom.mockResolvedValueOnce(change([]) as never);
    await changes.remove(film, 1, "Later");
    await vi.advanceTimersByTimeAsync(4900);
    expect(mocked.removeFrom).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(mocked.removeFrom).toHaveBeenCalledWith(film, 1);
    await tick();
    expect(ids()).toEqual([]);
    expect(changes.pending.has(film, 1)).toBe(false);
  });

  it("opens the picker with the watchlists a 409 names", async () => {
    const several = [
      { id: 1, name: "Later", titles: 0, contains: false },
      { id: 2, name: "Kids", titles: 3, contains: true },
    ];
    mocked.saveToOnly.mockRejectedValueOnce(new ApiError(409, { status: 409, watchlists: several }));
    qc.removeQueries({ queryKey: ["movie", 5] });
    const pick = vi.fn();
    await changes.save(film, undefined, pick);
    expect(pick).toHaveBeenCalledOnce();
    expect(qc.getQueryData(["watchlists", "movie", 11])).toMatchObject({ items: several });
    expect(ids()).toEqual([2]);
  });
});
