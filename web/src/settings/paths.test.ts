import { describe, expect, it } from "vitest";
import { matchSettings, settingsPath } from "./paths";

describe("matchSettings", () => {
  it.each([
    ["libraries/7", { tab: "libraries", kind: "item", task: "library", params: { id: "7" } }],
    ["libraries/add/folder/extra", { tab: "libraries", kind: "flow", task: "add", params: { step: "folder", rest: "extra" } }],
    ["plex/undo/3/review", { tab: "plex", kind: "flow", task: "undo", params: { run: "3", step: "review", rest: "" } }],
    ["integrations/a%20b", { tab: "integrations", kind: "item", task: "connection-page", params: { id: "a b" } }],
    ["users/%E0%A4%A", { tab: "users", kind: "item", task: "person", params: { id: "%E0%A4%A" } }],
    ["", { tab: "playback", kind: "hub", params: {} }],
    ["security", { tab: "security", kind: "hub", params: {} }],
  ])("%s matches", (sub, want) => expect(matchSettings(sub)).toEqual(want));

  it.each([
    ["libraries/7/nonsense", "/settings/libraries"],
    ["nonsense", "/settings"],
    ["sign-in", "/settings/security"],
    ["about/more", "/settings/about"],
  ])("%s redirects to %s", (sub, to) => expect(matchSettings(sub)).toEqual({ redirect: to }));
});

it("builds settings paths from non-empty, encoded elements", () => {
  expect(settingsPath("libraries", 7, "", false, undefined, "a/b")).toBe("/settings/libraries/7/a%2Fb");
});
