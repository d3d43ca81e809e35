import { describe, expect, it } from "vitest";
import type { MediaFileDetail, MovieDetail, WatchState } from "../../shared/api/types";
import {
  audioChoices,
  audioTracks,
  chosenVersion,
  collectionNote,
  crewNote,
  downloadLine,
  facts,
  firstTrailer,
  playSearch,
  playerTitle,
  qualityLine,
  subtitleChoices,
  subtitleTracks,
  timeLine,
  versionLabels,
  watchPhase,
} from "./movie";

const file = (id: number, more: Partial<MediaFileDetail> = {}): MediaFileDetail =>
  ({ id, status: "present", relativePath: `Film/${id}.mkv`, path: `/m/Film/${id}.mkv`, ...more }) as MediaFileDetail;
const watch = (more: Partial<WatchState>): WatchState => ({ completed: false, durationMs: 0, positionMs: 0, updatedAt: "", ...more });

describe("the version that plays", () => {
  const two = [file(1), file(2)];
  it.each([
    ["the first without a position or a choice", { files: two }, undefined, 1],
    ["the one with the watch position", { files: two, watch: watch({ fileId: 2, positionMs: 60000 }) }, undefined, 2],
    ["the chosen one over the watched one", { files: two, watch: watch({ fileId: 2, positionMs: 60000 }) }, 1, 1],
    ["never a missing one, watched", { files: [file(1), file(2, { status: "missing" })], watch: watch({ fileId: 2 }) }, undefined, 1],
    ["never a missing one, chosen", { files: [file(1, { status: "missing" }), file(2)] }, 1, 2],
    ["none when every file is missing", { files: [file(1, { status: "missing" })] }, undefined, undefined],
    ["a choice no longer on disk falls back", { files: two, watch: watch({ fileId: 2 }) }, 9, 2],
  ] as const)("%s", (_, movie, chosen, want) => {
    expect(chosenVersion(movie as Pick<MovieDetail, "files" | "watch">, chosen)?.id).toBe(want);
  });
});

describe("the quality line", () => {
  const surround = { channels: 6, channelLayout: "5.1(side)" };
  const stereo = { channels: 2, channelLayout: "stereo" };
  it.each([
    ["4K HDR10 5.1", { width: 3840, height: 2160, hdr: "hdr10" as const }, surround, "In 4K with HDR10 and 5.1 sound"],
    ["1080p stereo", { width: 1920, height: 1080 }, stereo, ""],
    ["4K SDR stereo", { width: 3840, height: 1600 }, stereo, "In 4K"],
    ["1080p Dolby Vision 7.1", { width: 1920, height: 1080, hdr: "dolbyvision" as const }, { channels: 8 }, "With Dolby Vision and 7.1 sound"],
    ["720p with six channels and no layout", { width: 1280, height: 720 }, { channels: 6 }, "With 5.1 sound"],
    ["1080p with four channels", { width: 1920, height: 1080 }, { channels: 4, channelLayout: "quad" }, "With surround sound"],
    ["1080p HLG without sound", { width: 1920, height: 1080, hdr: "hlg" as const }, undefined, "With HLG"],
  ])("%s", (_, f, sound, want) => expect(qualityLine(f, sound)).toBe(want));
});

describe("what the player is opened with", () => {
  it.each([
    [{ title: "Heat", year: 1995 }, "Heat (1995)"],
    [{ title: "Heat" }, "Heat"],
  ])("the title of %o", (movie, want) => expect(playerTitle(movie)).toBe(want));

  it("names the film's page to return to and only the tracks chosen", () => {
    const heat = { id: 7, title: "Heat", year: 1995 };
    expect(playSearch(heat, {})).toEqual({ title: "Heat (1995)", back: "/movies/7" });
    expect(playSearch(heat, { audio: 2, subtitle: "off" }, 0)).toEqual({ title: "Heat (1995)", back: "/movies/7", audio: 2, subtitle: "off", start: 0 });
  });

  it("plays a trailer file before a YouTube one and skips unknown sources", () => {
    const yt = { source: "youtube", key: "abcdefgh", name: "Official" };
    const f = { source: "file", fileId: 4, name: "Trailer" };
    expect(firstTrailer([{ source: "vimeo", name: "x" }, f, yt])).toBe(f);
    expect(firstTrailer([yt])).toBe(yt);
    expect(firstTrailer([])).toBeUndefined();
  });
});

describe("the page's words", () => {
  it("reads the header's facts with two genres, one decimal and the rating", () => {
    const movie = { year: 1995, runtimeMin: 170, genres: ["Crime", "Drama", "Thriller"], rating: 7.94, contentRating: "R" };
    expect(facts(movie)).toEqual(["1995", "2 h 50 min", "Crime", "Drama", "★ 7.9", "R"]);
  });

  it.each([
    [[], ""],
    [[{ job: "Director", name: "Ann", personId: 1 }], "Directed by Ann"],
    [
      [
        { job: "Director", name: "Ann", personId: 1 },
        { job: "Screenplay", name: "Bo", personId: 2 },
        { job: "Writer", name: "Cy", personId: 3 },
        { job: "Story", name: "Di", personId: 4 },
      ],
      "Directed by Ann · Written by Bo and Cy",
    ],
    [[{ job: "Story", name: "Di", personId: 4 }], "Story by Di"],
    [[{ job: "Creator", name: "Ed", personId: 5 }, { job: "Creator", name: "Flo", personId: 6 }], "Created by Ed and Flo"],
  ])("the crew note of %j", (crew, want) => expect(crewNote(crew)).toBe(want));

  it.each([
    [{ id: 1, name: "C", part: 1, total: 3, have: 2 }, "Part 1 of 3 · 2 films in your library"],
    [{ id: 1, name: "C", part: 2, have: 1 }, "Part 2 · 1 film in your library"],
  ])("the collection note of %o", (c, want) => expect(collectionNote(c)).toBe(want));

  it.each([
    [undefined, "new"],
    [watch({ positionMs: 1000 }), "progress"],
    [watch({ positionMs: 1000, completed: true }), "watched"],
  ] as const)("the phase of %o", (w, want) => expect(watchPhase(w)).toBe(want));

  it("tells the time left in progress, else when a play started now ends", () => {
    const now = new Date(2026, 0, 1, 20, 0);
    const left = timeLine(watch({ positionMs: 30 * 60000, durationMs: 120 * 60000 }), 0, now);
    expect(left.percent).toBe(25);
    expect(left.text).toMatch(/^1 h 30 min left · ends 9:30/);
    expect(timeLine(undefined, 90 * 60000, now).text).toMatch(/^Start now and it ends at 9:30.*\.$/);
    expect(timeLine(undefined, 0, now).text).toBe("");
  });

  it.each([
    [{ managedBy: "Radarr 4K", download: { state: "downloading" as const, progress: 0.416 } }, "Radarr 4K: Downloading 42%"],
    [{ download: { state: "importing" as const, progress: 1 } }, "Radarr: Waiting to import"],
    [{}, ""],
  ])("the download line of %o", (m, want) => expect(downloadLine(m)).toBe(want));
});

describe("the track pickers", () => {
  const probed = file(1, {
    probe: {
      audio: [
        { index: 1, codec: "eac3", channels: 6, language: "eng", default: true },
        { index: 2, codec: "aac", channels: 2, title: "Commentary" },
      ],
      subtitles: [
        { index: 3, codec: "subrip", language: "eng", default: false, forced: false, image: false },
        { index: 4, codec: "hdmv_pgs_subtitle", language: "fre", default: false, forced: false, image: true },
      ],
    },
  });

  it("puts Automatic first and names each track", () => {
    expect(audioChoices(audioTracks(probed))).toEqual([
      { value: "", label: "Automatic" },
      { value: "1", label: "English · 5.1 surround · E-AC-3" },
      { value: "2", label: "Commentary · Stereo · AAC" },
    ]);
  });

  it("offers Off and marks the picture subtitles", () => {
    expect(subtitleChoices(subtitleTracks(probed))).toEqual([
      { value: "", label: "Automatic" },
      { value: "off", label: "Off" },
      { value: "s3", label: "English" },
      { value: "s4", label: "French (converts the video)" },
    ]);
  });

  it("reads a file without a probe as one without tracks", () => {
    expect(audioTracks(file(2))).toEqual([]);
    expect(subtitleTracks(file(2, { probe: { subtitles: "nonsense" } }))).toEqual([]);
  });
});

describe("the version picker", () => {
  const uhd = file(1, { width: 3840, height: 2160, videoCodec: "hevc", hdr: "hdr10", relativePath: "Heat (1995)/Heat 2160p.mkv" });
  const hd = file(2, { width: 1920, height: 1080, videoCodec: "h264", relativePath: "Heat (1995)/Heat 1080p.mkv" });
  const hd2 = file(3, { width: 1920, height: 1080, videoCodec: "h264", relativePath: "Other/Heat.mkv" });
  it.each([
    ["size, codec and HDR", [uhd, hd], false, ["4K · HEVC · HDR10", "1080p · H.264"]],
    ["the folder for admins", [uhd, hd], true, ["4K · HEVC · HDR10 · Heat (1995)", "1080p · H.264 · Heat (1995)"]],
    ["the file name when two read alike", [hd, hd2], false, ["1080p · H.264 · Heat 1080p.mkv", "1080p · H.264 · Heat.mkv"]],
    ["the file name when nothing else is known", [file(4)], false, ["4.mkv"]],
  ] as const)("names %s", (_, files, admin, want) => expect(versionLabels([...files], admin)).toEqual(want));
});
