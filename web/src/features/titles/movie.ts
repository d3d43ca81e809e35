// The film page's reckoning, apart from rendering: which version plays,
// what the page says of it, and what the player is opened with.
import type { CrewMember, MediaFileDetail, MovieDetail, MovieTrailer, WatchState } from "../../shared/api/types";
import { clock, language, minutes, resolution } from "../../shared/format";
import { moviePath } from "../../shared/routing";

// The tracks of a version as its stored probe lists them.
export type AudioTrack = { index: number; codec: string; channels: number; channelLayout?: string; language?: string; title?: string; default: boolean };
export type SubtitleTrack = { index: number; codec: string; language?: string; title?: string; default: boolean; forced: boolean; image: boolean };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
const int = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function streams(probe: unknown, key: string): Record<string, unknown>[] {
  const list = isObject(probe) ? probe[key] : undefined;
  return Array.isArray(list) ? list.filter(isObject) : [];
}

export function audioTracks(file: MediaFileDetail): AudioTrack[] {
  return streams(file.probe, "audio").map((s) => ({
    index: int(s.index),
    codec: text(s.codec) ?? "",
    channels: int(s.channels),
    channelLayout: text(s.channelLayout),
    language: text(s.language),
    title: text(s.title),
    default: s.default === true,
  }));
}

// Subtitles that can only be drawn into the picture: bitmaps, and codecs
// that are not text.
const TEXT_SUBTITLES = ["ass", "ssa", "srt", "subrip", "webvtt", "mov_text", "text"];

export function subtitleTracks(file: MediaFileDetail): SubtitleTrack[] {
  return streams(file.probe, "subtitles").map((s) => {
    const codec = text(s.codec) ?? "";
    return {
      index: int(s.index),
      codec,
      language: text(s.language),
      title: text(s.title),
      default: s.default === true,
      forced: s.forced === true,
      image: s.image === true || !TEXT_SUBTITLES.includes(codec),
    };
  });
}

// The id the player knows a file's own subtitle track by.
export const subtitleId = (t: SubtitleTrack) => `s${t.index}`;

export const presentFiles = (movie: Pick<MovieDetail, "files">) => movie.files.filter((f) => f.status === "present");

// The version that plays: the one chosen here, else the one the person was
// watching, else the first; only present files count.
export function chosenVersion(
  movie: Pick<MovieDetail, "files" | "watch">,
  chosen?: number,
): MediaFileDetail | undefined {
  const present = presentFiles(movie);
  const find = (id?: number) => (id === undefined ? undefined : present.find((f) => f.id === id));
  return find(chosen) ?? find(movie.watch?.fileId) ?? present[0];
}

export type WatchPhase = "new" | "progress" | "watched";

export function watchPhase(watch: WatchState | undefined): WatchPhase {
  if (watch?.completed) return "watched";
  return (watch?.positionMs ?? 0) > 0 ? "progress" : "new";
}

export const playLabel: Record<WatchPhase, string> = { new: "Play", progress: "Resume", watched: "Play again" };

// The title the player shows: the film with its year in brackets.
export function playerTitle(movie: Pick<MovieDetail, "title" | "year">): string {
  return movie.year ? `${movie.title} (${movie.year})` : movie.title;
}

// What the player route is opened with. Automatic tracks are left out;
// subtitles "off" is a choice of its own.
export type PlayerSearch = { title: string; back: string; start?: number; trailer?: boolean; audio?: number; subtitle?: string };

export function playSearch(
  movie: Pick<MovieDetail, "id" | "title" | "year">,
  tracks: { audio?: number; subtitle?: string },
  start?: number,
): PlayerSearch {
  const out: PlayerSearch = { title: playerTitle(movie), back: moviePath(movie.id) };
  if (tracks.audio !== undefined) out.audio = tracks.audio;
  if (tracks.subtitle !== undefined) out.subtitle = tracks.subtitle;
  if (start !== undefined) out.start = start;
  return out;
}


// The trailer the Trailer button plays: files first, as the server lists
// them; sources this page does not know are skipped.
export function firstTrailer(trailers: MovieTrailer[] | undefined): MovieTrailer | undefined {
  return (trailers ?? []).find((t) => (t.source === "file" && t.fileId) || (t.source === "youtube" && t.key));
}

const HDR_NAMES: Record<string, string> = { hdr10: "HDR10", hlg: "HLG", dolbyvision: "Dolby Vision", hdr10plus: "HDR10+" };
export const hdrName = (kind: string | undefined) => (kind ? (HDR_NAMES[kind] ?? kind.toUpperCase()) : "");

// The sound in words, for more than two channels: a layout such as 5.1
// with " sound", else "surround sound".
export function soundWords(track: Pick<AudioTrack, "channels" | "channelLayout"> | undefined): string {
  if (!track || track.channels <= 2) return "";
  const layout = /^(\d+\.\d+)/.exec(track.channelLayout ?? "")?.[1] ?? { 6: "5.1", 8: "7.1" }[track.channels];
  return layout ? `${layout} sound` : "surround sound";
}

// The track a version plays without a choice: the default one, else the first.
export function defaultAudio(tracks: AudioTrack[]): AudioTrack | undefined {
  return tracks.find((t) => t.default) ?? tracks[0];
}

// "In 4K with HDR10 and 5.1 sound", "With Dolby Vision", "With 5.1 sound";
// empty when there is nothing to tell.
export function qualityLine(file: Pick<MediaFileDetail, "width" | "height" | "hdr"> | undefined, sound?: Pick<AudioTrack, "channels" | "channelLayout">): string {
  if (!file) return "";
  const extras = [hdrName(file.hdr ?? ""), soundWords(sound)].filter(Boolean).join(" and ");
  if (resolution(file.width, file.height) === "4K") return extras ? `In 4K with ${extras}` : "In 4K";
  return extras ? `With ${extras}` : "";
}

const CHANNEL_WORDS: Record<number, string> = { 1: "Mono", 2: "Stereo", 6: "5.1 surround", 8: "7.1 surround" };
export const channelWords = (n: number) => (n > 0 ? (CHANNEL_WORDS[n] ?? `${n} channels`) : "");

const AUDIO_CODECS: Record<string, string> = {
  aac: "AAC", ac3: "AC-3", eac3: "E-AC-3", dts: "DTS", truehd: "Dolby TrueHD", flac: "FLAC",
  opus: "Opus", mp3: "MP3", vorbis: "Vorbis", pcm: "PCM", alac: "ALAC",
};
export function audioCodecName(codec: string): string {
  if (codec.startsWith("pcm_")) return "PCM";
  return AUDIO_CODECS[codec] ?? codec.toUpperCase();
}

const VIDEO_CODECS: Record<string, string> = {
  h264: "H.264", hevc: "HEVC", hevc10: "10-bit HEVC", av1: "AV1", vp9: "VP9", vp8: "VP8",
  mpeg2video: "MPEG-2", mpeg4: "MPEG-4", vc1: "VC-1",
};
export const videoCodecName = (codec: string | undefined) => (codec ? (VIDEO_CODECS[codec] ?? codec.toUpperCase()) : "");

const known = (lang: string | undefined) => !!lang && lang !== "und";

// An audio track's name and detail, as the pickers and the file details
// list them.
export function audioLabel(t: AudioTrack, position: number): { title: string; detail: string } {
  const title = known(t.language) ? language(t.language) : (t.title ?? `Track ${position + 1}`);
  const detail = [known(t.language) ? t.title : undefined, channelWords(t.channels), t.codec ? audioCodecName(t.codec) : ""];
  return { title, detail: detail.filter(Boolean).join(" · ") };
}

const PLAIN_TITLES = ["sdh", "forced", "full"];

export function subtitleLabel(t: SubtitleTrack): { title: string; detail: string } {
  const title = known(t.language) ? language(t.language) : (t.title ?? "Unknown language");
  const kind = t.forced ? "Signs and foreign speech only" : "Full";
  const named = known(t.language) && t.title && !PLAIN_TITLES.includes(t.title.toLowerCase()) ? t.title : undefined;
  return { title, detail: [kind, named].filter(Boolean).join(" · ") };
}

const joinLabel = ({ title, detail }: { title: string; detail: string }) => (detail ? `${title} · ${detail}` : title);

// The pickers' choices: "Automatic" first (value ""), "Off" for subtitles,
// then the version's own tracks.
export type Choice = { value: string; label: string };

export function audioChoices(tracks: AudioTrack[]): Choice[] {
  return [{ value: "", label: "Automatic" }, ...tracks.map((t, i) => ({ value: String(t.index), label: joinLabel(audioLabel(t, i)) }))];
}

export function subtitleChoices(tracks: SubtitleTrack[]): Choice[] {
  return [
    { value: "", label: "Automatic" },
    { value: "off", label: "Off" },
    ...tracks.map((t) => ({ value: subtitleId(t), label: subtitleLabel(t).title + (t.image ? " (converts the video)" : "") })),
  ];
}

// The versions as the picker names them: size, codec and HDR kind, and for
// admins the folder each lies in; versions that would read alike also
// name their files.
export function versionLabels(files: MediaFileDetail[], withFolder: boolean): string[] {
  const labels = files.map((f) => {
    const parts = [resolution(f.width, f.height), videoCodecName(f.videoCodec), hdrName(f.hdr ?? "")];
    if (withFolder) {
      const at = f.relativePath.lastIndexOf("/");
      if (at > 0) parts.push(f.relativePath.slice(0, at));
    }
    return parts.filter(Boolean).join(" · ");
  });
  return labels.map((l, i) => (l && labels.indexOf(l) === labels.lastIndexOf(l) ? l : [l, fileName(files[i]!)].filter(Boolean).join(" · ")));
}

export const fileName = (file: Pick<MediaFileDetail, "relativePath" | "path">) => {
  const p = file.relativePath || file.path;
  return p.slice(p.lastIndexOf("/") + 1);
};

// The header's facts: year, runtime, two genres, the TMDB rating and the
// content rating.
export function facts(movie: Pick<MovieDetail, "year" | "runtimeMin" | "genres" | "rating" | "contentRating">): string[] {
  return [
    movie.year ? String(movie.year) : "",
    minutes(movie.runtimeMin),
    ...movie.genres.filter(Boolean).slice(0, 2),
    movie.rating ? `★ ${movie.rating.toFixed(1)}` : "",
    movie.contentRating ?? "",
  ].filter(Boolean);
}

const uniqueNames = (crew: CrewMember[], jobs: string[]) => [...new Set(crew.filter((c) => jobs.includes(c.job)).map((c) => c.name))];

// "Created by A · Directed by B · Written by C and D", or "Story by" when
// only story credits exist.
export function crewNote(crew: CrewMember[] | undefined): string {
  const list = crew ?? [];
  const names = (n: string[]) => (n.length > 1 ? `${n.slice(0, -1).join(", ")} and ${n[n.length - 1]}` : (n[0] ?? ""));
  const directors = uniqueNames(list, ["Director"]);
  const writers = uniqueNames(list, ["Screenplay", "Writer"]);
  const story = uniqueNames(list, ["Story"]);
  const creators = uniqueNames(list, ["Creator"]);
  const parts = [];
  if (creators.length) parts.push(`Created by ${names(creators)}`);
  if (directors.length) parts.push(`Directed by ${names(directors)}`);
  if (writers.length) parts.push(`Written by ${names(writers)}`);
  else if (story.length) parts.push(`Story by ${names(story)}`);
  return parts.join(" · ");
}

// "Part 1 of 3 · 2 of them in your library".
export function collectionNote(c: NonNullable<MovieDetail["collection"]>): string {
  const part = c.part ? (c.total ? `Part ${c.part} of ${c.total}` : `Part ${c.part}`) : "";
  const have = c.have === 1 ? "1 film in your library" : `${c.have} films in your library`;
  return [part, have].filter(Boolean).join(" · ");
}

// The person's own state in the aside.
export function ownState(watch: WatchState | undefined): string {
  if (watch?.completed) return "You watched it all";
  if (watch && watch.positionMs >= 60000) return `You are ${minutes(Math.floor(watch.positionMs / 60000))} in`;
  return "";
}

// The line under the progress bar, or the end time of a play started now.
export function timeLine(watch: WatchState | undefined, lengthMs: number, now: Date = new Date()): { percent?: number; text: string } {
  if (watchPhase(watch) === "progress" && watch) {
    const length = watch.durationMs || lengthMs;
    const leftMs = Math.max(0, length - watch.positionMs);
    const left = minutes(Math.round(leftMs / 60000)) || "0 min";
    const percent = length > 0 ? Math.min(100, Math.round((watch.positionMs / length) * 100)) : 0;
    return { percent, text: `${left} left · ends ${clock(new Date(now.getTime() + leftMs))}` };
  }
  if (lengthMs <= 0) return { text: "" };
  return { text: `Start now and it ends at ${clock(new Date(now.getTime() + lengthMs))}.` };
}

const DOWNLOAD_WORDS: Record<string, (progress: number) => string> = {
  queued: () => "Waiting to download",
  downloading: (p) => `Downloading ${Math.round(p * 100)}%`,
  importing: () => "Waiting to import",
  failed: () => "Download failed",
};

// "Radarr: Downloading 42%".
export function downloadLine(movie: Pick<MovieDetail, "download" | "managedBy">): string {
  const d = movie.download;
  if (!d) return "";
  const words = DOWNLOAD_WORDS[d.state]?.(d.progress) ?? d.state;
  return `${movie.managedBy || "Radarr"}: ${words}`;
}
