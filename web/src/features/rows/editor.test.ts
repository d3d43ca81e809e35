import { describe, expect, it } from "vitest";
import type { RowLayoutEntry } from "../../shared/api/types";
import { TOO_MANY, capMarks, capSummary, dropIndex, mergeRows, moveAmong, moveRow, possessive } from "./editor";

const row = (id: string, more: Partial<RowLayoutEntry> = {}): RowLayoutEntry => ({ id, kind: "builtin", title: id, style: "poster", hidden: false, shown: true, ...more });
const ids = (rows: RowLayoutEntry[]) => rows.map((r) => (r.hidden ? `-${r.id}` : r.id));

describe("row merge", () => {
  it.each([
    ["the saved order wins", [["b", false], ["a", true]], ["a", "b"], ["b", "-a"]],
    ["a row the saved order lacks follows its predecessor", [["c", false], ["a", false]], ["a", "b", "c"], ["c", "a", "b"]],
    ["a new row with nothing before it goes first", [["a", false], ["b", false]], ["new", "a", "b"], ["new", "a", "b"]],
    ["rows gone since are dropped", [["x", false], ["b", false], ["a", false]], ["a", "b"], ["b", "a"]],
    ["nothing saved keeps the current order", [], ["a", "b"], ["a", "b"]],
  ] as const)("%s", (_, saved, current, want) => {
    const merged = mergeRows(
      saved.map(([id, hidden]) => ({ id, hidden })),
      current.map((id) => row(id)),
    );
    expect(ids(merged)).toEqual(want);
  });
});

describe("row cap", () => {
  it("marks the 31st visible row with something to show; hidden rows do not count", () => {
    const rows = [
      row("hidden", { hidden: true }),
      row("followed"),
      row("empty", { kind: "list", shown: false, note: "Nothing from this list is in your library yet" }),
      ...Array.from({ length: 31 }, (_, i) => row(`r${i + 1}`, i === 30 ? { shown: false, note: TOO_MANY } : {})),
    ];
    const marks = capMarks(rows);
    expect(marks.slice(0, 3)).toEqual(["", "", "empty"]);
    expect(marks.slice(3, 33).every((m) => m === "")).toBe(true);
    expect(marks[33]).toBe("over");
    expect(capSummary(rows)).toEqual({ counts: "34 rows · 33 shown · 1 hidden", over: "The last row isn’t shown." });
    // Hiding one of the first thirty lets the last row in.
    const fewer = rows.map((r) => (r.id === "r1" ? { ...r, hidden: true } : r));
    expect(capMarks(fewer).includes("over")).toBe(false);
    expect(capSummary([...rows, row("r32")]).over).toBe("The last 2 rows aren’t shown.");
    expect(capSummary(rows.slice(1, 3), rows)).toEqual({ counts: "2 rows · 2 shown · 0 hidden", over: "The last row isn’t shown." });
  });
});

describe("moving rows", () => {
  it("moves a row and finds where a drag lands by the rows' middles", () => {
    expect(moveRow(["a", "b", "c"], 2, 0)).toEqual(["c", "a", "b"]);
    expect(moveRow(["a", "b", "c"], 0, 1)).toEqual(["b", "a", "c"]);
    const mids = [10, 30, 50];
    expect(dropIndex(mids, 2, 5)).toBe(0);
    expect(dropIndex(mids, 0, 35)).toBe(1);
    expect(dropIndex(mids, 0, 60)).toBe(2);
    expect(dropIndex(mids, 1, 20)).toBe(1);
  });

  it("moves among the rows on view and keeps the others in their slots", () => {
    const order = ["continue", "a", "other", "b", "c"].map((id) => ({ id }));
    expect(moveAmong(order, ["a", "b", "c"], 2, 0).map((r) => r.id)).toEqual(["continue", "c", "other", "a", "b"]);
  });

  it("names a screen's rows", () => {
    expect(possessive("Home")).toBe("Home’s");
    expect(possessive("Films")).toBe("Films’");
  });
});
