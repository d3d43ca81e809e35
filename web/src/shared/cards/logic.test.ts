import { describe, expect, it } from "vitest";
import type { BrowseItem } from "../api/types";
import { badge, imageUrl, newBadge, statusLine, timeLeft } from "./logic";

const film = (more: Partial<BrowseItem> = {}): BrowseItem =>
  ({ kind: "movie", id: 1, title: "A", genres: [], hdr: false, isNew: false, watched: false, addedAt: "", overview: "", libraryId: 1, totalSize: 0, ...more }) as BrowseItem;
const series = (more: Partial<BrowseItem>) => film({ kind: "show", ...more });

describe("cards", () => {
  it.each([
    ["a watched film", film({ watched: true, progress: 0.5 }), "Watched"],
    ["a film half seen", film({ runtimeMin: 130, progress: 0.5 }), "1 h 5 min left"],
    ["a film without runtime", film({ progress: 0.25 }), "25% watched"],
    ["a new film", film({ isNew: true }), "New"],
    ["a film not begun", film(), ""],
    ["a series seen through", series({ episodeCount: 4, unwatchedCount: 0 }), "All watched"],
    ["a series not begun", series({ episodeCount: 4, unwatchedCount: 4 }), "Not started"],
    ["a series with one left", series({ episodeCount: 4, unwatchedCount: 1 }), "1 episode left"],
    ["a series with three left", series({ episodeCount: 4, unwatchedCount: 3 }), "3 episodes left"],
  ])("badge of %s", (_n, item, text) => expect(badge(item)).toBe(text));

  it("counts down whole minutes and hours", () => {
    expect(timeLeft(120, 0.5)).toBe("1 h left");
    expect(timeLeft(40, 0.5)).toBe("20 min left");
    expect(timeLeft(10, 1)).toBe("0 min left");
  });

  it("marks series by their new episodes", () => {
    expect(newBadge(series({ newEpisodeCount: 2, isNew: true }))).toBe("2 new");
    expect(newBadge(film({ isNew: true }))).toBe("New");
  });

  it("puts a slash between size and a path without one", () => {
    expect(imageUrl("w342", "/p.jpg")).toBe("/api/images/w342/p.jpg");
    expect(imageUrl("w342", "p.jpg")).toBe("/api/images/w342/p.jpg");
    expect(imageUrl("w342", "")).toBeUndefined();
  });

  it.each([
    ["the next episode tomorrow", { nextAirDate: "2026-06-11", status: "Returning Series" }, /^Next episode /],
    ["a next episode two days past", { nextAirDate: "2026-06-08", status: "Returning Series" }, /^Returning$/],
    ["an ended series", { status: "Ended" }, /^Ended$/],
    ["a cancelled series", { status: "Canceled" }, /^Cancelled$/],
    ["one in production", { status: "In Production" }, /^Coming$/],
    ["one planned", { status: "Planned" }, /^Coming$/],
  ])("status line of %s", (_n, more, text) => {
    expect(statusLine(series(more), new Date("2026-06-10T12:00:00"))).toMatch(text);
  });
});
