// End to end: hls.js, as the client ships it, plays a session that the
// server's own playback start made, once signed in with the cookie and once
// with only the media token in the playlist's URL.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { adminWithMovies, settleAll, startBrowser, startServer } from "./harness.mjs";
import { webDir } from "../scripts/server-bin.mjs";

let server;
let browser;
let media;

before(async () => {
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-session-"));
  const folder = path.join(media, "Movies", "Long Clip (2020)");
  mkdirSync(folder, { recursive: true });
  // H.264 and AAC in Matroska: a browser takes the streams, not the container.
  execFileSync("ffmpeg", [
    "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=20",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-c:a", "aac", "-shortest",
    path.join(folder, "Long Clip (2020).mkv"),
  ]);
  settleAll(media);
  server = await startServer();
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const chromium = { name: "chromium", containers: ["mp4"], videoCodecs: ["h264"], audioCodecs: ["aac"] };

// Plays src with hls.js in a page of the server's origin; how far it got.
async function playWithHls(src) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.base + "/api/health");
  await page.addScriptTag({ path: path.join(webDir, "node_modules", "hls.js", "dist", "hls.min.js") });
  const reached = await page.evaluate(async (url) => {
    const video = document.createElement("video");
    video.muted = true;
    document.body.appendChild(video);
    const hls = new window.Hls();
    const fatal = [];
    hls.on(window.Hls.Events.ERROR, (_e, data) => {
      if (data.fatal) fatal.push(`${data.type}: ${data.details}`);
    });
    hls.loadSource(url);
    hls.attachMedia(video);
    await new Promise((resolve) => hls.on(window.Hls.Events.MANIFEST_PARSED, resolve));
    await video.play();
    const deadline = Date.now() + 30000;
    while (video.currentTime < 4 && Date.now() < deadline && fatal.length === 0) {
      await new Promise((r) => setTimeout(r, 200));
    }
    const time = video.currentTime;  // read before destroy detaches the video
    hls.destroy();
    return { time, fatal };
  }, src);
  await page.close();
  assert.deepEqual(errors, []);
  return reached;
}

test("hls.js plays a started session with the cookie and with the media token", async () => {
  const json = { "Content-Type": "application/json" };
  const cookie = await adminWithMovies(server, path.join(media, "Movies"));

  const start = async () => {
    const deadline = Date.now() + 30000;
    for (;;) {
      const res = await fetch(server.base + "/api/files/1/playback", {
        method: "POST",
        headers: { ...json, Cookie: cookie },
        body: JSON.stringify({ profile: chromium }),
      });
      if (res.status === 200) return res.json();
      assert.ok(Date.now() < deadline, `no playback (last ${res.status}: ${await res.text()})`);
      await new Promise((r) => setTimeout(r, 250));
    }
  };

  // Signed in with the cookie.
  const [name, value] = cookie.split("=");
  await browser.context.addCookies([{ name, value, url: server.base }]);
  const first = await start();
  assert.equal(first.protocol, "hls");
  assert.equal(first.playlist, "event");
  const withCookie = await playWithHls(first.url);
  assert.deepEqual(withCookie.fatal, []);
  assert.ok(withCookie.time >= 4, `with the cookie playback reached ${withCookie.time} s`);

  // With the token alone: every URI of the playlist carries it.
  await browser.context.clearCookies();
  const second = await start();
  const { param, token } = second.mediaToken;
  const withToken = await playWithHls(`${second.url}?${param}=${encodeURIComponent(token)}`);
  assert.deepEqual(withToken.fatal, []);
  assert.ok(withToken.time >= 4, `with the media token playback reached ${withToken.time} s`);
});
