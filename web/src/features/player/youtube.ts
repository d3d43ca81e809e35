// A film's trailers and the messages of YouTube's embedded player.
import type { components } from "../../shared/api/schema";

type MovieTrailer = components["schemas"]["MovieTrailer"];

export const YOUTUBE_EMBED_ORIGIN = "https://www.youtube-nocookie.com";

export type Trailer = { kind: "file"; name: string; fileId: number } | { kind: "youtube"; name: string; key: string };

const KEY = /^[A-Za-z0-9_-]{6,32}$/;

// The trailers this page can play: library files, then YouTube videos with
// a well-formed key (anything else could change the frame's address).
export function playableTrailers(list: MovieTrailer[] | undefined): { files: Trailer[]; videos: Trailer[] } {
  const files: Trailer[] = [];
  const videos: Trailer[] = [];
  for (const t of list ?? []) {
    if (t.source === "file" && t.fileId) files.push({ kind: "file", name: t.name, fileId: t.fileId });
    else if (t.source === "youtube" && t.key && KEY.test(t.key)) videos.push({ kind: "youtube", name: t.name, key: t.key });
  }
  return { files, videos };
}

export function embedUrl(key: string, origin: string): string {
  const q = new URLSearchParams({ autoplay: "1", rel: "0", playsinline: "1", enablejsapi: "1", origin });
  return `${YOUTUBE_EMBED_ORIGIN}/embed/${key}?${q}`;
}

export const listening = () => JSON.stringify({ event: "listening", id: 1, channel: "widget" });
export const command = (func: string, args: unknown[] = []) => JSON.stringify({ event: "command", func, args, id: 1, channel: "widget" });

// What a message from the frame means for the page.
export type FrameNews = { kind: "answered" } | { kind: "error"; code: number } | { kind: "state"; state: number } | null;

export function readFrameMessage(data: unknown): FrameNews {
  let m: unknown = data;
  if (typeof data === "string") {
    try {
      m = JSON.parse(data);
    } catch {
      return null;
    }
  }
  if (!m || typeof m !== "object") return null;
  const { event, info } = m as { event?: unknown; info?: unknown };
  if (event === "onError") return { kind: "error", code: Number(info) };
  if (event === "onStateChange" && typeof info === "number") return { kind: "state", state: info };
  if (event === "infoDelivery" && info && typeof info === "object" && typeof (info as { playerState?: unknown }).playerState === "number") {
    return { kind: "state", state: (info as { playerState: number }).playerState };
  }
  if (typeof event === "string") return { kind: "answered" };
  return null;
}

// What an error code does: 101 and 150 (the owner forbids embedding) move on
// or end on the blocked notice; 100 (gone) moves on when there is a next.
export function onTrailerError(code: number, index: number, count: number): "next" | "blocked" | "stay" {
  const hasNext = index + 1 < count;
  if (code === 101 || code === 150) return hasNext ? "next" : "blocked";
  if (code === 100 && hasNext) return "next";
  return "stay";
}
