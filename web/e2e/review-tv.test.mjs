// End to end: the unmatched review of a TV library through the fake TMDB: a
// season whose numbers run past TMDB's is lined up with the next season, a
// file is linked to its episode by hand, and without a TMDB key every match
// control is off.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, artifactsDir, makeClips, settleAll, signUpAdmin, startBrowser, startServer, until } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let library;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `review-tv-${name}.png`), fullPage: true });

// TMDB's Quarry Bay has two episodes in season 2; Gullwing three in season 1.
const FILES = ["Quarry Bay/Season 2/Quarry Bay S02E03.mkv", "Gullwing/Season 1/Gullwing S01E07.mkv"];

const get = async (p) => (await page.request.get(server.base + p)).json();

before(async () => {
  server = await startServer({ tmdb: true });
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  const clips = makeClips(media, [["clip", "clip.mkv"]]);
  const shows = path.join(media, "Shows");
  for (const f of FILES) {
    mkdirSync(path.dirname(path.join(shows, f)), { recursive: true });
    copyFileSync(path.join(clips, "clip", "clip.mkv"), path.join(shows, f));
  }
  settleAll(media);
  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await signUpAdmin(page, server.base);
  library = await addLibrary(page, server.base, { type: "tv", name: "Series", folder: shows });
  await until("two seasons to line up", async () => (await get(`/api/libraries/${library.id}/unmatched`)).groups.filter((g) => g.kind === "episodes").length === 2, server);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const group = (name) => page.getByRole("article", { name: `Line up seasons: ${name}` });

test("a season is read as TMDB's next one from its first episode and matched", async () => {
  await page.goto(server.base + "/tv?view=unmatched");
  const quarry = group("Quarry Bay");
  await quarry.getByText("Read Season 2 as Season 3").waitFor();
  await quarry.getByText("The file lines up").waitFor();
  await quarry.getByText(/S3E01/).waitFor();
  assert.equal(await quarry.getByLabel("TMDB season for Season 2").inputValue(), "3");
  await shot("lineup");
  await quarry.getByRole("button", { name: "Match", exact: true }).click();
  await page.getByRole("status").filter({ hasText: "Matched 1 file to Quarry Bay (2017)." }).first().waitFor();
  await quarry.waitFor({ state: "detached" });
  await shot("lined-up");
  const show = (await get(`/api/libraries/${library.id}/items?limit=10`)).items.find((i) => i.title === "Quarry Bay");
  assert.ok(show, "Quarry Bay is in the library");
});

test("one file is linked through Pick each episode instead", async () => {
  const gull = group("Gullwing");
  await gull.getByRole("button", { name: "Pick each episode instead" }).click();
  await gull.getByRole("button", { name: "Pick episodes to link" }).waitFor();
  await gull.getByLabel("Season for Gullwing S01E07.mkv").fill("2");
  await gull.getByLabel("Episode for Gullwing S01E07.mkv").fill("2");
  await gull.getByRole("button", { name: "Link 1 file" }).click();
  await gull.waitFor({ state: "detached" });
  await page.getByText("Every file is matched.").waitFor();
  await shot("linked");
  assert.deepEqual(errors, []);
});

test("without a TMDB key every match control is disabled and the notice shows", async () => {
  const keyless = await startServer();
  const p = await browser.context.newPage();
  try {
    const dir = path.join(media, "Keyless");
    mkdirSync(path.join(dir, "Quarry Bay", "Season 1"), { recursive: true });
    copyFileSync(path.join(media, "Movies", "clip", "clip.mkv"), path.join(dir, "Quarry Bay", "Season 1", "Quarry Bay S01E01.mkv"));
    settleAll(dir);
    // Cookies ignore the port: signing up here replaces the first server's session, which is done with.
    await signUpAdmin(p, keyless.base);
    await addLibrary(p, keyless.base, { type: "tv", name: "Plain", folder: dir });
    await p.goto(keyless.base + "/tv?view=unmatched");
    await p.getByText("Add a TMDB API key in Settings to look up and match files.").waitFor();
    const buttons = p.getByRole("article").getByRole("button").filter({ hasText: /^(Match|Retry lookups|Search TMDB…)/ });
    const n = await buttons.count();
    assert.ok(n > 0, "the group has match controls");
    for (let i = 0; i < n; i++) assert.ok(await buttons.nth(i).isDisabled(), `control ${i} is disabled`);
    await p.screenshot({ path: path.join(artifactsDir(), "review-tv-no-key.png"), fullPage: true });
  } finally {
    await p.close();
    await keyless.stop();
  }
});
