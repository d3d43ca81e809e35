// What cards say under and over their pictures, apart from rendering.
import type { BrowseItem } from "../api/types";
import { count } from "../format";

export const imageSizes = {
  poster: "w342",
  wide: "w780",
  still: "w300",
  hero: "w1280",
  small: "w92",
  profile: "w185",
} as const;

// The address of a stored picture at a size; a path without a leading "/"
// gets one between them.
export function imageUrl(size: string, path: string | null | undefined): string | undefined {
  if (!path) return undefined;
  return `/api/images/${size}${path.startsWith("/") ? "" : "/"}${path}`;
}

// "1 h 5 min left" style: hours with " h", minutes with " min".
export function timeLeft(runtimeMin: number, progress: number): string {
  const left = Math.max(0, Math.round(runtimeMin * (1 - progress)));
  const h = Math.floor(left / 60);
  const m = left % 60;
  const parts = [];
  if (h > 0) parts.push(`${h} h`);
  if (m > 0 || h === 0) parts.push(`${m} min`);
  return parts.join(" ") + " left";
}

// The badge under a poster, or "" for none.
export function badge(item: BrowseItem): string {
  if (item.kind === "show") {
    const episodes = item.episodeCount ?? 0;
    const left = item.unwatchedCount ?? episodes;
    if (episodes === 0) return "";
    if (left === 0) return "All watched";
    if (left >= episodes) return "Not started";
    return `${count(left, "episode")} left`;
  }
  if (item.watched) return "Watched";
  const p = item.progress ?? 0;
  if (p > 0 && p < 1) return item.runtimeMin ? timeLeft(item.runtimeMin, p) : `${Math.round(p * 100)}% watched`;
  return item.isNew ? "New" : "";
}

// The corner badge: "New", or for a series with new episodes their count.
export function newBadge(item: BrowseItem): string {
  if (item.kind === "show" && (item.newEpisodeCount ?? 0) > 0) return `${item.newEpisodeCount} new`;
  return item.isNew ? "New" : "";
}

const statusWords: Record<string, string> = {
  Ended: "Ended",
  Canceled: "Cancelled",
  "Returning Series": "Returning",
  "In Production": "Coming",
  Planned: "Coming",
};

// A stored date ("2026-03-04") as the grid shows it: without the year in
// the current year.
export function shortDate(date: string, now: Date = new Date()): string {
  const d = new Date(date.length === 10 ? date + "T00:00:00" : date);
  if (Number.isNaN(d.getTime())) return date;
  const sameYear = d.getFullYear() === now.getFullYear();
  return d.toLocaleDateString(undefined, sameYear ? { month: "short", day: "numeric" } : { year: "numeric", month: "short", day: "numeric" });
}

// A series' status line on the grid: its next episode while that is no
// more than a day past, else its status in a word.
export function statusLine(item: Pick<BrowseItem, "nextAirDate" | "status">, now: Date = new Date()): string {
  if (item.nextAirDate) {
    const t = new Date(item.nextAirDate.length === 10 ? item.nextAirDate + "T00:00:00" : item.nextAirDate).getTime();
    if (!Number.isNaN(t) && now.getTime() - t <= 86400000) return "Next episode " + shortDate(item.nextAirDate, now);
  }
  return statusWords[item.status ?? ""] ?? "";
}
