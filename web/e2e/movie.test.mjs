// End to end: the film page of films matched through the fake TMDB, from
// Home to the page and from the page to the player; the version that plays
// by default, the watched mark as Home shows it, and a film whose files are
// gone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import path from "node:path";
import { artifactsDir, filmsSetUp } from "./harness.mjs";

let server;
let set;
let page;
let movies;
let library;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `movie-${name}.png`), fullPage: true });

const LANTERN = "The Lantern Keeper (2019)";
const RETURNS = "The Lantern Keeper Returns (2022)";
const HARBOR = "Harbor of Glass (2021)";
const FILMS = [
  [LANTERN, `${LANTERN}.mkv`],
  [`${LANTERN}/Trailers`, "Official Trailer.mkv"],
  [RETURNS, `${RETURNS} - 1080p.mkv`],
  [RETURNS, `${RETURNS} - 720p.mkv`],
  [HARBOR, `${HARBOR}.mkv`],
];

const get = async (p) => (await page.request.get(server.base + p)).json();
const items = async () => (await get(`/api/libraries/${library.id}/items?limit=10`)).items;
const film = async (title) => (await items()).find((i) => i.kind === "movie" && i.title === title);

async function until(what, check, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`${what} did not happen:\n` + server.log());
    await new Promise((r) => setTimeout(r, 200));
  }
}

before(async () => {
  set = await filmsSetUp(FILMS, errors);
  ({ server, page, library, movies } = set);
  await until("matching the three films", async () => (await items()).filter((i) => i.kind === "movie").length === 3);
  // The trailer is the Lantern Keeper's once the matcher has placed the film.
  const lantern = await film("The Lantern Keeper");
  await until("finding the trailer", async () => ((await get(`/api/movies/${lantern.id}`)).trailers ?? []).some((t) => t.source === "file"));
});

after(async () => set?.close());

const recentlyAdded = () => page.getByRole("region", { name: "Recently added" });
const actions = () => page.getByRole("group", { name: "Actions" });

test("Home leads to the film page, which shows its facts, trailer and version", async () => {
  await page.goto(server.base + "/");
  await recentlyAdded().getByText("The Lantern Keeper", { exact: true }).click();
  await page.getByRole("heading", { level: 1, name: "The Lantern Keeper" }).waitFor();
  await page.getByText(/^2019 · 1 h 44 min · Drama · Mystery · ★ 7\.1/).waitFor();
  await page.getByText("Some letters wait.").waitFor();
  await page.getByRole("link", { name: "Movies" }).first().waitFor();
  await actions().getByRole("link", { name: "Trailer" }).waitFor();
  await actions().getByRole("link", { name: "Play", exact: true }).waitFor();
  await actions().getByRole("button", { name: "Mark watched" }).waitFor();
  const files = page.locator("#file-details");
  await files.getByText(`${LANTERN}.mkv`).waitFor();
  await files.getByText("Plays by default").waitFor();
  assert.equal(await files.getByRole("link", { name: "Play this" }).count(), 1);
  await shot("page");
});

test("Play opens the player with the film's title and the way back", async () => {
  const lantern = await film("The Lantern Keeper");
  const fileId = (await get(`/api/movies/${lantern.id}`)).files[0].id;
  await page.goto(`${server.base}/movies/${lantern.id}`);
  await actions().getByRole("link", { name: "Play", exact: true }).click();
  await page.waitForURL((u) => u.pathname === `/play/${fileId}`);
  const search = new URL(page.url()).searchParams;
  assert.equal(search.get("title"), "The Lantern Keeper (2019)");
  assert.equal(search.get("back"), `/movies/${lantern.id}`);
  await shot("play");

  await page.goto(`${server.base}/movies/${lantern.id}`);
  const trailer = (await get(`/api/movies/${lantern.id}`)).trailers.find((t) => t.source === "file");
  await actions().getByRole("link", { name: "Trailer" }).click();
  await page.waitForURL((u) => u.pathname === `/play/${trailer.fileId}`);
  const trailerSearch = new URL(page.url()).searchParams;
  assert.equal(trailerSearch.get("title"), "The Lantern Keeper (2019) · Trailer");
  assert.equal(trailerSearch.get("trailer"), "true");
});

test("a film with two files and a place in the second plays the second", async () => {
  const returns = await film("The Lantern Keeper Returns");
  const files = (await get(`/api/movies/${returns.id}`)).files;
  assert.equal(files.length, 2);
  await page.goto(`${server.base}/movies/${returns.id}`);
  const play = actions().getByRole("link", { name: "Play", exact: true });
  assert.match(await play.getAttribute("href"), new RegExp(`^/play/${files[0].id}\\?`));

  const second = files[1];
  const put = await page.request.put(`${server.base}/api/files/${second.id}/progress`, { data: { positionMs: 1200000, durationMs: 5820000 } });
  assert.equal(put.status(), 200, await put.text());
  await page.reload();
  const resume = actions().getByRole("link", { name: "Resume" });
  assert.match(await resume.getAttribute("href"), new RegExp(`^/play/${second.id}\\?`));
  await actions().getByRole("link", { name: "From the start" }).waitFor();
  const version = page.getByLabel("Version");
  assert.equal(await version.inputValue(), String(second.id));
  await page.getByText(/^1 h 17 min left · ends /).waitFor();
  await shot("second-version");

  // Choosing the first version plays it from where that one stands.
  await version.selectOption(String(files[0].id));
  assert.match(await resume.getAttribute("href"), new RegExp(`^/play/${files[0].id}\\?`));
  await resume.click();
  await page.waitForURL((u) => u.pathname === `/play/${files[0].id}`);
});

test("marking a film watched, then unwatched, shows on Home", async () => {
  const lantern = await film("The Lantern Keeper");
  const card = () => recentlyAdded().locator(`.poster-card[data-id="${lantern.id}"]`);
  await page.goto(`${server.base}/movies/${lantern.id}`);
  await actions().getByRole("button", { name: "Mark watched" }).click();
  await actions().getByRole("button", { name: "Watched", pressed: true }).waitFor();
  await actions().getByRole("link", { name: "Play again" }).waitFor();
  await page.getByText("You watched it all").waitFor();
  await shot("watched");

  await page.getByRole("link", { name: "Home" }).first().click();
  await card().getByLabel("Watched").waitFor();
  await shot("home-watched");

  await card().getByRole("link").first().click();
  await actions().getByRole("button", { name: "Watched", pressed: true }).click();
  await actions().getByRole("button", { name: "Mark watched" }).waitFor();
  await page.getByRole("link", { name: "Home" }).first().click();
  await card().waitFor();
  await until("the mark to leave Home", async () => (await card().getByLabel("Watched").count()) === 0, 10000);
  await shot("home-unwatched");
});

test("a film whose files are all gone offers a Play that cannot start", async () => {
  const harbor = await film("Harbor of Glass");
  rmSync(path.join(movies, HARBOR, `${HARBOR}.mkv`));
  const scan = await page.request.post(`${server.base}/api/libraries/${library.id}/scan`);
  assert.ok(scan.ok(), await scan.text());
  await until("the file to go missing", async () => (await get(`/api/movies/${harbor.id}`)).files.length === 0);
  await page.goto(`${server.base}/movies/${harbor.id}`);
  const play = actions().getByRole("button", { name: "Play", exact: true });
  await play.waitFor();
  assert.equal(await play.isDisabled(), true);
  assert.equal(await play.getAttribute("title"), "No file on disk");
  await shot("no-file");

  await page.goto(`${server.base}/movies/999999`);
  await page.getByRole("alert").getByText("Movie not found.").waitFor();
  assert.deepEqual(errors, []);
});
