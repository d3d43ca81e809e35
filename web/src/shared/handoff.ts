// Values one screen leaves for the next: the receiving screen takes a value
// once and the key is gone. Held in memory only, so a reload starts afresh.
const left = new Map<string, unknown>();

export function leave(key: string, value: unknown): void {
  left.set(key, value);
}

export function take<T>(key: string): T | undefined {
  if (!left.has(key)) return undefined;
  const v = left.get(key) as T;
  left.delete(key);
  return v;
}
