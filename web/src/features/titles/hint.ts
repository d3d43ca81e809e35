// The playback hint under a version: how this browser would play it, read
// from the server's plan for the file.
import { videoCodecName } from "./movie";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// A plan's fileId and mode, or nothing when the item reads otherwise.
export function planOf(item: unknown): { fileId: number; mode: string; videoCopy: boolean } | undefined {
  if (!isObject(item) || typeof item.fileId !== "number" || typeof item.mode !== "string") return undefined;
  const video = isObject(item.video) ? item.video : {};
  return { fileId: item.fileId, mode: item.mode, videoCopy: video.copy === true };
}

// The hint's sentence; the codec is named when the browser's profile lacks
// the file's video codec.
export function hintText(
  plan: { mode: string; videoCopy: boolean } | undefined,
  fileCodec: string | undefined,
  browserCodecs: readonly string[],
): string {
  if (!plan) return "";
  if (plan.mode === "direct" || plan.mode === "remux") return "Plays on this browser without converting";
  if (plan.mode === "audio" || (plan.mode === "transcode" && plan.videoCopy)) return "Plays on this browser; the sound is converted as it plays";
  if (plan.mode !== "transcode") return "";
  const codec = (fileCodec ?? "").toLowerCase();
  if (codec && !browserCodecs.some((c) => c.toLowerCase() === codec))
    return `This browser can’t play ${videoCodecName(codec)} here, so the video is converted as it plays`;
  return "The video is converted as it plays";
}

// How long a plan answer holds.
export const PLAN_FRESH_MS = 300000;
