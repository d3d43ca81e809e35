// End to end: hls.js, as the client ships it, plays an event-mode session of
// playback-test-server across FFmpeg's continuations and a seek.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactsDir, startBrowser } from "./harness.mjs";
import { webDir } from "../scripts/server-bin.mjs";

function testServerBin() {
  const candidates = [
    process.env.PELLUCINE_PLAYBACK_TEST_SERVER,
    path.join(webDir, "..", "build", "tests", "playback-test-server"),
  ].filter(Boolean);
  for (const c of candidates) if (existsSync(c)) return c;
  throw new Error("playback-test-server not found: build the tests or set PELLUCINE_PLAYBACK_TEST_SERVER");
}

let tmp;
let child;
let exited;
let url;
let browser;
let log = "";

before(async () => {
  tmp = mkdtempSync(path.join(os.tmpdir(), "pellucine-event-"));
  const clip = path.join(tmp, "clip.mp4");
  execFileSync("ffmpeg", [
    "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=100",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=100",
    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", clip,
  ]);
  child = spawn(testServerBin(), [clip, "transcode"], {
    env: { ...process.env, TMPDIR: tmp },
    stdio: ["pipe", "pipe", "pipe"],
  });
  exited = new Promise((resolve) => child.once("exit", resolve));
  child.stderr.on("data", (d) => (log += d));
  url = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.split("\n")[0].trim());
    });
    child.once("exit", () => reject(new Error("playback-test-server exited:\n" + log)));
  });
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  if (child && child.exitCode === null) {
    child.kill("SIGTERM");
    await exited;
  }
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("hls.js plays an event session across continuations and a seek", async () => {
  const page = await browser.context.newPage();
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await page.setContent("<!doctype html><title>event playback</title><video muted playsinline width=320></video>");
  await page.addScriptTag({ path: path.join(webDir, "node_modules", "hls.js", "dist", "hls.min.js") });
  await page.evaluate(async (src) => {
    const video = document.querySelector("video");
    window.hlsErrors = [];
    const hls = new window.Hls({ maxBufferLength: 20 });
    hls.on(window.Hls.Events.ERROR, (_e, data) => {
      const error = { fatal: data.fatal, type: data.type, details: data.details };
      if (data.error?.message) error.message = data.error.message;
      // A playlist the player refused goes into the evidence as it was served.
      if (data.networkDetails?.responseText && data.type === "networkError") {
        error.playlist = data.networkDetails.responseText;
      }
      window.hlsErrors.push(error);
    });
    hls.loadSource(src);
    hls.attachMedia(video);
    await new Promise((resolve) => hls.on(window.Hls.Events.MANIFEST_PARSED, resolve));
    await video.play();
  }, url);

  const shots = artifactsDir();
  const currentTime = () => page.evaluate(() => document.querySelector("video").currentTime);
  const fatal = () => page.evaluate(() => window.hlsErrors.filter((e) => e.fatal));
  // Each step: from a position, playback must move on by 5 s later; the
  // seeks land shortly before the ends of the first and second runs, so
  // playback crosses both continuations.
  const steps = [
    { name: "start", seek: null, past: 3 },
    { name: "across-first-continuation", seek: 29, past: 32.5 },
    { name: "across-second-continuation", seek: 61, past: 64.5 },
  ];
  for (const step of steps) {
    if (step.seek !== null) {
      // The run that holds the target must have been prepared: wait for it.
      const deadline = Date.now() + 30000;
      while (Date.now() < deadline) {
        const listed = await page.evaluate(async (src) => {
          const text = await (await fetch(src)).text();
          const evicted = Number(/#EXT-X-MEDIA-SEQUENCE:(\d+)/.exec(text)?.[1] ?? 0);
          return evicted + [...text.matchAll(/#EXTINF:/g)].length;
        }, url);
        // The transcode's segments last 4 s.
        if (listed * 4 > step.seek + 6) break;
        await sleep(250);
      }
      await page.evaluate((t) => {
        document.querySelector("video").currentTime = t;
      }, step.seek);
      await sleep(500);
    }
    // hls.js may land a little before the target, on the start of the
    // fragment that holds it: playback must reach past the run boundary.
    const landed = await currentTime();
    const until = Date.now() + 20000;
    while ((await currentTime()) <= step.past && Date.now() < until) await sleep(250);
    const from = await currentTime();
    await sleep(5000);
    const to = await currentTime();
    await page.screenshot({ path: path.join(shots, `event-playback-${step.name}.png`) });
    assert.deepEqual(await fatal(), [], `${step.name}: ${JSON.stringify(await page.evaluate(() => window.hlsErrors))}`);
    assert.ok(from > step.past, `${step.name}: from ${landed} playback did not pass ${step.past} (at ${from})`);
    assert.ok(to - from >= 3, `${step.name}: currentTime went from ${from} to ${to}`);
  }
  assert.deepEqual(pageErrors, []);
  await page.close();

  // Stopping it leaves no session folder behind.
  child.kill("SIGTERM");
  assert.equal(await exited, 0);
  const left = execFileSync("find", [tmp, "-mindepth", "1", "-not", "-name", "clip.mp4"], { encoding: "utf8" });
  assert.equal(left.trim(), "");
});
