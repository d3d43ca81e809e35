// End to end: the row editor of Home (a row hidden and another moved by the
// keyboard keep their places after a reload), a "Popular" TMDB list made
// from Home, a list of 100 titles, and a list whose source stopped answering.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, artifactsDir, seedTitles, signUpAdmin, startBrowser, startServer, until } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let movies;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `lists-${name}.png`), fullPage: true });

const api = async (method, url, data) => {
  const r = await page.request.fetch(server.base + url, { method, data });
  assert.ok(r.ok(), `${method} ${url} answered ${r.status()}: ${await r.text()}`);
  return r.status() === 204 ? undefined : r.json();
};

before(async () => {
  server = await startServer({ tmdb: true });
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  for (const d of ["films", "series"]) mkdirSync(path.join(media, d));
  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await signUpAdmin(page, server.base);
  movies = await addLibrary(page, server.base, { type: "movie", name: "Films", folder: path.join(media, "films") });
  await addLibrary(page, server.base, { type: "tv", name: "Series", folder: path.join(media, "series") });
  // Two of TMDB's popular films are in the library.
  seedTitles(server.dataDir, {
    movies: [
      { library: movies.id, title: "The Lantern Keeper", year: 2019, tmdbId: 1001, files: [path.join(media, "films", "Lantern.mkv")] },
      { library: movies.id, title: "Harbor of Glass", year: 2021, tmdbId: 1004, files: [path.join(media, "films", "Harbor.mkv")] },
    ],
  });
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
  assert.deepEqual(errors, []);
});

const editorRows = () => page.locator("ol.editor-rows > li").evaluateAll((els) => els.map((el) => (el.classList.contains("hidden-row") ? "-" : "") + el.dataset.row));

test("a row hidden and another moved up by the keyboard keep their places after a reload", async () => {
  await page.goto(server.base + "/?edit=true");
  await page.getByRole("heading", { name: "Edit Home’s rows" }).waitFor();
  const before = await editorRows();
  assert.ok(before.includes("recentlyAired") && before.includes("recentlyAddedMovies"), before.join());
  const at = before.indexOf("recentlyAired");

  const up = page.getByRole("button", { name: "Move Recently aired · Episodes up" });
  await up.focus();
  await page.keyboard.press("Enter");
  await page.getByText(`Recently aired · Episodes, position ${at} of ${before.length}`).first().waitFor();
  // Focus stays on the button, so the next press moves it again.
  await page.keyboard.press("Enter");
  await page.getByText(`Recently aired · Episodes, position ${at - 1} of ${before.length}`).first().waitFor();
  await page.getByRole("button", { name: "Hide Recently added · Movies" }).click();
  const want = await editorRows();
  assert.equal(want.indexOf("recentlyAired"), at - 2);
  assert.ok(want.includes("-recentlyAddedMovies"));
  await shot("editor-moved");

  await page.getByRole("button", { name: "Done" }).click();
  await page.waitForURL((u) => !u.search.includes("edit"));
  await page.goto(server.base + "/?edit=true");
  await page.reload();
  await page.locator("ol.editor-rows").waitFor();
  assert.deepEqual(await editorRows(), want);
  await shot("editor-after-reload");
});

test("a row dragged by its handle lands by the pointer, and Escape puts a dragged row back", async () => {
  await page.goto(server.base + "/?edit=true");
  await page.locator("ol.editor-rows").waitFor();
  const start = await editorRows();
  const handles = page.locator("ol.editor-rows .handle");
  const drag = async (from, to) => {
    const a = await handles.nth(from).boundingBox();
    const b = await handles.nth(to).boundingBox();
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2, b.y - 4, { steps: 6 });
  };
  await drag(2, 0);
  assert.equal((await editorRows())[0], start[2]);
  await page.keyboard.press("Escape");
  await page.mouse.up();
  assert.deepEqual(await editorRows(), start);
  await drag(2, 0);
  await page.mouse.up();
  assert.deepEqual(await editorRows(), [start[2], start[0], start[1], ...start.slice(3)]);
  await shot("editor-dragged");
  await page.getByRole("button", { name: "Cancel" }).click();
  await page.waitForURL((u) => !u.search.includes("edit"));
});

let popular;

test("a Popular TMDB list made from Home opens the row editor with its row on top, and after Done it is on Home", async () => {
  await page.goto(server.base + "/?edit=true");
  await page.getByRole("button", { name: "Add a row" }).click();
  await page.getByRole("region", { name: "Add a row" }).getByRole("button", { name: "Make a list" }).click();
  await page.getByRole("heading", { name: "Make a list" }).waitFor();
  await page.getByText("A list becomes a row at the top of Home, and keeps itself up to date. Move it from there.").waitFor();
  await page.getByRole("radio", { name: /^TMDB/ }).check();
  await page.getByRole("radio", { name: "One of TMDB’s charts", exact: true }).check();
  await page.getByRole("radio", { name: /^Popular/ }).check();
  const name = page.getByLabel("Name");
  assert.equal(await name.inputValue(), "Popular movies");
  const preview = page.getByRole("region", { name: "Preview" });
  await preview.getByText(/^First 20, as the row will show them/).waitFor({ timeout: 30000 });
  await preview.getByText("The Lantern Keeper", { exact: true }).waitFor();
  await preview.getByText("The Lantern Keeper Returns", { exact: true }).waitFor();
  await shot("make-popular");
  await page.getByRole("button", { name: "Make list" }).click();

  await page.waitForURL((u) => u.pathname === "/" && u.search.includes("edit=true"));
  await page.locator("ol.editor-rows").waitFor();
  const rows = await editorRows();
  popular = (await api("GET", "/api/lists")).items.find((l) => l.name === "Popular movies");
  assert.ok(popular, "the list was made");
  assert.equal(rows[0], `list:${popular.id}`);
  await shot("editor-new-row");
  await page.getByRole("button", { name: "Done" }).click();
  await page.waitForURL((u) => !u.search.includes("edit"));
  const row = page.getByRole("region", { name: "Popular movies" });
  await row.getByText("The Lantern Keeper", { exact: true }).waitFor({ timeout: 30000 });
  await shot("home-popular");
});

test("a list of 100 titles shows 60, then the rest after Show 40 more", async () => {
  const made = await api("POST", "/api/lists", {
    name: "A hundred films",
    mediaType: "movie",
    source: { kind: "tmdb", chart: "list", ref: "5120" },
    screen: "home",
    limit: 100,
  });
  await until("the list's fetch", async () => (await api("GET", `/api/lists/${made.id}`)).entries === 100, server);
  await page.goto(`${server.base}/lists/${made.id}`);
  await page.getByRole("heading", { name: "A hundred films" }).waitFor();
  const cards = page.locator("ul.list-entries > li");
  await page.getByText("Showing 60 of 100").waitFor();
  assert.equal(await cards.count(), 60);
  await shot("list-60");
  await page.getByRole("button", { name: "Show 40 more" }).click();
  await page.getByText("Showing all 100").waitFor();
  assert.equal(await cards.count(), 100);
  assert.equal(await page.getByRole("button", { name: /^Show \d+ more$/ }).count(), 0);
  await page.getByRole("button", { name: /^Not in your library/ }).click();
  await page.getByText("Requests aren’t set up on this server.").waitFor();
  await shot("list-100");
});

test("after TMDB stops answering, Refresh leaves the list page saying it couldn’t refresh and when it tries again", async () => {
  assert.ok(popular, "the Popular list was made");
  await page.goto(`${server.base}/lists/${popular.id}`);
  await page.getByRole("heading", { name: "Popular movies" }).waitFor();
  await page.getByText(/^Updated /).waitFor();
  await shot("list-page");
  server.stopTMDB();
  await page.getByRole("button", { name: "Refresh" }).click();
  const failing = page.locator("section.failing");
  await failing.getByText(/^Couldn’t refresh: /).waitFor({ timeout: 30000 });
  await failing.getByText("These are the titles from the last refresh that worked.").waitFor();
  await failing.getByText(/^It tries again (soon|in \d+ (minutes?|hours?|days))\.$/).waitFor();
  await shot("list-failing");
});
