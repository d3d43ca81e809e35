// Browser storage that never throws: a browser that refuses storage only
// loses the remembered value.
type Kind = "local" | "session";

function store(kind: Kind): Storage | undefined {
  try {
    return kind === "local" ? globalThis.localStorage : globalThis.sessionStorage;
  } catch {
    return undefined;
  }
}

export function readText(kind: Kind, key: string): string | null {
  try {
    return store(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeText(kind: Kind, key: string, value: string): void {
  try {
    store(kind)?.setItem(key, value);
  } catch {
    // ignored: the value is only a convenience
  }
}

export function remove(kind: Kind, key: string): void {
  try {
    store(kind)?.removeItem(key);
  } catch {
    // ignored
  }
}

// Reads JSON; a missing or malformed value (or one the check refuses)
// gives the fallback.
export function readJSON<T>(kind: Kind, key: string, fallback: T, check?: (v: unknown) => v is T): T {
  const text = readText(kind, key);
  if (text == null) return fallback;
  try {
    const v: unknown = JSON.parse(text);
    if (check && !check(v)) return fallback;
    return v as T;
  } catch {
    return fallback;
  }
}

export function writeJSON(kind: Kind, key: string, value: unknown): void {
  writeText(kind, key, JSON.stringify(value));
}

// Removes every key of a store that begins with one of the prefixes.
export function removePrefixed(kind: Kind, prefixes: string[]): void {
  const s = store(kind);
  if (!s) return;
  try {
    const doomed: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k && prefixes.some((p) => k.startsWith(p))) doomed.push(k);
    }
    for (const k of doomed) s.removeItem(k);
  } catch {
    // ignored
  }
}

// Every key the client keeps in browser storage (all begin "pelc." or
// "pellucine.").
export const storageKeys = {
  setupDrafts: "pelc.setupDrafts",
  deviceId: "pellucine.deviceId",
  quality: "pellucine.quality",
  volume: "pelc.player.volume",
  signedIn: "pelc.newEpisodes.signedIn",
  // Followed by the library id: the grid's remembered view choices.
  library: "pelc.library.",
  // Per person, dropped when the session ends.
  newEpisodesPerPerson: ["pelc.newEpisodes.cursor:", "pelc.newEpisodes.banner:"],
} as const;
