// The row editor's reckoning: the working order made from a saved order and
// the screen's current rows, the marks of the rows the screen cannot draw,
// the summary under the list, and what each row says about itself.
import type { RowLayoutEntry } from "../../shared/api/types";
import { count } from "../../shared/format";

// The most rows a screen draws.
export const SHOWN_ROWS = 30;
export const TOO_MANY = "Not shown: too many rows";

export type Placement = { id: string; hidden: boolean };

// The working order: the saved rows in their order (those gone since
// dropped), with each current row the saved order lacks put right after the
// row before it in the current order, or first when nothing comes before it.
export function mergeRows(saved: readonly Placement[], current: readonly RowLayoutEntry[]): RowLayoutEntry[] {
  const byId = new Map(current.map((r) => [r.id, r]));
  const out: RowLayoutEntry[] = [];
  const seen = new Set<string>();
  for (const p of saved) {
    const row = byId.get(p.id);
    if (!row || seen.has(p.id)) continue;
    seen.add(p.id);
    out.push({ ...row, hidden: p.hidden });
  }
  let before: string | undefined;
  for (const row of current) {
    if (!seen.has(row.id)) {
      const at = before === undefined ? 0 : out.findIndex((r) => r.id === before) + 1;
      out.splice(at, 0, row);
      seen.add(row.id);
    }
    before = row.id;
  }
  return out;
}

// Whether a row has something to show now. The server says why a visible
// row is not drawn; only its own cap leaves a row with something undrawn.
export const hasSomething = (r: RowLayoutEntry) => r.shown || !r.note || r.note === TOO_MANY;

// The new-episodes row of followed shows is drawn apart and never counted.
const uncounted = (r: RowLayoutEntry) => r.kind === "builtin" && r.id === "followed";

export type Mark = "" | "over" | "empty";

// What each row of the order is marked with: "over" for a visible row with
// something to show after the screen's 30th, "empty" for a visible row with
// nothing now. Hidden rows do not count.
export function capMarks(rows: readonly RowLayoutEntry[]): Mark[] {
  let counted = 0;
  return rows.map((r) => {
    if (r.hidden) return "";
    if (!hasSomething(r)) return "empty";
    if (uncounted(r)) return "";
    counted++;
    return counted > SHOWN_ROWS ? "over" : "";
  });
}

// The line under the list: the counts of the rows listed, and how many rows
// of the whole order the cap leaves out.
export function capSummary(listed: readonly RowLayoutEntry[], order: readonly RowLayoutEntry[] = listed): { counts: string; over: string } {
  const rows = listed;
  const hidden = rows.filter((r) => r.hidden).length;
  const over = capMarks(order).filter((m) => m === "over").length;
  return {
    counts: [count(rows.length, "row"), `${rows.length - hidden} shown`, `${hidden} hidden`].join(" · "),
    over: over === 0 ? "" : over === 1 ? "The last row isn’t shown." : `The last ${over} rows aren’t shown.`,
  };
}

// Moves the row at `from` to `to` (positions in the order).
export function moveRow<T>(rows: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || from >= rows.length) return [...rows];
  const out = [...rows];
  const [row] = out.splice(from, 1);
  out.splice(Math.max(0, Math.min(to, out.length)), 0, row!);
  return out;
}

// Where a dragged row lands: before the first other row whose middle lies
// below the pointer, else at the end. `mids` are the rows' middles in order.
export function dropIndex(mids: readonly number[], from: number, y: number): number {
  let at = 0;
  for (let i = 0; i < mids.length; i++) {
    if (i === from) continue;
    if (y > mids[i]!) at++;
  }
  return at;
}

// A screen's name followed by "’s", or just "’" after a final "s".
export const possessive = (name: string) => (name.endsWith("s") ? `${name}’` : `${name}’s`);

export const positionText = (title: string, at: number, total: number) => `${title}, position ${at + 1} of ${total}`;

// Moves a row among the rows on view (`shown`, ids in order) and keeps every
// row not on view in its slot of the whole order.
export function moveAmong<T extends { id: string }>(order: readonly T[], shown: readonly string[], from: number, to: number): T[] {
  const moved = moveRow(shown, from, to);
  const onView = new Set(shown);
  const byId = new Map(order.map((r) => [r.id, r]));
  let next = 0;
  return order.map((r) => (onView.has(r.id) ? byId.get(moved[next++]!)! : r));
}
