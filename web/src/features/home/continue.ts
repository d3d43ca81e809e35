// Home's own reckoning: the notices of "Today on your server" and the
// words of Continue watching.
import type { ContinueItem, HomeData } from "../../shared/api/types";

export type Arrival = { id: number; title: string };

// The notices of requests that arrived: more than two as one.
export function arrivalNotices(arrived: readonly Arrival[]): { text: string; ids: number[]; single?: Arrival }[] {
  if (arrived.length > 2) return [{ text: `${arrived.length} of your requests are here`, ids: arrived.map((a) => a.id) }];
  return arrived.map((a) => ({ text: `${a.title} is here · you asked for it`, ids: [a.id], single: a }));
}

// The line over a continue item's heading.
export function eyebrow(item: ContinueItem, showTitle?: string): string {
  if (item.kind === "movie") return ["Movie", item.subtitle ?? ""].filter(Boolean).join(" · ");
  const season = item.seasonNumber === 0 ? "Specials" : `Season ${item.seasonNumber ?? 0}`;
  return [showTitle ?? item.title, season, `Episode ${item.episodeNumber ?? 0}`].join(" · ");
}

// A continue item's own heading: the film, or the episode's title.
export function continueHeading(item: ContinueItem): string {
  if (item.kind === "movie") return item.title;
  const sub = item.subtitle ?? "";
  const at = sub.indexOf(" ");
  return at >= 0 && /^S\d+E\d+/.test(sub) ? sub.slice(at + 1) || item.title : sub || item.title;
}

// How far in, what is left and when it would end.
export function continueTimes(item: ContinueItem, now: Date = new Date()): { percent: number; left: string; ends: string } {
  const percent = item.durationMs > 0 ? Math.min(100, Math.round((item.positionMs / item.durationMs) * 100)) : 0;
  const leftMs = Math.max(0, item.durationMs - item.positionMs);
  const leftMin = Math.round(leftMs / 60000);
  const h = Math.floor(leftMin / 60);
  const m = leftMin % 60;
  const left = (h > 0 ? `${h} h ` : "") + (m > 0 || h === 0 ? `${m} min` : "").trim();
  const end = new Date(now.getTime() + leftMs);
  return { percent, left: `${left.trim()} left`, ends: `ends ${end.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}` };
}

// The type and id that hiding an item from Continue watching names.
export function hiddenPath(item: ContinueItem): { type: "movie" | "episode"; id: number } {
  return item.kind === "movie" ? { type: "movie", id: item.movieId ?? 0 } : { type: "episode", id: item.episodeId ?? 0 };
}

const same = (a: ContinueItem, b: ContinueItem) => a.kind === b.kind && a.fileId === b.fileId && a.movieId === b.movieId && a.episodeId === b.episodeId;

// The home reply without one in-progress item, wherever it appears.
export function withoutContinueItem(home: HomeData, item: ContinueItem): HomeData {
  return {
    ...home,
    continueWatching: home.continueWatching.filter((c) => !same(c, item)),
    rows: home.rows?.map((r) => (r.continue ? { ...r, continue: r.continue.filter((c) => !same(c, item)) } : r)),
  };
}
