// End to end: a browser plays a library file straight from the file stream,
// authorised by a media token in its URL.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { adminWithMovies, settleAll, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let media;

before(async () => {
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-direct-"));
  const folder = path.join(media, "Movies", "Long Clip (2020)");
  mkdirSync(folder, { recursive: true });
  // Long enough to play past 2 s; the index up front so playback starts at once.
  execFileSync("ffmpeg", [
    "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=6",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
    "-movflags", "+faststart",
    path.join(folder, "Long Clip (2020).mp4"),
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

test("a video element plays the file stream with a media token", async () => {
  const cookie = await adminWithMovies(server, path.join(media, "Movies"));

  // The scan finds the one file: id 1.
  const stream = "/api/files/1/stream";
  const deadline = Date.now() + 30000;
  for (;;) {
    const head = await fetch(server.base + stream, { method: "HEAD", headers: { Cookie: cookie } });
    if (head.status === 200) break;
    assert.ok(Date.now() < deadline, `the file never became streamable (last status ${head.status})`);
    await new Promise((r) => setTimeout(r, 200));
  }
  const minted = await fetch(server.base + "/api/auth/media-token", { method: "POST", headers: { Cookie: cookie } });
  assert.equal(minted.status, 200);
  const { token } = await minted.json();

  const page = await browser.context.newPage();
  await page.goto(server.base + "/");
  const played = await page.evaluate(async (src) => {
    const v = document.createElement("video");
    v.muted = true;
    v.src = src;
    document.body.appendChild(v);
    await v.play();
    return await new Promise((resolve, reject) => {
      const t = setTimeout(() => reject(new Error(`stuck at ${v.currentTime} s`)), 20000);
      v.addEventListener("error", () => reject(new Error(`media error ${v.error?.code}`)));
      const check = () => {
        if (v.currentTime > 2) {
          clearTimeout(t);
          resolve(v.currentTime);
        } else {
          setTimeout(check, 100);
        }
      };
      check();
    });
  }, `${stream}?access_token=${encodeURIComponent(token)}`);
  assert.ok(played > 2, `played to ${played} s`);
  await page.close();
});
