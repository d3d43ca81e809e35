// End to end: the film page's playback hint, from the server's plan for each
// version with the player's profile of this Chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, artifactsDir, makeClip, scannedFile, seedTitles, signUpAdmin, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let film;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `hint-${name}.png`), fullPage: true });

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  const dir = path.join(media, "Movies", "Harbor of Glass (2021)");
  makeClip(path.join(dir, "Harbor of Glass (2021) - H264.mp4"));
  makeClip(path.join(dir, "Harbor of Glass (2021) - HEVC.mp4"), { hevc: true });
  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await signUpAdmin(page, server.base);
  const movies = await addLibrary(page, server.base, { type: "movie", name: "Films", folder: path.join(media, "Movies") });
  const files = [await scannedFile(page, server.base, movies, "H264.mp4"), await scannedFile(page, server.base, movies, "HEVC.mp4")];
  film = seedTitles(server.dataDir, { movies: [{ library: movies.id, title: "Harbor of Glass", year: 2021, files }] }).movies[0];
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

test("each version says how this browser plays it", async () => {
  const plans = [];
  page.on("request", (r) => {
    if (new URL(r.url()).pathname === "/api/playback/plans") plans.push(r.postDataJSON());
  });
  await page.goto(`${server.base}/movies/${film.id}`);
  const playback = page.getByRole("region", { name: "Playback" });
  await playback.getByText("Plays on this browser without converting", { exact: true }).waitFor();
  await shot("direct");

  await page.getByLabel("Version").selectOption(String(film.fileIds[1]));
  await playback.getByText(/^(This browser can’t play HEVC here, so the|The) video is converted as it plays$/).waitFor();
  await shot("hevc");

  // One plan for both versions, with the player's web profile.
  assert.equal(plans.length, 1);
  assert.equal(plans[0].profile.name, "web");
  assert.deepEqual(plans[0].fileIds, film.fileIds);
  assert.deepEqual(errors, []);
});
