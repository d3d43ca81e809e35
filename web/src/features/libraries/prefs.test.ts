import { describe, expect, it } from "vitest";
import { defaultPrefs, parsePrefs, startingPrefs } from "./prefs";

describe("remembered grid choices", () => {
  it("ignores a bad field and keeps the good ones", () => {
    const p = parsePrefs({ sort: "nonsense", size: 9, view: "list", genre: "Drama", decade: 1990, columns: { size: true } });
    expect(p.sort).toBe("title");
    expect(p.size).toBe(3);
    expect(p.view).toBe("list");
    expect(p.genre).toBe("Drama");
    expect(p.decade).toBe(1990);
    expect(p.columns.size).toBe(true);
  });

  it.each([
    ["a 4k filter of old", { filter: "4k" }, { filter: "", picture: "4k" }],
    ["an hdr filter of old", { filter: "hdr" }, { filter: "", picture: "hdr" }],
    ["a known filter", { filter: "unwatched", picture: "hdr" }, { filter: "unwatched", picture: "hdr" }],
    ["an unknown filter", { filter: "mine" }, { filter: "", picture: "" }],
    ["a rating too long", { rated: "x".repeat(33) }, { rated: "" }],
    ["a genre too long", { genre: "g".repeat(65) }, { genre: "" }],
    ["a negative decade", { decade: -10 }, { decade: 0 }],
    ["a size of text", { size: "2" }, { size: 3 }],
    ["a known tab", { tab: "genres" }, { tab: "genres" }],
  ])("reads %s", (_n, stored, want) => {
    expect(parsePrefs(stored)).toMatchObject(want);
  });

  it("drops an unknown tab", () => expect(parsePrefs({ tab: "mine" }).tab).toBeUndefined());

  it.each([null, "text", [1], 4])("gives the defaults for %j", (stored) => {
    expect(parsePrefs(stored)).toEqual(defaultPrefs);
  });

  it("starts from the address when it names a filter, else from memory", () => {
    const remembered = { ...defaultPrefs, sort: "year" as const, genre: "Drama", view: "list" as const };
    expect(startingPrefs(remembered, {})).toBe(remembered);
    expect(startingPrefs(remembered, { filter: "hdr" })).toMatchObject({ sort: "title", picture: "hdr", genre: "", view: "list" });
    expect(startingPrefs(remembered, { sort: "added", decade: 1980 })).toMatchObject({ sort: "added", decade: 1980, genre: "" });
  });
});
