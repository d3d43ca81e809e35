// End to end: the player screen plays library files the ways the server
// chooses for Chromium (the file itself, a remux, a transcode, converted
// sound), reports progress, seeks beyond its buffer, closes cleanly and
// obeys an admin's stop; the trailer page handles a YouTube video that may
// not be embedded.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, artifactsDir, seedTitles, settleAll, signUpAdmin, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let libraryId;
const files = {};
const requests = [];

// Each clip: its film folder and name, length and ffmpeg's codec arguments.
const CLIPS = {
  direct: ["Direct Clip (2020)", "Direct Clip (2020).mp4", 12, ["-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart"]],
  remux: ["Remux Clip (2020)", "Remux Clip (2020).mkv", 120, ["-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-c:a", "aac"]],
  hevc: ["Hevc Clip (2020)", "Hevc Clip (2020).mkv", 12, ["-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-c:a", "aac"]],
  ac3: ["Dolby Clip (2020)", "Dolby Clip (2020).mkv", 12, ["-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"]],
};

before(async () => {
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-player-"));
  for (const [folder, name, seconds, codecs] of Object.values(CLIPS)) {
    mkdirSync(path.join(media, "Movies", folder), { recursive: true });
    execFileSync("ffmpeg", [
      "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", `testsrc=size=320x180:rate=25:duration=${seconds}`,
      "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
      "-pix_fmt", "yuv420p", ...codecs, "-shortest",
      path.join(media, "Movies", folder, name),
    ]);
  }
  settleAll(media);
  server = await startServer();
  browser = await startBrowser();
  page = await browser.context.newPage();
  page.on("request", (r) => {
    if (r.url().includes("/api/")) requests.push({ method: r.method(), url: new URL(r.url()).pathname, body: r.postData() });
  });
  await signUpAdmin(page, server.base);
  const lib = await addLibrary(page, server.base, { type: "movie", name: "Movies", folder: path.join(media, "Movies") });
  libraryId = lib.id;
  // Playback needs each file's stored probe.
  const deadline = Date.now() + 30000;
  for (;;) {
    const list = (await (await page.request.get(`${server.base}/api/libraries/${lib.id}/files`)).json()).items;
    for (const [key, [, name]] of Object.entries(CLIPS)) {
      const f = list.find((x) => x.path.endsWith(name) && x.videoCodec);
      if (f) files[key] = f.id;
    }
    if (Object.keys(files).length === Object.keys(CLIPS).length) break;
    assert.ok(Date.now() < deadline, "the clips were never probed");
    await new Promise((r) => setTimeout(r, 200));
  }
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `player-${name}.png`) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sent = (method, pattern) =>
  requests.filter((r) => r.method === method && pattern.test(r.url)).map((r) => ({ ...r, json: r.body ? JSON.parse(r.body) : undefined }));

// Opens the player and waits for its answer; the decision it got.
async function open(fileId, search = "title=Clip%20%C2%B7%202020&back=%2F") {
  const answered = page.waitForResponse((r) => r.url().endsWith(`/api/files/${fileId}/playback`) && r.request().method() === "POST");
  await page.goto(`${server.base}/play/${fileId}?${search}`);
  const r = await answered;
  assert.equal(r.status(), 200, await r.text());
  return r.json();
}

// Waits until the element has played past `seconds` of its own time.
async function playsPast(seconds, what) {
  const deadline = Date.now() + 30000;
  let t = 0;
  while (Date.now() < deadline) {
    t = await page.evaluate(() => document.querySelector("video.player-video")?.currentTime ?? 0);
    if (t > seconds) return t;
    const alert = await page.locator("[role=alert]").allTextContents();
    assert.deepEqual(alert, [], `${what}: the player showed an error`);
    await sleep(200);
  }
  assert.fail(`${what}: playback stopped at ${t} s`);
}

test("a browser plays each kind of file the way the server decides", async () => {
  const cases = [
    ["direct", { mode: "direct", protocol: "file" }],
    ["remux", { mode: "remux", protocol: "hls" }],
    ["hevc", { mode: "transcode", protocol: "hls" }],
    ["ac3", { mode: "audio", protocol: "hls" }],
  ];
  for (const [key, want] of cases) {
    const d = await open(files[key]);
    assert.deepEqual({ mode: d.mode, protocol: d.protocol }, want, `${key}: ${JSON.stringify(d.reasons)}`);
    await playsPast(3, key);
    const src = await page.evaluate(() => document.querySelector("video.player-video").currentSrc);
    if (want.protocol === "file") assert.match(src, new RegExp(`/api/files/${files[key]}/stream`));
    else assert.match(src, /^blob:/, `${key} plays through Media Source`);
    await shot(key);
  }
  const asked = sent("POST", /\/playback$/).map((r) => r.json);
  assert.ok(asked.every((b) => b.playlist === "vod" && b.client.product === "Pellucine Web" && b.profile.videoCodecs.includes("h264")));
  assert.ok(!asked[0].profile.videoCodecs.includes("hevc"), "Debian's Chromium has no HEVC");
});

test("progress, a seek beyond the buffer and closing", async () => {
  requests.length = 0;
  const d = await open(files.remux, "title=Remux%20Clip%20%C2%B7%202020&back=%2Fmovies");
  await playsPast(3, "remux");
  assert.equal(await page.locator(".player-header h1").count(), 0, "a bare year is no heading");
  assert.equal(await page.locator(".player-back").textContent(), "Back to Remux Clip");
  const reports = sent("PUT", new RegExp(`/api/files/${files.remux}/progress$`)).map((r) => r.json);
  const playing = reports.find((b) => b.state === "playing");
  assert.ok(playing, JSON.stringify(reports));
  assert.equal(playing.playId, d.playId);
  assert.ok(playing.startupMs >= 1);

  // A press at 80 % of the seek bar: 96 s, far past what is buffered.
  const box = await page.locator(".player-seek").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  const deadline = Date.now() + 10000;
  let again;
  while (!again && Date.now() < deadline) {
    again = sent("POST", /\/playback$/).map((r) => r.json).find((b) => b.startMs !== undefined);
    await sleep(100);
  }
  assert.ok(again, "no new decision after the seek");
  assert.equal(again.playId, d.playId);
  assert.ok(Math.abs(again.startMs - 96000) < 1500, `startMs ${again.startMs}`);
  assert.ok(sent("DELETE", new RegExp(`/api/playback/${d.sessionId}$`)).length === 1, "the old session was released");
  // The new session plays on from the target.
  const until = Date.now() + 30000;
  let at = 0;
  while (Date.now() < until && at < 98) {
    at = Number(await page.locator(".player-seek").getAttribute("aria-valuenow"));
    await sleep(200);
  }
  assert.ok(at >= 98, `the player stayed at ${at} s`);
  await shot("after-seek");

  // Leaving reports the stop and releases the session.
  const before = requests.length;
  await page.locator(".player-back").click();
  await page.waitForURL(`${server.base}/movies`);
  await sleep(500);
  const after = requests.slice(before);
  const stopped = after.find((r) => r.method === "PUT" && r.body && JSON.parse(r.body).state === "stopped");
  assert.ok(stopped, JSON.stringify(after));
  assert.equal(JSON.parse(stopped.body).playId, d.playId);
  assert.ok(after.some((r) => r.method === "DELETE" && /^\/api\/playback\/[^/]+$/.test(r.url)), JSON.stringify(after));
  await shot("closed");
});

test("an admin's stop ends playback with their message", async () => {
  const d = await open(files.hevc);
  await playsPast(1, "hevc");
  const r = await page.request.post(`${server.base}/api/activity/${d.playId}/stop`, { data: { message: "Server maintenance" } });
  assert.equal(r.status(), 204);
  const dialog = page.getByRole("dialog");
  await dialog.waitFor({ timeout: 15000 });
  assert.equal(await dialog.locator("h2").textContent(), "Playback stopped");
  assert.match(await dialog.textContent(), /The server’s admin stopped this play: “Server maintenance”/);
  assert.equal(await page.evaluate(() => document.querySelector("video.player-video").paused), true);
  await shot("stopped");
});

test("a YouTube trailer that may not be embedded sends the viewer to YouTube", async () => {
  const made = seedTitles(server.dataDir, {
    movies: [{ library: libraryId, title: "Blocked Trailer", year: 2001, files: ["/nowhere/Blocked Trailer.mkv"], trailers: [{ key: "dQw4w9WgXcQ", name: "Official Trailer", type: "Trailer" }] }],
  });
  const movieId = made.movies[0].id;
  // YouTube's embedded player, stood in for: it answers the page's knock and
  // reports error 150 (the owner forbids embedding) once asked for errors.
  await page.route("https://www.youtube-nocookie.com/embed/**", (route) =>
    route.fulfill({
      contentType: "text/html",
      body: `<!doctype html><script>
        addEventListener("message", (e) => {
          const m = JSON.parse(e.data);
          if (m.event === "listening") parent.postMessage(JSON.stringify({ event: "onReady", id: 1, channel: "widget" }), "*");
          if (m.event === "command" && m.func === "addEventListener" && m.args[0] === "onError")
            parent.postMessage(JSON.stringify({ event: "onError", info: 150, id: 1, channel: "widget" }), "*");
        });
      </script>`,
    }),
  );
  await page.goto(`${server.base}/movies/${movieId}/trailer`);
  await page.getByText("This trailer can’t play here").waitFor({ timeout: 15000 });
  assert.equal(await page.getByRole("link", { name: "Watch on YouTube ↗" }).getAttribute("href"), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  await shot("trailer-blocked");
});
