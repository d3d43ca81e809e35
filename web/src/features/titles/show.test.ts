import { describe, expect, test } from "vitest";
import { hintText, planOf } from "./hint";
import {
  episodeStatus,
  episodesView,
  listedEpisodes,
  listedSeasons,
  minutesLeft,
  overviewText,
  sameLanguage,
  seasonName,
  seasonRedirect,
  type EpisodeFacts,
} from "./show";

describe("seasonRedirect", () => {
  const episodes = [
    { id: 41, number: 4 },
    { id: 51, number: 5 },
  ];
  test.each([
    [{ at: 5 }, "/shows/7/seasons/1/episodes/51"],
    [{ episode: 99 }, "/shows/7/seasons/1/episodes/99"],
    [{ at: 6 }, undefined],
    [{}, undefined],
  ])("%j leads to %s", (search, want) => {
    expect(seasonRedirect(7, 1, search, episodes)).toBe(want);
  });

  test("`at` waits for the season's episodes", () => {
    expect(seasonRedirect(7, 1, { at: 5 }, undefined)).toBeUndefined();
  });
});

describe("listedSeasons", () => {
  const seasons = [
    { number: 0, availableCount: 2 },
    { number: 2, availableCount: 0 },
    { number: 1, availableCount: 3 },
    { number: 3, availableCount: 1 },
  ];
  const numbers = (opts: { showMissing: boolean; current?: number }) => listedSeasons(seasons, opts).map((s) => s.number);
  test.each([
    [{ showMissing: false }, [1, 3, 0]],
    [{ showMissing: true }, [1, 2, 3, 0]],
    [{ showMissing: false, current: 2 }, [1, 2, 3, 0]],
  ])("with %j the seasons are %j", (opts, want) => {
    expect(numbers(opts)).toEqual(want);
  });

  test.each([
    [0, "Specials"],
    [3, "Season 3"],
  ])("season %i is named %s", (n, want) => expect(seasonName(n)).toBe(want));
});

describe("listedEpisodes", () => {
  const eps = [
    { id: 1, hasFile: true, aired: true },
    { id: 2, hasFile: false, aired: true },
    { id: 3, hasFile: false, aired: false },
  ];
  test.each([
    [{ showMissing: false }, [1, 3]],
    [{ showMissing: false, current: 2 }, [1, 2, 3]],
    [{ showMissing: true }, [1, 2, 3]],
  ])("with %j the episodes are %j", (opts, want) => {
    expect(listedEpisodes(eps, opts).map((e) => e.id)).toEqual(want);
  });
});

describe("episodeStatus", () => {
  const now = new Date("2026-05-01T12:00:00Z");
  const later = (min: number) => new Date(now.getTime() + min * 60000).toISOString();
  const aired = (more: Partial<EpisodeFacts>): EpisodeFacts => ({ aired: true, ...more });
  test.each<[string, EpisodeFacts, string]>([
    ["downloading with a finish time", aired({ download: { state: "downloading", progress: 0.421, finishesAt: later(65) } }), "Downloading 42% · 1 h 5 min left"],
    ["downloading without one", aired({ download: { state: "downloading", progress: 0.5 } }), "Downloading 50%"],
    ["under an hour", aired({ download: { state: "downloading", progress: 0.9, finishesAt: later(12) } }), "Downloading 90% · 12 min left"],
    ["whole hours", aired({ download: { state: "downloading", progress: 0.1, finishesAt: later(120) } }), "Downloading 10% · 2 h left"],
    ["almost done", aired({ download: { state: "downloading", progress: 0.99, finishesAt: later(0.1) } }), "Downloading 99% · 1 min left"],
    ["failed", aired({ download: { state: "failed", progress: 0 } }), "Download failed"],
    ["importing", aired({ download: { state: "importing", progress: 1 } }), "Waiting to import"],
    ["queued", aired({ download: { state: "queued", progress: 0 } }), "Waiting to download"],
    ["my pending request", aired({ request: { status: "pending", mine: true, requestedBy: "Ada" } }), "Requested by you · Waiting for approval"],
    ["another's request", aired({ request: { status: "pending", requestedBy: "Bob" } }), "Requested by Bob · Waiting for approval"],
    ["approved", aired({ request: { status: "approved" }, monitored: true }), "Approved · Sonarr is searching"],
    ["monitored", aired({ monitored: true }), "Missing · Sonarr is looking for it"],
    ["not monitored", aired({ monitored: false }), "Not monitored"],
    ["nothing known", aired({}), "Not in library"],
    ["a request before airing", { aired: false, airDate: "2026-08-14", request: { status: "pending", mine: true } }, "Airs Fri 14 Aug"],
    ["no air date", { aired: false }, "Not aired yet"],
  ])("%s", (_, e, want) => {
    expect(episodeStatus(e, now)).toBe(want);
  });

  test.each([
    [60000 * 65, "1 h 5 min left"],
    [60000 * 59, "59 min left"],
    [-5000, "1 min left"],
  ])("%i ms is %s", (ms, want) => expect(minutesLeft(ms)).toBe(want));
});

describe("overviewText", () => {
  const overview = "Everyone dies.";
  test.each([
    [true, undefined, "Hidden until you have watched it."],
    [true, { positionMs: 0, completed: false }, "Hidden until you have watched it."],
    [true, { positionMs: 0, completed: true }, overview],
    [true, { positionMs: 60000, completed: false }, overview],
    [false, undefined, overview],
  ])("hiding %s with %j", (hide, watch, want) => {
    expect(overviewText({ overview, watch }, hide)).toBe(want);
  });
});

test.each([
  [null, "list"],
  ["strip", "strip"],
  ["grid", "list"],
])("a stored view of %j is %s", (stored, want) => expect(episodesView(stored)).toBe(want));

describe("the playback hint", () => {
  const web = ["h264", "av1", "vp9"];
  const plan = (mode: string, copy = false) => planOf({ fileId: 1, mode, video: { copy } });
  test.each([
    [plan("direct", true), "h264", "Plays on this browser without converting"],
    [plan("remux", true), "h264", "Plays on this browser without converting"],
    [plan("audio", true), "h264", "Plays on this browser; the sound is converted as it plays"],
    [plan("transcode"), "hevc", "This browser can’t play HEVC here, so the video is converted as it plays"],
    [plan("transcode"), "h264", "The video is converted as it plays"],
    [undefined, "h264", ""],
  ])("%j of %s", (p, codec, want) => {
    expect(hintText(p, codec, web)).toBe(want);
  });

  test.each([
    [{ fileId: 3, mode: "remux", video: { copy: true } }, { fileId: 3, mode: "remux", videoCopy: true }],
    [{ fileId: 3 }, undefined],
    ["nonsense", undefined],
  ])("reads %j", (item, want) => expect(planOf(item)).toEqual(want));
});

test.each([
  ["fra", "fr", true],
  ["eng", "en-US", true],
  ["fr", "fr", true],
  ["ger", "de", true],
  ["fra", "en", false],
  [undefined, "fr", false],
  ["fra", undefined, false],
  ["xx1", "xx2", false],
])("a track in %j is the remembered %j: %s", (track, remembered, want) => expect(sameLanguage(track, remembered)).toBe(want));
