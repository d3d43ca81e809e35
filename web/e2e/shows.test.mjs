// End to end: the series page over clips made by ffmpeg and scanned by the
// server, written into titles with the seeding program: from Home to the
// series, a season path naming an episode, season watched marks, the
// remembered view choices, track choices kept for the series, follows, and a
// cast member's page.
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
let show;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `shows-${name}.png`), fullPage: true });

const PERSON = 7001;
const SHOW = "Saltmarsh Detectives";
const past = (days) => new Date(Date.now() - days * 86400000).toISOString().slice(0, 10);
const future = past(-30);

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  const tvDir = path.join(media, "Shows");
  const movieDir = path.join(media, "Movies");
  const ep = (s, e) => path.join(tvDir, SHOW, `Season ${s}`, `${SHOW} - S0${s}E0${e}.mp4`);
  makeClip(ep(1, 1), { languages: ["eng", "fra"] });
  makeClip(ep(1, 2));
  makeClip(ep(1, 3));
  makeClip(ep(2, 1));
  makeClip(path.join(movieDir, "The Lantern Keeper (2019)", "The Lantern Keeper (2019) - H264.mp4"));
  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await signUpAdmin(page, server.base);
  const tv = await addLibrary(page, server.base, { type: "tv", name: "Series", folder: tvDir });
  const movies = await addLibrary(page, server.base, { type: "movie", name: "Films", folder: movieDir });
  const tvFile = (end) => scannedFile(page, server.base, tv, end);
  const cast = (character) => [{ personId: PERSON, name: "Mira Castellane", character }];
  const seeded = seedTitles(server.dataDir, {
    movies: [
      {
        library: movies.id,
        title: "The Lantern Keeper",
        year: 2019,
        runtimeMin: 104,
        cast: cast("Edda Ross"),
        files: [await scannedFile(page, server.base, movies, "H264.mp4")],
      },
    ],
    shows: [
      {
        library: tv.id,
        title: SHOW,
        year: 2018,
        status: "Returning Series",
        cast: cast("Dot"),
        seasons: [
          {
            number: 1,
            episodes: [
              { number: 1, title: "The Tide Turns", overview: "Dot finds a boot.", airDate: past(60), file: await tvFile("S01E01.mp4") },
              { number: 2, title: "Low Water", overview: "The boot has a twin.", airDate: past(53), file: await tvFile("S01E02.mp4") },
              { number: 3, title: "Salt", overview: "Nobody owns the boots.", airDate: past(46), file: await tvFile("S01E03.mp4") },
              { number: 4, title: "The Missing One", airDate: past(39) },
              { number: 5, title: "Yet to Come", airDate: future },
            ],
          },
          { number: 2, episodes: [{ number: 1, title: "Second Wind", airDate: past(10), file: await tvFile("S02E01.mp4") }] },
          { number: 3, episodes: [{ number: 1, title: "Far Off", airDate: past(5) }] },
        ],
      },
    ],
  });
  show = seeded.shows[0];
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const seasonsNav = () => page.getByRole("navigation", { name: "Seasons" });
const episodes = () => page.getByRole("list", { name: "Episodes" });
const focus = () => page.getByRole("article", { name: "Episode in focus" });

test("Home leads to the series page, which opens on its first season", async () => {
  await page.goto(server.base + "/");
  await page.getByRole("region", { name: "Recently added" }).getByText(SHOW, { exact: true }).first().click();
  await page.waitForURL((u) => u.pathname === `/shows/${show.id}`);
  await page.getByRole("heading", { level: 1, name: SHOW }).waitFor();
  // The season without an episode on disk is left out; the specials would come last.
  assert.deepEqual(await seasonsNav().getByRole("link").allInnerTexts(), ["Season 1", "Season 2"]);
  await focus().getByText("Start here").waitFor();
  await focus().getByRole("link", { name: "Play", exact: true }).waitFor();
  // Without "Show missing" the aired episode without a file is left out; the one to come shows when it airs.
  await episodes().getByText("The Tide Turns").waitFor();
  assert.equal(await episodes().getByText("The Missing One").count(), 0);
  await episodes().getByText(/^Airs \w{3} \d{1,2} \w{3}$/).waitFor();
  await shot("series");
});

test("a season path naming an episode number lands on that episode's path", async () => {
  const second = show.episodes[1];
  await page.goto(`${server.base}/shows/${show.id}/seasons/1?at=2`);
  await page.waitForURL((u) => u.pathname === `/shows/${show.id}/seasons/1/episodes/${second.id}` && u.search === "");
  await focus().getByText("Season 1 · Episode 2").first().waitFor();
  await focus().getByRole("heading", { name: "Low Water" }).waitFor();
  await shot("episode");
});

test("marking season 1 watched marks its episodes and shows on Home", async () => {
  await page.goto(`${server.base}/shows/${show.id}/seasons/1`);
  await page.getByRole("button", { name: "Mark season watched" }).click();
  await page.getByRole("button", { name: "Season watched", pressed: true }).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[aria-label="Episodes"] [aria-label="Watched"]').length === 3);
  await shot("season-watched");

  await page.getByRole("link", { name: "Home" }).first().click();
  const card = page.getByRole("region", { name: "Recently added" }).locator(`.poster-card[data-id="${show.id}"]`).first();
  await card.getByText("1 episode left").waitFor();
  await shot("home-after-season");
});

test("Show missing and the strip view survive a reload", async () => {
  await page.goto(`${server.base}/shows/${show.id}/seasons/1`);
  await page.getByLabel("Show missing").check();
  await episodes().getByText("The Missing One").waitFor();
  await episodes().getByText("Not in library").waitFor();
  await page.getByRole("group", { name: "Episodes as" }).getByRole("button", { name: "Strip" }).click();
  await page.reload();
  await episodes().getByText("The Missing One").waitFor();
  assert.equal(await page.getByLabel("Show missing").isChecked(), true);
  await page.getByRole("group", { name: "Episodes as" }).getByRole("button", { name: "Strip", pressed: true }).waitFor();
  assert.match(await episodes().getAttribute("class"), /strip/);
  // The season without a file shows while missing episodes are shown.
  await seasonsNav().getByRole("link", { name: "Season 3" }).waitFor();
  await shot("missing-strip");
});

test("an audio choice is remembered for the series", async () => {
  const first = show.episodes[0];
  await page.goto(`${server.base}/shows/${show.id}/seasons/1/episodes/${first.id}`);
  const audio = focus().getByLabel("Audio");
  await audio.selectOption(await audio.locator("option", { hasText: "French" }).getAttribute("value"));
  await focus().getByText("Remembered for this show.").waitFor();
  const chosen = await audio.inputValue();
  assert.notEqual(chosen, "");
  await page.reload();
  await focus().getByLabel("Audio").waitFor();
  await page.waitForFunction((v) => document.querySelector('[aria-label="Episode in focus"] select')?.value === v, chosen);
  assert.match(await focus().getByRole("link", { name: /^(Play|Resume)$/ }).getAttribute("href"), new RegExp(`audio=${chosen}`));
  await shot("audio-remembered");
});

test("following a series holds after a reload", async () => {
  await page.goto(`${server.base}/shows/${show.id}`);
  await page.getByRole("button", { name: "Follow", exact: true }).click();
  await page.getByRole("button", { name: "Following", pressed: true }).waitFor();
  await page.reload();
  await page.getByRole("button", { name: "Following", pressed: true }).waitFor();
  await shot("following");
});

test("a cast name opens the person's page with the film and the series", async () => {
  await page.goto(`${server.base}/shows/${show.id}`);
  await page.getByRole("link", { name: /Mira Castellane/ }).click();
  await page.waitForURL((u) => u.pathname === `/people/${PERSON}`);
  await page.getByRole("heading", { level: 1, name: "Mira Castellane" }).waitFor();
  await page.getByRole("region", { name: "Movies" }).getByText("The Lantern Keeper").waitFor();
  await page.getByRole("region", { name: "TV Shows" }).getByText(SHOW).waitFor();
  await shot("person");
});

test("an unknown person offers the way back after one request", async () => {
  let asked = 0;
  const count = (r) => {
    if (new URL(r.url()).pathname === "/api/people/999999") asked++;
  };
  page.on("request", count);
  await page.goto(`${server.base}/people/999999`);
  await page.getByRole("button", { name: "Back" }).waitFor();
  await page.getByRole("link", { name: "Home" }).last().waitFor();
  await page.waitForTimeout(1500);
  page.off("request", count);
  assert.equal(asked, 1);
  await shot("unknown-person");
  assert.deepEqual(errors, []);
});
