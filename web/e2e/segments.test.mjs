// End to end: the admin entries of the series and episode pages. A 100 s
// episode whose chapters name a recap gets an intro drawn by hand, which the
// player offers to skip; the detected recap, once hidden, stays hidden; a
// member sees no admin entries on the series page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, artifactsDir, scannedFile, seedTitles, settle, signUpAdmin, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let show;
let episode;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `segments-${name}.png`), fullPage: true });

const SHOW = "Lantern Harbour";

// A 100 s clip whose first chapter is a recap (0:00–0:04).
function longClip(file) {
  mkdirSync(path.dirname(file), { recursive: true });
  const meta = path.join(path.dirname(file), "chapters.txt");
  writeFileSync(
    meta,
    ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Recap\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=100000\ntitle=Story\n",
  );
  execFileSync("ffmpeg", [
    "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=100",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=100",
    "-i", meta, "-map", "0:v", "-map", "1:a", "-map_chapters", "2",
    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", file,
  ]);
  rmSync(meta);
  settle(file);
}

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  const tvDir = path.join(media, "Shows");
  longClip(path.join(tvDir, SHOW, "Season 1", `${SHOW} - S01E01.mp4`));
  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await signUpAdmin(page, server.base);
  const tv = await addLibrary(page, server.base, { type: "tv", name: "Series", folder: tvDir });
  const seeded = seedTitles(server.dataDir, {
    shows: [
      {
        library: tv.id,
        title: SHOW,
        year: 2020,
        seasons: [{ number: 1, episodes: [{ number: 1, title: "First Light", file: await scannedFile(page, server.base, tv, "S01E01.mp4") }] }],
      },
    ],
  });
  show = seeded.shows[0];
  episode = show.episodes[0];
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const episodePage = () => `${server.base}/shows/${show.id}/seasons/1/episodes/${episode.id}`;
const dialog = () => page.getByRole("dialog", { name: /Skip segments/ });

async function openSegments() {
  await page.goto(episodePage());
  await page.getByRole("heading", { name: "First Light" }).waitFor();
  await page.getByRole("button", { name: "More for this episode" }).click();
  await page.getByRole("menuitem", { name: "Skip segments…" }).click();
  await dialog().getByRole("heading", { name: /Skip segments · 1:40/ }).waitFor();
}

// The player reads chapters on first play; the decision it got.
async function play(start) {
  const answered = page.waitForResponse((r) => r.url().endsWith(`/api/files/${episode.fileId}/playback`) && r.request().method() === "POST");
  await page.goto(`${server.base}/play/${episode.fileId}?title=Episode&back=%2F${start !== undefined ? `&start=${start}` : ""}`);
  const r = await answered;
  assert.equal(r.status(), 200, await r.text());
  return r.json();
}

test("the series page offers Fix match and both poster targets", async () => {
  await page.goto(`${server.base}/shows/${show.id}/seasons/1`);
  await page.getByRole("heading", { level: 1, name: SHOW }).waitFor();
  await page.getByRole("button", { name: "More for this show" }).click();
  await page.getByRole("menuitem", { name: "Fix match…" }).waitFor();
  await page.getByRole("menuitem", { name: "Change poster…" }).click();
  const poster = page.getByRole("dialog", { name: /poster/i });
  const targets = poster.getByRole("group", { name: "Poster of" });
  await targets.getByRole("button", { name: SHOW }).waitFor();
  await targets.getByRole("button", { name: "Season 1" }).waitFor();
  await shot("poster-targets");
  await poster.getByRole("button", { name: "Cancel" }).click();
  await poster.waitFor({ state: "detached" });
});

test("a hidden detected segment stays hidden after a reload", async () => {
  await play();
  await openSegments();
  const recap = dialog().getByRole("list", { name: "Detected segments" }).getByRole("listitem").filter({ hasText: "Recap" });
  await recap.getByText(/0:00–0:04/).waitFor();
  await recap.getByRole("button", { name: "Hide" }).click();
  await dialog().getByRole("button", { name: "Save" }).click();
  await dialog().waitFor({ state: "detached" });
  await page.reload();
  await page.getByRole("button", { name: "More for this episode" }).click();
  await page.getByRole("menuitem", { name: "Skip segments…" }).click();
  await recap.getByRole("button", { name: "Show" }).waitFor();
  await shot("hidden");
  await dialog().getByRole("button", { name: "Cancel" }).click();
  const decision = await play();
  assert.ok(!decision.segments?.some((s) => s.kind === "recap"), "the hidden recap is not offered");
});

test("an intro drawn by hand is offered by the player", async () => {
  await openSegments();
  await dialog().getByRole("button", { name: "Add segment" }).click();
  const row = dialog().getByRole("group", { name: "Segment 1" });
  await row.getByLabel("Kind").selectOption("intro");
  await row.getByLabel("Start").fill("0:05");
  await row.getByLabel("End").fill("1:30");
  await shot("intro");
  await dialog().getByRole("button", { name: "Save" }).click();
  await dialog().waitFor({ state: "detached" });
  await play(10);
  await page.getByRole("button", { name: "Skip Intro" }).waitFor({ timeout: 30000 });
  await shot("skip-intro");
  assert.deepEqual(errors, []);
});

test("a member sees none of the admin entries on the series page", async () => {
  const made = await page.request.post(server.base + "/api/users", { data: { name: "Bo", password: "another horse" } });
  assert.equal(made.status(), 201, await made.text());
  const signedIn = await page.request.post(server.base + "/api/auth/login", { data: { name: "Bo", password: "another horse" } });
  assert.equal(signedIn.status(), 200, await signedIn.text());
  await page.goto(episodePage());
  await page.getByRole("heading", { name: "First Light" }).waitFor();
  await page.getByRole("button", { name: "Mark watched" }).waitFor();
  assert.equal(await page.getByRole("button", { name: /^More/ }).count(), 0);
  assert.equal(await page.getByRole("menuitem").count(), 0);
  await shot("member");
  assert.deepEqual(errors, []);
});
