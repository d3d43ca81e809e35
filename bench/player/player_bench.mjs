// Time to first frame, in one run: the player on a direct MP4 against a
// bare <video src> of the same file stream, and the player on a remuxed and
// on a transcoded file against plain FFmpeg making the first HLS segment of
// the same file. Each is timed from the start of the page (or of FFmpeg) to
// the first frame (or the first listed segment); prints the medians and the
// ratios.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, settleAll, signUpAdmin, startBrowser, startServer } from "../../web/e2e/harness.mjs";

const RUNS = Number(process.env.PELLUCINE_BENCH_RUNS || 5);
const SECONDS = 60;
// Each run starts further in, so that no run finds what an earlier one made.
const startAt = (i) => i * 8;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const CLIPS = {
  direct: ["Direct (2020)", "Direct (2020).mp4", ["-c:v", "libx264", "-preset", "veryfast", "-g", "48", "-c:a", "aac", "-movflags", "+faststart"]],
  remux: ["Remux (2020)", "Remux (2020).mkv", ["-c:v", "libx264", "-preset", "veryfast", "-g", "48", "-c:a", "aac"]],
  transcode: ["Transcode (2020)", "Transcode (2020).mkv", ["-c:v", "libx265", "-preset", "veryfast", "-x265-params", "log-level=error", "-c:a", "aac"]],
};

const media = mkdtempSync(path.join(os.tmpdir(), "pellucine-bench-player-"));
const paths = {};
for (const [key, [folder, name, codecs]] of Object.entries(CLIPS)) {
  mkdirSync(path.join(media, "Movies", folder), { recursive: true });
  paths[key] = path.join(media, "Movies", folder, name);
  execFileSync("ffmpeg", [
    "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", `testsrc2=size=1280x720:rate=24:duration=${SECONDS}`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${SECONDS}`,
    "-pix_fmt", "yuv420p", ...codecs, "-shortest", paths[key],
  ]);
}
settleAll(media);

// Plain FFmpeg writing fMP4 HLS from `at` seconds: the time until its
// playlist lists the first segment.
async function ffmpegFirstSegment(file, at, codecs) {
  const out = mkdtempSync(path.join(os.tmpdir(), "pellucine-bench-hls-"));
  const playlist = path.join(out, "index.m3u8");
  const t = performance.now();
  const child = spawn("ffmpeg", [
    "-nostdin", "-hide_banner", "-loglevel", "error", "-ss", String(at), "-i", file,
    "-map", "0:v:0", "-map", "0:a:0", ...codecs,
    "-f", "hls", "-hls_time", "4", "-hls_segment_type", "fmp4", "-hls_playlist_type", "event", playlist,
  ], { stdio: "ignore" });
  try {
    for (;;) {
      if (existsSync(playlist) && readFileSync(playlist, "utf8").includes("#EXTINF")) return performance.now() - t;
      if (child.exitCode !== null) throw new Error("ffmpeg ended without a segment");
      await sleep(5);
    }
  } finally {
    child.kill("SIGKILL");
    rmSync(out, { recursive: true, force: true });
  }
}

const server = await startServer();
const browser = await startBrowser();
try {
  const page = await browser.context.newPage();
  // The first frame, in the page's own clock (from its navigation).
  await page.addInitScript(() => {
    document.addEventListener("playing", () => (window.firstFrame ??= performance.now()), true);
  });
  await signUpAdmin(page, server.base);
  const lib = await addLibrary(page, server.base, { type: "movie", name: "Movies", folder: path.join(media, "Movies") });
  const ids = {};
  for (let deadline = Date.now() + 60000; Object.keys(ids).length < 3; await sleep(200)) {
    if (Date.now() > deadline) throw new Error("the clips were never probed");
    const list = (await (await page.request.get(`${server.base}/api/libraries/${lib.id}/files`)).json()).items;
    for (const [key, [, name]] of Object.entries(CLIPS)) {
      const f = list.find((x) => x.path.endsWith(name) && x.videoCodec);
      if (f) ids[key] = f.id;
    }
  }

  const firstFrame = async () => {
    await page.waitForFunction(() => window.firstFrame !== undefined, null, { timeout: 60000 });
    return page.evaluate(() => window.firstFrame);
  };
  // The player from `at` seconds; leaving it afterwards frees its session.
  const player = async (key, at) => {
    await page.goto(`${server.base}/play/${ids[key]}?start=${at}&back=%2Fsettings`);
    const ms = await firstFrame();
    const released = page.waitForResponse((r) => r.request().method() === "DELETE", { timeout: 10000 }).catch(() => null);
    await page.locator(".player-back").click();
    await released;
    return ms;
  };
  // A bare video element on the file stream, served as its own page.
  const bare = `${server.base}/bench-bare-video`;
  await page.route(bare + "*", (route) => {
    const at = new URL(route.request().url()).searchParams.get("at");
    route.fulfill({
      contentType: "text/html",
      body: `<!doctype html><video muted autoplay src="/api/files/${ids.direct}/stream#t=${at}"></video>`,
    });
  });
  const bareVideo = async (at) => {
    await page.goto(`${bare}?at=${at}`);
    return firstFrame();
  };

  const results = { direct: { player: [], base: [] }, remux: { player: [], base: [] }, transcode: { player: [], base: [] } };
  const copy = ["-c", "copy"];
  // Keyframes every 4 s, so that the first segment ends at 4 s as the server's do.
  const encode = ["-c:v", "libx264", "-preset", "veryfast", "-force_key_frames", "expr:gte(t,n_forced*4)", "-c:a", "aac"];
  for (let i = 0; i < RUNS; i++) {
    const at = startAt(i);
    results.direct.base.push(await bareVideo(at));
    results.direct.player.push(await player("direct", at));
    results.remux.base.push(await ffmpegFirstSegment(paths.remux, at, copy));
    results.remux.player.push(await player("remux", at));
    results.transcode.base.push(await ffmpegFirstSegment(paths.transcode, at, encode));
    results.transcode.player.push(await player("transcode", at));
  }
  const against = { direct: "bare <video src>", remux: "ffmpeg first segment (copy)", transcode: "ffmpeg first segment (x264)" };
  for (const [key, r] of Object.entries(results)) {
    const p = median(r.player);
    const b = median(r.base);
    console.log(`player/${key}: player first frame median ${p.toFixed(0)} ms, ${against[key]} median ${b.toFixed(0)} ms, ratio ${(p / b).toFixed(2)}`);
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(media, { recursive: true, force: true });
}
