// The name of a new or renamed watchlist, checked before it is sent: the
// server compares names trimmed, normalised and ignoring case.
export const NAME_MAX = 60;

const norm = (s: string) => s.normalize("NFC").trim();

// Why a name cannot be used (empty for none): `others` are the person's
// other watchlists' names, `count` how many they have and `max` the most
// they may have (only for a new one).
export function nameProblem(name: string, others: readonly string[], limit?: { count: number; max: number }): string {
  if (limit && limit.count >= limit.max) return `You have ${limit.max} watchlists, the most you can make.`;
  const n = norm(name);
  if (n === "") return "Give the watchlist a name.";
  if ([...n].length > NAME_MAX) return `A watchlist's name has at most ${NAME_MAX} characters.`;
  const same = others.find((o) => norm(o).toLowerCase() === n.toLowerCase());
  if (same !== undefined) return `You already have a watchlist called ${same}.`;
  return "";
}

export const cleanName = norm;
