// What this browser can play, as the server's playback decision reads it.
// Detected once per page.

export interface Profile {
  name: string;
  containers: string[];
  videoCodecs: string[];
  audioCodecs: string[];
  maxWidth: number;
  maxHeight: number;
  maxBitrate: number;
  maxAudioChannels: number;
  hdr: boolean;
  hdrTypes?: string[];
  subtitleFormats: string[];
}

interface DecodeConfig {
  type: "media-source";
  video: {
    contentType: string;
    width: number;
    height: number;
    bitrate: number;
    framerate: number;
    colorGamut?: string;
    transferFunction?: string;
  };
}

// The browser's tests, so that detection runs against stand-ins in tests.
export interface Probes {
  // Media Source type test.
  mse(type: string): boolean;
  // The video element's own test.
  element(type: string): boolean;
  // The decoding test; undefined when the browser has none.
  decode?: (c: DecodeConfig) => Promise<boolean>;
  hdrScreen: boolean;
}

const mp4 = (codec: string) => `video/mp4; codecs="${codec}"`;
const audio = (codec: string) => `audio/mp4; codecs="${codec}"`;

const VIDEO = [
  { key: "h264", hd: "avc1.640028", uhd: "avc1.640033" },
  { key: "hevc", hd: "hvc1.1.6.L120.B0", uhd: "hvc1.1.6.L153.B0" },
  { key: "hevc10", hd: "hvc1.2.4.L120.B0", uhd: "hvc1.2.4.L153.B0" },
  { key: "av1", hd: "av01.0.08M.08", uhd: "av01.0.12M.08" },
];
const DOLBY = [
  { key: "dovi5", codec: "dvh1.05.06" },
  { key: "dovi8", codec: "dvh1.08.06" },
];

async function decodes(p: Probes, codec: string, width: number, height: number, bitrate: number, extra: object = {}) {
  if (!p.mse(mp4(codec))) return false;
  if (!p.decode) return true;
  try {
    return await p.decode({
      type: "media-source",
      video: { contentType: mp4(codec), width, height, bitrate, framerate: 24, ...extra },
    });
  } catch {
    // A browser whose test fails to run is taken at its type test.
    return true;
  }
}

const hd = (p: Probes, codec: string, extra?: object) => decodes(p, codec, 1920, 1080, 8000000, extra);

// The profile for playback through Media Source (hls.js) or a plain file.
export async function detectWeb(p: Probes): Promise<Profile> {
  const containers = ["mp4"];
  if (p.mse('video/webm; codecs="vp9, opus"') || p.element('video/webm; codecs="vp9, opus"')) containers.push("webm");
  const videoCodecs: string[] = [];
  let all4k = true;
  for (const v of VIDEO) {
    if (!(await hd(p, v.hd))) continue;
    videoCodecs.push(v.key);
    if (!(await decodes(p, v.uhd, 3840, 2160, 40000000))) all4k = false;
  }
  if (p.mse('video/webm; codecs="vp9"') || p.mse(mp4("vp09.00.10.08"))) videoCodecs.push("vp9");
  const hdr = p.hdrScreen;
  let hdrTypes: string[] | undefined;
  if (hdr) {
    hdrTypes = [];
    const tenBit = videoCodecs.includes("hevc10") ? "hvc1.2.4.L120.B0" : p.mse(mp4("av01.0.08M.10")) ? "av01.0.08M.10" : "";
    if (!tenBit) hdrTypes.push("hdr10", "hlg");
    else {
      if (await hd(p, tenBit, { colorGamut: "rec2020", transferFunction: "pq" })) hdrTypes.push("hdr10");
      if (await hd(p, tenBit, { colorGamut: "rec2020", transferFunction: "hlg" })) hdrTypes.push("hlg");
    }
    const dolby = DOLBY.filter((d) => p.mse(mp4(d.codec)) || p.element(mp4(d.codec))).map((d) => d.key);
    if (dolby.length > 0) {
      hdrTypes.push("dovi");
      videoCodecs.push(...dolby);
    }
  }
  const either = (t: string) => p.mse(t) || p.element(t);
  const audioCodecs: string[] = [];
  if (either(audio("mp4a.40.2"))) audioCodecs.push("aac");
  if (either(audio("mp4a.69")) || either("audio/mpeg")) audioCodecs.push("mp3");
  if (either(audio("opus"))) audioCodecs.push("opus");
  if (either(audio("flac"))) audioCodecs.push("flac");
  if (either(audio("ac-3"))) audioCodecs.push("ac3");
  if (either(audio("ec-3"))) audioCodecs.push("eac3");
  if (either('audio/webm; codecs="vorbis"')) audioCodecs.push("vorbis");
  return {
    ...limits("web", all4k && videoCodecs.length > 0, hdr),
    containers,
    videoCodecs,
    audioCodecs,
    ...(hdrTypes ? { hdrTypes } : {}),
    subtitleFormats: ["webvtt", "ass"],
  };
}

// The frame size (4K or 1080p) and the limits no browser has.
const limits = (name: string, uhd: boolean, hdr: boolean) => ({
  name,
  maxWidth: uhd ? 3840 : 1920,
  maxHeight: uhd ? 2160 : 1080,
  maxBitrate: 0,
  maxAudioChannels: 0,
  hdr,
});

// The profile for the browser's own HLS playback.
export function detectNative(p: Probes): Profile {
  const videoCodecs = ["h264"];
  for (const v of VIDEO.slice(1)) if (p.element(mp4(v.hd))) videoCodecs.push(v.key);
  for (const d of DOLBY) if (p.element(mp4(d.codec))) videoCodecs.push(d.key);
  const audioCodecs = ["aac"];
  if (p.element("audio/mpeg")) audioCodecs.push("mp3");
  for (const [key, codec] of [["ac3", "ac-3"], ["eac3", "ec-3"], ["flac", "flac"], ["alac", "alac"]] as const) {
    if (p.element(audio(codec))) audioCodecs.push(key);
  }
  return {
    ...limits("web-native", videoCodecs.includes("hevc"), p.hdrScreen),
    containers: ["mp4"],
    videoCodecs,
    audioCodecs,
    subtitleFormats: ["webvtt"],
  };
}

function browserProbes(): Probes {
  const v = document.createElement("video");
  const MS = (globalThis as { ManagedMediaSource?: typeof MediaSource }).ManagedMediaSource ?? globalThis.MediaSource;
  const mc = navigator.mediaCapabilities;
  return {
    mse: (t) => {
      try {
        return !!MS?.isTypeSupported(t);
      } catch {
        return false;
      }
    },
    element: (t) => v.canPlayType(t) !== "",
    decode: mc?.decodingInfo ? async (c) => (await mc.decodingInfo(c as MediaDecodingConfiguration)).supported : undefined,
    hdrScreen: !!globalThis.matchMedia?.("(dynamic-range: high), (video-dynamic-range: high)").matches,
  };
}

// The browser's own HLS is used where it also offers AirPlay: Chromium
// answers "maybe" to the HLS type without having the AirPlay event, and
// plays far better through hls.js.
export function nativeHlsChosen(): boolean {
  if (typeof window === "undefined" || !("WebKitPlaybackTargetAvailabilityEvent" in window)) return false;
  return document.createElement("video").canPlayType("application/vnd.apple.mpegurl") !== "";
}

let cached: Promise<Profile> | undefined;

// The page's profile, detected on first use; every caller shares the one result.
export function clientProfile(): Promise<Profile> {
  cached ??= (async () => {
    const probes = browserProbes();
    return nativeHlsChosen() ? detectNative(probes) : detectWeb(probes);
  })();
  return cached;
}
