import { describe, expect, it } from "vitest";
import { deleteBody, deleteView, formatTime, parseTime, posterWarning, readDrawn, rematchLines, uploadProblem, type DeletePreview } from "./manage";

describe("parseTime", () => {
  it.each([
    ["1:23", 83_000],
    ["1:02:03", 3_723_000],
    ["83", 83_000],
    ["0:05", 5_000],
    ["1:30.5", 90_500],
    ["1:2:3:4", null],
    ["1:x", null],
    ["", null],
    ["-1", null],
  ])("%s → %s", (text, ms) => expect(parseTime(text)).toBe(ms));
  it.each([
    [5_000, "0:05"],
    [90_000, "1:30"],
    [3_723_000, "1:02:03"],
  ])("formats %s as %s", (ms, text) => expect(formatTime(ms)).toBe(text));
});

describe("readDrawn", () => {
  it("sends a blank end as 0", () => {
    expect(readDrawn([{ kind: "intro", start: "0:05", end: "", final: false }])).toEqual({ manual: [{ kind: "intro", startMs: 5000, endMs: 0 }] });
  });
  it.each([
    [{ kind: "intro" as const, start: "1:30", end: "0:05", final: false }, "The intro segment ends before it starts"],
    [{ kind: "credits" as const, start: "1:x", end: "", final: true }, "Times must look like 1:23 (credits segment)"],
    [{ kind: "commercial" as const, start: "1", end: "1:2:3:4", final: false }, "Times must look like 1:23 (ad segment)"],
  ])("refuses %j", (row, error) => expect(readDrawn([row])).toEqual({ error }));
  it("keeps final on credits only", () => {
    expect(readDrawn([{ kind: "credits", start: "40:00", end: "", final: true }])).toEqual({ manual: [{ kind: "credits", startMs: 2_400_000, endMs: 0, final: true }] });
  });
});

describe("uploads and posters", () => {
  it.each([
    [{ type: "image/png", size: 20_971_520 }, null],
    [{ type: "image/png", size: 20_971_521 }, "That picture is too large (20 MB at most)."],
    [{ type: "image/gif", size: 100 }, "That file isn’t a picture we can use (JPEG, PNG or WebP)."],
    [{ type: "image/jpeg", size: 100 }, null],
    [{ type: "image/webp", size: 100 }, null],
  ])("%j → %s", (f, problem) => expect(uploadProblem(f)).toBe(problem));
  it.each([
    [1000, 1500, null],
    [1920, 1080, "This picture is wider than a poster. Its sides will be cut off."],
    [500, 1500, "This picture is taller than a poster. Its top and bottom will be cut off."],
  ])("%s×%s", (w, h, warning) => expect(posterWarning(w, h)).toBe(warning));
  it.each([
    ["movie" as const, { files: 2, found: 2, watched: 0, watchedKept: 0 }, ["Every version moves.", "No watch history to move", "Watch history moves with it"]],
    [
      "show" as const,
      { files: 4, found: 3, watched: 2, watchedKept: 1 },
      [
        "3 of 4 files move to an episode; 1 have no matching episode and will wait under Pick episodes on the Unmatched tab.",
        "Watch history: 1 carry over, 1 are cleared",
        "Episodes are paired by season and episode number.",
      ],
    ],
    ["show" as const, { files: 2, found: 2, watched: 3, watchedKept: 3 }, ["Every file keeps its season and episode.", "Watch history: all 3 carry over", "Episodes are paired by season and episode number."]],
  ])("rematch lines of a %s", (type, plan, lines) => expect(rematchLines(type, plan)).toEqual(lines));
});

describe("delete dialog model", () => {
  const radarr = { kind: "radarr" as const, connection: 1, name: "Radarr", folder: "/movies/Heat (1995)" };
  const sonarr = { kind: "sonarr" as const, connection: 2, name: "Sonarr", files: [{ path: "/tv/S/e1.mkv", size: 2e9 }] };
  const down = { kind: "sonarr" as const, connection: 3, name: "Sonarr 4K", error: "connection refused" };
  const all = { connections: [1, 2, 3], keep: false, exclude: true, keepMonitored: true, recordAgain: false };

  it("without a managing app there is nothing to press", () => {
    const v = deleteView("movie", { apps: [] });
    expect(v.canDelete).toBe(false);
    expect(v.cannotText).toBe("Pellucine can’t delete this: no Radarr or Sonarr manages it. Delete it where it was downloaded, or on disk.");
  });
  it("names an unreachable app and leaves it out of the body", () => {
    const v = deleteView("show", { apps: [sonarr, down] });
    expect(v.unreachable.map((u) => u.text)).toEqual(["Couldn’t reach Sonarr 4K: connection refused. It can’t delete until it answers."]);
    expect(deleteBody(v, all)).toEqual({ connections: [2], keep: false, exclude: true });
  });
  it.each([
    ["movie" as const, { apps: [radarr] }, {}, { connections: [1], keep: false, exclude: true }],
    ["season" as const, { apps: [sonarr] }, { airing: true }, { connections: [2], keepMonitored: true }],
    ["season" as const, { apps: [sonarr] }, { airing: false }, { connections: [2] }],
    ["episode" as const, { apps: [sonarr] }, {}, { connections: [2] }],
    ["episode" as const, { apps: [], recording: true }, {}, { connections: [], recordAgain: false }],
  ])("%s over %j (%j)", (type, preview: DeletePreview, opts, body) => {
    const v = deleteView(type, preview, opts);
    expect(v.canDelete).toBe(true);
    expect(deleteBody(v, all)).toEqual(body);
  });
  it("offers the season choice only while it airs", () => {
    expect(deleteView("season", { apps: [sonarr] }, { airing: true }).offerKeepMonitored).toBe(true);
    expect(deleteView("season", { apps: [sonarr] }, { airing: false }).offerKeepMonitored).toBe(false);
  });
});
