import { describe, expect, it } from "vitest";
import { confirmationText, groupSummary, headerText, ignoredText, lineupText, matchLabel, rememberLineup, seasonsText, sharedFolder } from "./logic";

describe("seasonsText", () => {
  it.each([
    [[0], "Specials"],
    [[2], "Season 2"],
    [[1, 2, 3], "Seasons 1–3"],
    [[3, 1, 2], "Seasons 1–3"],
    [[1, 3], "Seasons 1, 3"],
    [[], ""],
  ])("%j → %s", (seasons, text) => expect(seasonsText(seasons)).toBe(text));
});

describe("groupSummary", () => {
  it.each([
    [{ files: [{ size: 1_500_000_000 }], seasons: [] }, "1 file · 1.5 GB"],
    [{ files: [{ size: 400_000_000 }, { size: 600_000_000 }], seasons: [2] }, "2 files · Season 2 · 1.0 GB"],
    [{ files: [{ size: 1000 }, { size: 1000 }, { size: 1000 }], seasons: [1, 2, 3] }, "3 files · Seasons 1–3 · 3.0 KB"],
    [{ files: [{ size: 10 }], seasons: [0] }, "1 file · Specials · 10 B"],
  ])("%j", (g, text) => expect(groupSummary(g)).toBe(text));
});

describe("counts and labels", () => {
  it.each([
    [headerText(0, 0, "tv"), "Every file is matched."],
    [headerText(1, 1, "movie"), "1 file in 1 group need a decision. A movie you pick is remembered for its folder, so files added there later match on their own."],
    [headerText(5, 2, "tv"), "5 files in 2 groups need a decision. A show you pick is remembered for its folder, so files added there later match on their own."],
    [ignoredText(1), "1 ignored file is hidden and left out of the count."],
    [ignoredText(3), "3 ignored files are hidden and left out of the count."],
    [matchLabel(1), "Match"],
    [matchLabel(4), "Match 4 files"],
    [lineupText(1, 1).text, "The file lines up with its episodes"],
    [lineupText(3, 3).text, "All 3 files line up with its episodes"],
    [lineupText(0, 3).text, "None of the 3 files line up with its episodes"],
    [lineupText(2, 5).text, "2 of 5 files line up · 3 would need episodes picked"],
    [confirmationText({ matched: 1, needEpisodes: 0 }, "Heat (1995)"), "Matched 1 file to Heat (1995)."],
    [
      confirmationText({ matched: 3, needEpisodes: 1, folder: "Show" }, "Show (2001)"),
      "Matched 3 files to Show (2001). 1 needs lining up under Line up seasons. New files in Show will use it.",
    ],
  ])("%s", (got, want) => expect(got).toBe(want));
  it("warns unless every file lines up", () => {
    expect([lineupText(3, 3).warn, lineupText(2, 3).warn, lineupText(0, 1).warn]).toEqual([false, true, true]);
  });
});

describe("remember", () => {
  it.each([
    [{ folder: "Show" }, true, true],
    [{ folder: "Show" }, false, false],
    [{}, true, false],
    [{ folder: "" }, true, false],
  ])("line-up of %j asked %s → %s", (g, wanted, sent) => expect(rememberLineup(g, wanted)).toBe(sent));
  it.each([
    [{ folder: "A", files: [{ relativePath: "B/x.mkv" }] }, "A"],
    [{ files: [{ relativePath: "Show/a.mkv" }, { relativePath: "Show/b.mkv" }] }, "Show"],
    [{ files: [{ relativePath: "One/a.mkv" }, { relativePath: "Two/b.mkv" }] }, ""],
    [{ files: [{ relativePath: "a.mkv" }] }, ""],
  ])("shared folder of %j → %s", (g, folder) => expect(sharedFolder(g)).toBe(folder));
});
