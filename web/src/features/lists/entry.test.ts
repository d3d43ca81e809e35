import { describe, expect, it } from "vitest";
import type { BrowseItem } from "../../shared/api/types";
import { chipFilter, entryState, requestsOff, watchedShares } from "./entry";

const item = (watched = false) => ({ kind: "movie", id: 1, title: "A", watched }) as BrowseItem;

describe("entry states", () => {
  it.each([
    ["in the library", { found: true, item: item() }, "library"],
    ["unknown to TMDB", { found: false }, "Not found"],
    ["requestable", { found: true, tmdbId: 5, requestState: "requestable" }, "Request"],
    ["requestable without a TMDB id", { found: true, requestState: "requestable" }, "Not in your library"],
    ["requested", { found: true, tmdbId: 5, requestState: "requested" }, "Requested"],
    ["downloading", { found: true, tmdbId: 5, requestState: "downloading" }, "Downloading"],
    ["available", { found: true, tmdbId: 5, requestState: "available" }, "Available"],
    ["no request state", { found: true, tmdbId: 5 }, "Not in your library"],
  ])("%s", (_, e, want) => {
    const s = entryState(e);
    expect(s.kind === "library" ? "library" : s.text).toBe(want);
  });

  it("says requests are off only when missing titles carry no state", () => {
    expect(requestsOff([{ found: true }, { found: true, item: item() }])).toBe(true);
    expect(requestsOff([{ found: true, requestState: "requestable" }, { found: true }])).toBe(false);
    expect(requestsOff([{ found: true, item: item() }, { found: false }])).toBe(false);
  });

  it("counts watched shares and filters by chip", () => {
    const entries = [{ item: item(true) }, { item: item() }, {}];
    expect(watchedShares(entries)).toEqual({ watched: 1, toWatch: 1 });
    expect(entries.filter(chipFilter("in")).length).toBe(2);
    expect(entries.filter(chipFilter("missing")).length).toBe(1);
    expect(entries.filter(chipFilter("unwatched")).length).toBe(1);
    expect(entries.filter(chipFilter("all")).length).toBe(3);
  });
});
