// Formatting helpers shared by every screen.

export function bytes(n: number | null | undefined): string {
  if (!n) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let i = 0;
  let v = n;
  while (Math.abs(v) >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  const text = i === 0 || Math.abs(v) >= 10 ? Math.round(v).toString() : v.toFixed(1);
  return `${text} ${units[i]}`;
}

const two = (n: number) => String(n).padStart(2, "0");

export function duration(ms: number | null | undefined): string {
  if (!ms) return "";
  const total = Math.round(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function minutes(min: number | null | undefined): string {
  if (!min) return "";
  const h = Math.floor(min / 60);
  const m = min % 60;
  if (h === 0) return `${m} min`;
  return m > 0 ? `${h} h ${m} min` : `${h} h`;
}

export function timeAgo(when: string | number | Date | null | undefined, now: number = Date.now()): string {
  if (when == null || when === "") return "never";
  const t = when instanceof Date ? when.getTime() : typeof when === "number" ? when : Date.parse(when);
  if (Number.isNaN(t)) return "never";
  const day = 86400000;
  const diff = now - t;
  if (diff < 0) {
    const days = Math.round(-diff / day);
    return -diff <= day ? "tomorrow" : `in ${days} days`;
  }
  const sec = diff / 1000;
  if (sec < 60) return "just now";
  if (sec < 3600) return `${Math.round(sec / 60)} min ago`;
  if (sec < 86400) return `${Math.round(sec / 3600)} h ago`;
  const days = Math.round(diff / day);
  if (days <= 1) return "yesterday";
  if (days < 30) return `${days} days ago`;
  const months = Math.round(days / 30);
  if (months < 12) return `${months} mo ago`;
  return `${Math.round(days / 365)} y ago`;
}

export function sentence(text: string): string {
  const t = text.trim();
  if (t === "") return t;
  const first = t[0]!.toUpperCase() + t.slice(1);
  return /[.!?…]$/.test(first) ? first : first + ".";
}

export function count(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

export function number(n: number): string {
  return n.toLocaleString();
}

// Minutes or seconds left, as the waits after too many tries are shown.
export function waitText(seconds: number): string {
  const s = Math.max(0, Math.ceil(seconds));
  if (s < 60) return s === 1 ? "1 second" : `${s} seconds`;
  const m = Math.ceil(s / 60);
  return m === 1 ? "1 minute" : `${m} minutes`;
}

// A stored date: "2026-03-04" is a local date; shown with short month, day
// and year; a value that does not read as a date is shown as it is.
export function date(value: string | null | undefined): string {
  if (!value) return "";
  const d = new Date(/^\d{4}-\d{2}-\d{2}$/.test(value) ? value + "T00:00:00" : value);
  if (Number.isNaN(d.getTime())) return value;
  return d.toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

// A picture's size in a word; empty when either side is unknown.
export function resolution(width: number | null | undefined, height: number | null | undefined): string {
  if (!width || !height) return "";
  if (height >= 2000 || width >= 3800) return "4K";
  if (height >= 1000 || width >= 1900) return "1080p";
  if (height >= 700 || width >= 1200) return "720p";
  return "SD";
}

// A language code as the browser names it.
export function language(code: string | null | undefined): string {
  if (!code || code === "und") return "Unknown language";
  try {
    const name = new Intl.DisplayNames(undefined, { type: "language" }).of(code);
    if (name && name !== code) return name;
  } catch {
    // Not a code the browser knows.
  }
  return code.toUpperCase();
}

// A clock time, as "ends 9:41 PM" shows it.
export function clock(at: Date): string {
  return at.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}
