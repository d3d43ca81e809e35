// The series page's reckoning, apart from rendering: the season list, the
// redirect of a season path to an episode, which episodes show, what an
// episode without a file says, and spoiler hiding.
import { episodePath } from "../../shared/routing";

// "Season 2", or "Specials" for season 0.
export const seasonName = (n: number) => (n === 0 ? "Specials" : `Season ${n}`);


// A season path's search naming an episode (`episode` its id, `at` its
// number) leads to that episode's own path; nothing when the search names
// none or the number is not in the season.
export function seasonRedirect(
  showId: number,
  number: number,
  search: { episode?: number; at?: number },
  episodes: readonly { id: number; number: number }[] | undefined,
): string | undefined {
  if (search.episode !== undefined) return episodePath(showId, number, search.episode);
  if (search.at === undefined || !episodes) return undefined;
  const e = episodes.find((x) => x.number === search.at);
  return e ? episodePath(showId, number, e.id) : undefined;
}

// Seasons in order with the specials last; a season without an available
// episode shows only while missing episodes are shown or it is on screen.
export function listedSeasons<S extends { number: number; availableCount: number }>(
  seasons: readonly S[],
  opts: { showMissing: boolean; current?: number },
): S[] {
  const key = (n: number) => (n === 0 ? Number.MAX_SAFE_INTEGER : n);
  return seasons
    .filter((s) => s.availableCount > 0 || opts.showMissing || s.number === opts.current)
    .sort((a, b) => key(a.number) - key(b.number));
}

// Without missing episodes shown, a season lists the episodes with a file,
// those not aired yet and the one on screen.
export function listedEpisodes<E extends { id: number; hasFile: boolean; aired: boolean }>(
  episodes: readonly E[],
  opts: { showMissing: boolean; current?: number },
): E[] {
  if (opts.showMissing) return [...episodes];
  return episodes.filter((e) => e.hasFile || !e.aired || e.id === opts.current);
}

// "1 h 5 min left", "12 min left", "2 h left": whole minutes, at least one.
export function minutesLeft(ms: number): string {
  const m = Math.max(1, Math.round(ms / 60000));
  if (m < 60) return `${m} min left`;
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest > 0 ? `${h} h ${rest} min left` : `${h} h left`;
}

// "Fri 14 Aug": short weekday, day and short month, day before month.
export function airDay(date: string): string {
  const d = new Date(/^\d{4}-\d{2}-\d{2}$/.test(date) ? date + "T00:00:00" : date);
  if (Number.isNaN(d.getTime())) return date;
  return d.toLocaleDateString("en-GB", { weekday: "short", day: "numeric", month: "short" }).replace(",", "");
}

export type EpisodeFacts = {
  aired: boolean;
  airDate?: string;
  monitored?: boolean;
  download?: { state: string; progress: number; finishesAt?: string };
  request?: { status: string; requestedBy?: string; mine?: boolean };
};

// What an episode without a file says: the first that holds of its
// download, its request, whether the managing app looks for it, and when it
// airs.
export function episodeStatus(e: EpisodeFacts, now: Date = new Date()): string {
  const d = e.download;
  if (d) {
    if (d.state === "failed") return "Download failed";
    if (d.state === "importing") return "Waiting to import";
    if (d.state === "queued") return "Waiting to download";
    if (d.state === "downloading") {
      const text = `Downloading ${Math.round(d.progress * 100)}%`;
      const at = d.finishesAt ? new Date(d.finishesAt).getTime() : NaN;
      return Number.isNaN(at) ? text : `${text} · ${minutesLeft(at - now.getTime())}`;
    }
  }
  if (e.aired && e.request) {
    if (e.request.status === "pending") return `Requested by ${e.request.mine ? "you" : e.request.requestedBy || "someone"} · Waiting for approval`;
    if (e.request.status === "approved") return "Approved · Sonarr is searching";
  }
  if (e.aired) {
    if (e.monitored === true) return "Missing · Sonarr is looking for it";
    if (e.monitored === false) return "Not monitored";
    return "Not in library";
  }
  return e.airDate ? `Airs ${airDay(e.airDate)}` : "Not aired yet";
}

export const SPOILER_TEXT = "Hidden until you have watched it.";

// An episode's overview, or the spoiler text while spoilers are hidden and
// the person has neither started nor watched it.
export function overviewText(
  e: { overview?: string; watch?: { positionMs: number; completed: boolean } | null },
  hideSpoilers: boolean,
): string {
  const seen = !!e.watch && (e.watch.completed || e.watch.positionMs > 0);
  if (hideSpoilers && !seen) return SPOILER_TEXT;
  return e.overview ?? "";
}

// Whether a track's language is the one remembered for a series: the server
// keeps languages in their canonical form ("fr"), files often name them in
// three letters ("fra"); regions and scripts aside.
export function sameLanguage(track: string | undefined, remembered: string | undefined): boolean {
  if (!track || !remembered) return false;
  const primary = (tag: string) => tag.split(/[-_]/)[0]!.toLowerCase();
  const a = primary(track);
  const b = primary(remembered);
  if (a === b) return true;
  try {
    const names = new Intl.DisplayNames(["en"], { type: "language" });
    return names.of(a) === names.of(b) && names.of(a) !== a;
  } catch {
    return false;
  }
}

// The browser's remembered view choices.
export const EPISODES_VIEW_KEY = "pelc.episodesView";
export const showMissingKey = (showId: number) => `pelc.showMissing.${showId}`;
export type EpisodesView = "list" | "strip";
export const episodesView = (stored: string | null): EpisodesView => (stored === "strip" ? "strip" : "list");
