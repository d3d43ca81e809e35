import { describe, expect, it } from "vitest";
import { continueLabel, currentStep, destination, emptyDrafts, extraFolders, looksLikeSeason, nextStep, pendingWork, plan, previousStep } from "./plan";

describe("plan", () => {
  it("with only a tuner shows what to watch, transcoding and done, and ends on live TV", () => {
    expect(plan(false)).toEqual(["sources", "transcode", "done"]);
    expect(nextStep("sources", false)).toBe("transcode");
    expect(previousStep("transcode", false)).toBe("sources");
    expect(destination(false)).toBe("/live-tv");
  });
  it("with libraries goes through metadata and subtitles and ends on home", () => {
    expect(nextStep("sources", true)).toBe("tmdb");
    expect(previousStep("transcode", true)).toBe("subtitles");
    expect(destination(true)).toBe("/");
  });
  it.each([
    ["tmdb", true, true, "tmdb"],
    ["tmdb", false, true, "sources"], // not in the plan without libraries
    ["done", true, false, "sources"], // continuing not possible yet
    ["bogus", true, true, "sources"],
    [undefined, true, true, "sources"],
  ])("step %s (libraries %s, can continue %s) shows %s", (req, libs, can, want) => expect(currentStep(req, libs, can)).toBe(want));
});

describe("continue button", () => {
  const none = { movie: false, tv: false };
  it.each([
    [{}, none, true, "Next: metadata"],
    [{}, none, false, "Next: transcoding"],
    [{ movie: "/m" }, none, false, "Add Movies and continue"],
    [{ tv: "/t" }, none, false, "Add TV Shows and continue"],
    [{ movie: "/m", tv: "/t" }, none, false, "Add folders and continue"],
    [{ movieMore: ["/m2"] }, { movie: true, tv: false }, true, "Add 1 folder and continue"],
    [{ movieMore: ["/m2", "/m3/"], tvMore: ["/t2"] }, { movie: true, tv: true }, true, "Add 3 folders and continue"],
  ])("%j with %j reads %s", (d: { movie?: string; tv?: string; movieMore?: string[]; tvMore?: string[] }, existing, meta, want) => {
    const drafts = emptyDrafts();
    drafts.movie.path = d.movie ?? "";
    drafts.tv.path = d.tv ?? "";
    drafts.movie.more = d.movieMore ?? [];
    drafts.tv.more = d.tvMore ?? [];
    expect(continueLabel(pendingWork(drafts, existing), meta)).toBe(want);
  });
});

it("drops blank, repeated and main folders, ignoring trailing slashes and spaces", () => {
  expect(extraFolders("/media/movies", [" /media/movies/ ", "", "/b", "/b/", " /c "])).toEqual(["/b", "/c"]);
});

it.each([
  ["/tv/Show/Season 1", true],
  ["/tv/Show/season_02/", true],
  ["/tv/Show/Specials", true],
  ["/tv/Seasonal", false],
  ["/tv", false],
])("%s looks like a season: %s", (p, want) => expect(looksLikeSeason(p)).toBe(want));
