// The quality steps a viewer can pick, shared with the live player, and the
// browser's remembered default.
import { readText, storageKeys, writeText } from "../../shared/storage";
import type { Profile } from "./profile";

export interface QualityOption {
  id: string;
  label: string;
  // 0: no limit.
  maxWidth: number;
  maxHeight: number;
  maxBitrate: number;
}

export const QUALITIES: readonly QualityOption[] = [
  { id: "auto", label: "Automatic", maxWidth: 0, maxHeight: 0, maxBitrate: 0 },
  { id: "original", label: "Original quality", maxWidth: 0, maxHeight: 0, maxBitrate: 0 },
  { id: "2160", label: "4K · 20 Mbps", maxWidth: 3840, maxHeight: 2160, maxBitrate: 20000000 },
  { id: "1080", label: "1080p · 8 Mbps", maxWidth: 1920, maxHeight: 1080, maxBitrate: 8000000 },
  { id: "720", label: "720p · 4 Mbps", maxWidth: 1280, maxHeight: 720, maxBitrate: 4000000 },
  { id: "480", label: "480p · 2 Mbps", maxWidth: 854, maxHeight: 480, maxBitrate: 2000000 },
  { id: "360", label: "360p · 1 Mbps", maxWidth: 640, maxHeight: 360, maxBitrate: 1000000 },
];

// Servers before API level 3 cannot choose a step by themselves.
export function offeredQualities(apiLevel: number): QualityOption[] {
  return QUALITIES.filter((q) => q.id !== "auto" || apiLevel >= 3);
}

// The remembered pick: `auto` when none, `original` when the remembered one
// is not offered here.
export function defaultQuality(apiLevel: number): string {
  const id = readText("local", storageKeys.quality) ?? "auto";
  return offeredQualities(apiLevel).some((q) => q.id === id) ? id : "original";
}

export function saveDefaultQuality(id: string): void {
  writeText("local", storageKeys.quality, id);
}

export function qualityLabel(id: string): string {
  return QUALITIES.find((q) => q.id === id)?.label ?? id;
}

// A step's short label ("Original", "4K", "720p").
export function stepLabel(step: string | undefined): string {
  if (!step || step === "original") return "Original";
  if (step === "2160") return "4K";
  return step + "p";
}

// The automatic line's long form.
export function stepLongLabel(step: string | undefined): string {
  if (!step || step === "original") return "Now original quality";
  return "Now " + qualityLabel(step);
}

const smaller = (a: number | undefined, b: number) => {
  const x = a ?? 0;
  if (x === 0) return b;
  if (b === 0) return x;
  return Math.min(x, b);
};

// The profile as sent with a fixed step: its limits never above the step's.
export function withQuality(profile: Profile, id: string): Profile {
  const q = QUALITIES.find((o) => o.id === id);
  if (!q || q.id === "auto" || q.id === "original") return profile;
  return {
    ...profile,
    maxWidth: smaller(profile.maxWidth, q.maxWidth),
    maxHeight: smaller(profile.maxHeight, q.maxHeight),
    maxBitrate: smaller(profile.maxBitrate, q.maxBitrate),
  };
}
