// The unmatched review's wording and rules, kept free of React so they can be
// checked case by case.
import { count } from "../../shared/format";

export type GroupKind = "show" | "episodes" | "lookup" | "ignored";
export const KIND_ORDER: GroupKind[] = ["show", "episodes", "lookup", "ignored"];

export type LibraryType = "movie" | "tv";

export function kindTitle(kind: GroupKind, type: LibraryType): string {
  switch (kind) {
    case "show":
      return type === "tv" ? "Pick a show" : "Pick a movie";
    case "episodes":
      return "Line up seasons";
    case "lookup":
      return "Not looked up";
    case "ignored":
      return "Ignored";
  }
}

export function kindExplanation(kind: GroupKind, type: LibraryType): string {
  switch (kind) {
    case "show":
      return `The ${type === "tv" ? "folder" : "name"} fits more than one ${type === "tv" ? "show" : "movie"} on TMDB, or none closely enough.`;
    case "episodes":
      return "The show is right, but TMDB numbers these differently from your files. Say where each season starts and its episodes follow in order.";
    case "lookup":
      return "TMDB has not answered for these yet. Nothing is wrong with the files.";
    case "ignored":
      return "Left out of matching and of the unmatched count.";
  }
}

// "Specials", "Season 2", "Seasons 1–3" for a run, else "Seasons 1, 3".
export function seasonsText(seasons: readonly number[]): string {
  const s = [...new Set(seasons)].sort((a, b) => a - b);
  if (s.length === 0) return "";
  if (s.length === 1) return s[0] === 0 ? "Specials" : `Season ${s[0]}`;
  const run = s.every((n, i) => i === 0 || n === s[i - 1]! + 1);
  return run ? `Seasons ${s[0]}–${s[s.length - 1]}` : `Seasons ${s.join(", ")}`;
}

export function sizeText(bytes: number): string {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let v = bytes;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i++;
  }
  return i === 0 ? `${v} B` : `${v < 10 ? v.toFixed(1) : Math.round(v)} ${units[i]}`;
}

export function groupSummary(g: { files: readonly { size: number }[]; seasons: readonly number[] }): string {
  const total = g.files.reduce((a, f) => a + f.size, 0);
  return [count(g.files.length, "file"), seasonsText(g.seasons), sizeText(total)].filter(Boolean).join(" · ");
}

export function headerText(files: number, groups: number, type: LibraryType): string {
  if (files === 0) return "Every file is matched.";
  return `${count(files, "file")} in ${count(groups, "group")} need a decision. A ${type === "tv" ? "show" : "movie"} you pick is remembered for its folder, so files added there later match on their own.`;
}

export function ignoredText(n: number): string {
  return `${n} ignored file${n === 1 ? " is" : "s are"} hidden and left out of the count.`;
}

export function matchLabel(n: number): string {
  return n === 1 ? "Match" : `Match ${n} files`;
}

// How a group's files line up with a candidate series.
export function lineupText(found: number, total: number): { text: string; warn: boolean } {
  if (total === 1) return { text: found === 1 ? "The file lines up with its episodes" : "The file does not line up with its episodes", warn: found !== 1 };
  if (found === total) return { text: `All ${total} files line up with its episodes`, warn: false };
  if (found === 0) return { text: `None of the ${total} files line up with its episodes`, warn: true };
  return { text: `${found} of ${total} files line up · ${total - found} would need episodes picked`, warn: true };
}

// The folder every file of a group sits in, or "" when they are spread out.
// Only then may a pick be remembered for new files.
export function sharedFolder(g: { folder?: string; files: readonly { relativePath: string }[] }): string {
  if (g.folder) return g.folder;
  const dirs = new Set(g.files.map((f) => f.relativePath.split("/").slice(0, -1).join("/")));
  const [only] = dirs;
  return dirs.size === 1 && only ? only : "";
}

// A line-up asks to be remembered only for a group with a folder of its own.
export function rememberLineup(g: { folder?: string }, wanted: boolean): boolean {
  return wanted && !!g.folder;
}

export function titleWithYear(t: { title: string; year?: number }): string {
  return t.year ? `${t.title} (${t.year})` : t.title;
}

export function confirmationText(r: { matched: number; needEpisodes: number; folder?: string }, title: string): string {
  let s = `Matched ${count(r.matched, "file")} to ${title}.`;
  if (r.needEpisodes > 0) s += ` ${r.needEpisodes} need${r.needEpisodes === 1 ? "s" : ""} lining up under Line up seasons.`;
  if (r.folder) s += ` New files in ${r.folder} will use it.`;
  return s;
}

export function ignoredDoneText(n: number): string {
  return `Ignored ${n === 1 ? "the file" : `${n} files`}. They stay playable from the folder view.`;
}

export function unnumberedText(n: number): string {
  return `${n === 1 ? "1 file has" : `${n} files have`} no season and episode numbers or air date in ${n === 1 ? "its name" : "their names"}`;
}

export function previewCountText(found: number, total: number): string {
  if (total === 1) return found === 1 ? "The file lines up" : "The file does not line up";
  if (found === total) return `All ${total} files line up`;
  if (found === 0) return `None of the ${total} files line up`;
  return `${found} of ${total} files line up`;
}

// "E03 · Title · 2019-05-01"
export function episodeOption(e: { number: number; title?: string; airDate?: string }): string {
  return [`E${String(e.number).padStart(2, "0")}`, e.title, e.airDate].filter(Boolean).join(" · ");
}
