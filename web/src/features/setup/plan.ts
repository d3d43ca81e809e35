// The first-run wizard's steps and its "What to watch" decisions.

export type Step = "sources" | "tmdb" | "subtitles" | "transcode" | "done";
export type LibType = "movie" | "tv";

export const STEP_LABELS: Record<Step, string> = {
  sources: "What to watch",
  tmdb: "Metadata",
  subtitles: "Subtitles",
  transcode: "Transcoding",
  done: "Done",
};

export const TYPE_NAMES: Record<LibType, string> = { movie: "Movies", tv: "TV Shows" };

export function plan(hasLibraries: boolean): Step[] {
  return hasLibraries ? ["sources", "tmdb", "subtitles", "transcode", "done"] : ["sources", "transcode", "done"];
}

// The step to show: one outside the plan, or any while continuing is not
// possible yet, shows the first.
export function currentStep(requested: string | undefined, hasLibraries: boolean, canContinue: boolean): Step {
  const steps = plan(hasLibraries);
  if (!canContinue || !requested || !steps.includes(requested as Step)) return "sources";
  return requested as Step;
}

export function nextStep(step: Step, hasLibraries: boolean): Step | undefined {
  const steps = plan(hasLibraries);
  return steps[steps.indexOf(step) + 1];
}

export function previousStep(step: Step, hasLibraries: boolean): Step | undefined {
  const steps = plan(hasLibraries);
  const i = steps.indexOf(step);
  return i > 0 ? steps[i - 1] : undefined;
}

export function destination(hasLibraries: boolean): string {
  return hasLibraries ? "/" : "/live-tv";
}

export interface Draft {
  name: string;
  path: string;
  more: string[];
}
export type Drafts = Record<LibType, Draft>;

export const emptyDrafts = (): Drafts => ({
  movie: { name: "Movies", path: "", more: [] },
  tv: { name: "TV Shows", path: "", more: [] },
});

export function isDrafts(v: unknown): v is Drafts {
  const ok = (d: unknown) =>
    !!d && typeof d === "object" && typeof (d as Draft).name === "string" && typeof (d as Draft).path === "string" && Array.isArray((d as Draft).more);
  return !!v && typeof v === "object" && ok((v as Drafts).movie) && ok((v as Drafts).tv);
}

const norm = (p: string) => p.trim().replace(/\/+$/, "") || (p.trim().startsWith("/") ? "/" : "");

// Further folders worth adding: blanks, the main path and repeats dropped.
export function extraFolders(main: string, more: string[]): string[] {
  const seen = new Set<string>([norm(main)]);
  const out: string[] = [];
  for (const m of more) {
    const n = norm(m);
    if (n === "" || seen.has(n)) continue;
    seen.add(n);
    out.push(m.trim());
  }
  return out;
}

export interface Work {
  create: LibType[]; // new libraries
  folders: number; // further folders, to new or existing libraries
  extraOnNew: boolean;
}

export function pendingWork(drafts: Drafts, existing: Record<LibType, boolean>): Work {
  const w: Work = { create: [], folders: 0, extraOnNew: false };
  for (const t of ["movie", "tv"] as LibType[]) {
    const d = drafts[t];
    if (existing[t]) {
      w.folders += extraFolders("", d.more).length;
    } else if (d.path.trim() !== "") {
      w.create.push(t);
      const extra = extraFolders(d.path, d.more).length;
      if (extra > 0) w.extraOnNew = true;
      w.folders += extra;
    }
  }
  return w;
}

// The label of the first step's button.
export function continueLabel(w: Work, nextIsMetadata: boolean): string {
  if (w.create.length === 0 && w.folders === 0) return "Next: " + (nextIsMetadata ? "metadata" : "transcoding");
  if (w.folders === 0) {
    const what = w.create.length === 2 ? "folders" : TYPE_NAMES[w.create[0]!];
    return `Add ${what} and continue`;
  }
  const n = w.folders + w.create.length;
  return `Add ${n} folder${n === 1 ? "" : "s"} and continue`;
}

// A folder whose last part is a season folder is likely one show's.
export function looksLikeSeason(path: string): boolean {
  const last = path.trim().replace(/\/+$/, "").split("/").pop() ?? "";
  return /^(season[\s._-]*\d+|specials)$/i.test(last);
}
