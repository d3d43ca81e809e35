import { describe, expect, it } from "vitest";
import { createMemoryHistory, createRootRoute, createRouter } from "@tanstack/react-router";
import { rewrite } from "../../shared/routing";
import { settingsRoutes, settingsScreen } from "./routes";
import { settingsPath } from "./tabs";

// Loads a path in a router holding only the settings routes, following
// redirects (outside a browser the router answers them instead); gives where
// it ended up and the settings screen shown there.
async function open(path: string) {
  for (let hops = 0; hops < 4; hops++) {
    const root = createRootRoute();
    const router = createRouter({
      routeTree: root.addChildren([settingsRoutes(() => root)]),
      history: createMemoryHistory({ initialEntries: [path] }),
      rewrite,
    });
    await router.load();
    const result = (router as unknown as { _serverResult?: { type: string; redirect?: Response } })._serverResult;
    if (result?.type !== "redirect") return { at: router.state.location.pathname, screen: settingsScreen(router.state.matches) };
    path = result.redirect!.headers.get("Location") ?? "";
  }
  throw new Error("too many redirects");
}

describe("settings routes", () => {
  it.each([
    ["libraries/7", { tab: "libraries", kind: "item", task: "library", params: { id: "7" } }],
    ["libraries/add/folder/extra", { tab: "libraries", kind: "flow", task: "add", params: { step: "folder", rest: "extra" } }],
    ["plex/undo/3/review", { tab: "plex", kind: "flow", task: "undo", params: { run: "3", step: "review", rest: "" } }],
    ["integrations/a%20b", { tab: "integrations", kind: "item", task: "connection-page", params: { id: "a b" } }],
    ["users/%E0%A4%A", { tab: "users", kind: "item", task: "person", params: { id: "%E0%A4%A" } }],
    ["", { tab: "playback", kind: "hub", params: {} }],
    ["security", { tab: "security", kind: "hub", params: {} }],
  ])("%s matches", async (sub, want) => {
    const r = await open(sub ? "/settings/" + sub : "/settings");
    expect(r.screen).toEqual(want);
  });

  it.each([
    ["libraries/7/nonsense", "/settings/libraries"],
    ["nonsense", "/settings"],
    ["sign-in", "/settings/security"],
    ["about/more", "/settings/about"],
  ])("%s redirects to %s", async (sub, to) => expect((await open("/settings/" + sub)).at).toBe(to));
});

it("builds settings paths from non-empty, encoded elements", () => {
  expect(settingsPath("libraries", 7, "", false, undefined, "a/b")).toBe("/settings/libraries/7/a%2Fb");
});
