import { describe, expect, it } from "vitest";
import type { Target } from "./membership";
import { PendingRemovals, pendingKey } from "./pending";

const film: Target = { mediaType: "movie", tmdbId: 11 };
const show: Target = { mediaType: "tv", tmdbId: 11 };

describe("pending removals", () => {
  it("are keyed by media type, TMDB id and watchlist", () => {
    expect(pendingKey(film, 3)).toBe("movie:11:3");
    expect(pendingKey(show, "*")).toBe("tv:11:*");
  });

  const cases: [string, [Target, number | "*"][], Target, number[], number[]][] = [
    ["none: shown as saved", [], film, [1, 2], [1, 2]],
    ["one watchlist left: the others stay", [[film, 1]], film, [1, 2], [2]],
    ["leaving every watchlist", [[film, "*"]], film, [1, 2], []],
    ["another title's removal changes nothing", [[show, "*"], [film, 9]], film, [1, 2], [1, 2]],
  ];
  it.each(cases)("%s", (_, held, t, on, shown) => {
    const p = new PendingRemovals();
    for (const [x, place] of held) p.add(x, place);
    expect(p.shown(t, on)).toEqual(shown);
  });

  it("holds one removal per key and tells of each change", () => {
    const p = new PendingRemovals();
    let told = 0;
    p.subscribe(() => told++);
    expect(p.add(film, 1)).toBe(true);
    expect(p.add(film, 1)).toBe(false);
    expect(p.drop(film, 1)).toBe(true);
    expect(p.drop(film, 1)).toBe(false);
    expect(told).toBe(2);
  });
});
