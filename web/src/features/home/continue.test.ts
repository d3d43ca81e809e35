import { describe, expect, it } from "vitest";
import type { ContinueItem, HomeData } from "../../shared/api/types";
import { arrivalNotices, continueHeading, eyebrow, hiddenPath, withoutContinueItem } from "./continue";

const going = { kind: "movie", title: "A", fileId: 1, positionMs: 1, durationMs: 2, updatedAt: "" } as ContinueItem;

describe("today on your server", () => {
  const a = (id: number) => ({ id, title: `T${id}` });
  it("lists three arrived requests as one notice", () => {
    expect(arrivalNotices([a(1), a(2), a(3)]).map((n) => n.text)).toEqual(["3 of your requests are here"]);
  });
  it("lists two arrived requests as two notices", () => {
    expect(arrivalNotices([a(1), a(2)]).map((n) => n.text)).toEqual(["T1 is here · you asked for it", "T2 is here · you asked for it"]);
  });
});

describe("continue watching", () => {
  it("names an episode by series, season and number", () => {
    const ep = { ...going, kind: "episode", title: "Show", seasonNumber: 0, episodeNumber: 3, subtitle: "S00E03 The Pilot" } as ContinueItem;
    expect(eyebrow(ep)).toBe("Show · Specials · Episode 3");
    expect(continueHeading(ep)).toBe("The Pilot");
    expect(eyebrow({ ...going, subtitle: "2001" })).toBe("Movie · 2001");
  });
});

describe("hiding from Continue watching", () => {
  it("takes the item out of the fixed list and of every continue row", () => {
    const other = { ...going, fileId: 2, movieId: 8 } as ContinueItem;
    const mine = { ...going, movieId: 7 } as ContinueItem;
    const home = {
      continueWatching: [mine, other],
      rows: [{ id: "continue", style: "continue", title: "C", continue: [mine, other] }, { id: "p", style: "poster", title: "P", items: [] }],
    } as unknown as HomeData;
    const left = withoutContinueItem(home, mine);
    expect(left.continueWatching).toEqual([other]);
    expect(left.rows?.[0]?.continue).toEqual([other]);
    expect(left.rows?.[1]).toBe(home.rows?.[1]);
    expect(hiddenPath(mine)).toEqual({ type: "movie", id: 7 });
  });
});
