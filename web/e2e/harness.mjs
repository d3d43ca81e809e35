// Runs the real server binary with a temporary data folder and drives
// Debian's Chromium against it.
import { spawn, execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, mkdirSync, readdirSync, renameSync, rmSync, utimesSync } from "node:fs";
import { createServer } from "node:net";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { serverBin, webDir } from "../scripts/server-bin.mjs";

export const CHROMIUM = process.env.PELLUCINE_CHROMIUM || "/usr/bin/chromium";

// Where screenshots go: the build folder unless told otherwise.
export function artifactsDir() {
  const dir = process.env.PELLUCINE_ARTIFACTS || path.join(webDir, "..", "build", "web-e2e");
  mkdirSync(dir, { recursive: true });
  return dir;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Root reads every file whatever its mode, so a folder made unreadable
// would look fine to a server run as root. Where setpriv can take away that
// override the server runs without it, as a service account would; the
// folders the tests make are root's own, so nothing else changes.
const DROP_FILE_OVERRIDE = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"];
let launcher;
function serverLauncher() {
  if (launcher) return launcher;
  launcher = [];
  if (process.getuid?.() === 0) {
    try {
      execFileSync(DROP_FILE_OVERRIDE[0], [...DROP_FILE_OVERRIDE.slice(1), "true"], { stdio: "ignore", timeout: 5000 });
      launcher = DROP_FILE_OVERRIDE;
    } catch {
      // No setpriv, or not allowed to drop capabilities here: run as is.
    }
  }
  return launcher;
}

// Whether the servers started here are held to files' permissions, so that
// a folder with none is really unreadable to them.
export function serverHonoursPermissions() {
  return process.getuid?.() !== 0 || serverLauncher().length > 0;
}

// The fake TMDB (tests/fake_tmdb_main.cpp) and the environment that points
// a server at it, its image service included.
async function startFakeTMDB() {
  const child = spawn(testProgram("PELLUCINE_FAKE_TMDB", "fake-tmdb"), [], { stdio: ["ignore", "pipe", "inherit"] });
  const base = await new Promise((resolve, reject) => {
    let out = "";
    const t = setTimeout(() => reject(new Error("the fake TMDB did not start")), 10000);
    child.stdout.on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) {
        clearTimeout(t);
        resolve(out.slice(0, nl).trim());
      }
    });
    child.once("exit", (code) => reject(new Error("the fake TMDB exited: " + code)));
  });
  return {
    env: { PELLUCINE_TMDB_BASE_URL: base, PELLUCINE_TMDB_IMAGE_BASE_URL: base + "/t/p/", PELLUCINE_TMDB_API_KEY: "e2e-key" },
    stop: () => {
      if (child.exitCode === null) child.kill("SIGTERM");
    },
  };
}

// A server on a new data folder, or (for a restart) on the folder and port
// of one stopped before; `env` adds to its environment, and `tmdb` starts
// the fake TMDB for it.
export async function startServer({ dataDir, port, env = {}, tmdb = false } = {}) {
  dataDir ??= mkdtempSync(path.join(os.tmpdir(), "pellucine-e2e-"));
  port ??= await freePort();
  const fake = tmdb ? await startFakeTMDB() : undefined;
  if (fake) env = { ...fake.env, ...env };
  const [cmd, ...args] = [...serverLauncher(), serverBin(), "serve"];
  const child = spawn(cmd, args, {
    env: {
      ...process.env,
      PELLUCINE_DATA_DIR: dataDir,
      PELLUCINE_HOST: "127.0.0.1",
      PELLUCINE_PORT: String(port),
      PELLUCINE_EXIT_ON_STDIN_EOF: "1",
      ...env,
    },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let log = "";
  child.stdout.on("data", (d) => (log += d));
  child.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const base = `http://127.0.0.1:${port}`;
  await new Promise((resolve, reject) => {
    const deadline = Date.now() + 15000;
    const tick = () => {
      if (log.includes("server listening")) return resolve();
      if (child.exitCode !== null) return reject(new Error("server exited:\n" + log));
      if (Date.now() > deadline) return reject(new Error("server did not start:\n" + log));
      setTimeout(tick, 25);
    };
    tick();
  }).catch((e) => {
    fake?.stop();
    throw e;
  });
  return {
    base,
    dataDir,
    port,
    log: () => log,
    // Stops the fake TMDB alone, so that the server's calls to it fail.
    stopTMDB: () => fake?.stop(),
    // Stops the server; `keepData` leaves its data folder for a restart.
    async stop({ keepData = false } = {}) {
      child.stdin.end();
      const t = setTimeout(() => child.kill("SIGKILL"), 15000);
      await exited;
      clearTimeout(t);
      fake?.stop();
      if (!keepData) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Chromium with the flags this machine needs and a fresh profile.
export async function startBrowser() {
  const profile = mkdtempSync(path.join(os.tmpdir(), "pellucine-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // The player starts playing without a press, as after a click on Play.
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A folder of short generated clips named as a movie library holds them
// (each film a folder and a file name).
export function makeClips(
  root,
  films = [
    ["Big Test Movie (2021)", "Big Test Movie (2021).mkv"],
    ["Another Clip (2019)", "Another Clip (2019).mp4"],
  ],
) {
  const dir = path.join(root, "Movies");
  for (const [folder, file] of films) {
    mkdirSync(path.join(dir, folder), { recursive: true });
    execFileSync("ffmpeg", [
      "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1",
      "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
      "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
      path.join(dir, folder, file),
    ]);
  }
  return dir;
}

// One short clip at `file`: H.264 (or HEVC with `hevc`) and one AAC track
// per language given (one untagged track without languages), settled.
export function makeClip(file, { hevc = false, languages = [] } = {}) {
  mkdirSync(path.dirname(file), { recursive: true });
  const tracks = languages.length ? languages : [undefined];
  const args = ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=1"];
  tracks.forEach((_, i) => args.push("-f", "lavfi", "-i", `sine=frequency=${440 + i * 110}:duration=1`));
  args.push("-map", "0:v");
  tracks.forEach((_, i) => args.push("-map", `${i + 1}:a`));
  tracks.forEach((lang, i) => lang && args.push(`-metadata:s:a:${i}`, `language=${lang}`));
  args.push("-c:v", hevc ? "libx265" : "libx264", "-preset", "ultrafast");
  if (hevc) args.push("-tag:v", "hvc1", "-x265-params", "log-level=error");
  args.push("-c:a", "aac", "-shortest", file);
  execFileSync("ffmpeg", args);
  settle(file);
  return file;
}

// Files changed moments ago wait until they settle before a scan reads
// them; these are made to look settled.
export function settle(file) {
  const past = new Date(Date.now() - 3600 * 1000);
  utimesSync(file, past, past);
}

export function settleAll(dir) {
  for (const e of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (e.isFile()) settle(path.join(e.parentPath ?? e.path, e.name));
  }
}

// Puts `n` more films into a movie folder (copies of `clip`, settled), each
// made beside the folder and moved in whole, as a finished copy arrives.
export function addFilms(dir, clip, n, first = 0) {
  const staging = mkdtempSync(path.join(path.dirname(dir), "staging-"));
  const made = [];
  for (let i = first; i < first + n; i++) {
    const name = `Extra Film ${i} (2000).mkv`;
    copyFileSync(clip, path.join(staging, name));
    settle(path.join(staging, name));
    made.push(name);
  }
  for (const name of made) renameSync(path.join(staging, name), path.join(dir, name));
  rmSync(staging, { recursive: true, force: true });
}

// A built test program: from the environment CTest gives, else the build
// folder beside the sources.
function testProgram(envName, name) {
  return process.env[envName] || path.join(webDir, "..", "build", "tests", name);
}

// Writes titles, seasons, episodes and their files straight into the
// server's database (see tests/seed_titles_main.cpp); returns the ids made.
export function seedTitles(dataDir, titles) {
  const out = execFileSync(testProgram("PELLUCINE_SEED_TITLES", "seed-titles"), [dataDir], {
    input: JSON.stringify(titles),
    encoding: "utf8",
    timeout: 60000,
  });
  return JSON.parse(out);
}

// Makes the first admin through the API of the page's browser context, so
// that the page is signed in.
export async function signUpAdmin(page, base, name = "Ada", password = "correct horse") {
  const r = await page.request.post(base + "/api/setup", { data: { name, password } });
  if (r.status() !== 201) throw new Error(`setup answered ${r.status()}: ${await r.text()}`);
}

// Adds a library over a folder and waits for its first scan to end.
export async function addLibrary(page, base, { type, name, folder }) {
  const made = await page.request.post(base + "/api/libraries", { data: { type, name, path: folder } });
  if (made.status() !== 201) throw new Error(`adding a library answered ${made.status()}: ${await made.text()}`);
  const lib = await made.json();
  const deadline = Date.now() + 30000;
  for (;;) {
    const libs = (await (await page.request.get(base + "/api/libraries")).json()).items;
    const now = libs.find((l) => l.id === lib.id);
    if (now?.lastScannedAt && !now.scan) return now;
    if (Date.now() > deadline) throw new Error("the library's first scan did not end");
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The id of a library's scanned file whose path ends as given, as
// seedTitles takes it.
export async function scannedFile(page, base, library, end) {
  const files = (await (await page.request.get(`${base}/api/libraries/${library.id}/files?limit=100`)).json()).items;
  const f = files.find((x) => x.relativePath.endsWith(end));
  if (!f) throw new Error(`no scanned file ends ${end}`);
  return { id: f.id };
}

// Sets the server up with its first admin and a movie library at moviesDir;
// the admin's session cookie ("name=value").
export async function adminWithMovies(server, moviesDir) {
  const json = { "Content-Type": "application/json" };
  const setup = await fetch(server.base + "/api/setup", {
    method: "POST",
    headers: json,
    body: JSON.stringify({ name: "ada", password: "first-Pa55word" }),
  });
  if (setup.status !== 201) throw new Error(`setup answered ${setup.status}: ${await setup.text()}`);
  const cookie = setup.headers.get("set-cookie").split(";")[0];
  const created = await fetch(server.base + "/api/libraries", {
    method: "POST",
    headers: { ...json, Cookie: cookie },
    body: JSON.stringify({ type: "movie", name: "Movies", path: moviesDir }),
  });
  if (created.status !== 201) throw new Error(`the library answered ${created.status}: ${await created.text()}`);
  return cookie;
}

// Two films the fake TMDB knows, as folder and file names for makeClips.
export const TWO_FILMS = [
  ["The Lantern Keeper (2019)", "The Lantern Keeper (2019).mkv"],
  ["Harbor of Glass (2021)", "Harbor of Glass (2021).mkv"],
];

// A server with the fake TMDB, a page signed in as its first admin and a
// movie library "Movies" of the given clips (see makeClips), as the browser
// tests of the film screens start; the page's errors go to `errors`.
// close() ends the browser and the server and removes the clips, also after
// a set-up that failed half-way.
export async function filmsSetUp(films, errors) {
  const s = {};
  s.close = async () => {
    await s.browser?.close();
    await s.server?.stop();
    if (s.media) rmSync(s.media, { recursive: true, force: true });
  };
  try {
    s.server = await startServer({ tmdb: true });
    s.browser = await startBrowser();
    s.media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
    s.movies = makeClips(s.media, films);
    settleAll(s.media);
    s.page = await s.browser.context.newPage();
    s.page.on("pageerror", (e) => errors.push(e.message));
    await signUpAdmin(s.page, s.server.base);
    s.library = await addLibrary(s.page, s.server.base, { type: "movie", name: "Movies", folder: s.movies });
    // The library's first cards, as the grid reads them.
    s.items = async () => (await (await s.page.request.get(`${s.server.base}/api/libraries/${s.library.id}/items?limit=10`)).json()).items;
  } catch (e) {
    await s.close();
    throw e;
  }
  return s;
}

// A server, a page signed in as its first admin and two empty libraries,
// "Films" (s.movies) and "Series" (s.shows), for tests that seed their titles
// with seedTitles; the page's errors go to `errors`. close() as filmsSetUp's.
export async function librariesSetUp(errors) {
  const s = {};
  s.close = async () => {
    await s.browser?.close();
    await s.server?.stop();
    if (s.media) rmSync(s.media, { recursive: true, force: true });
  };
  try {
    s.server = await startServer();
    s.browser = await startBrowser();
    s.media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
    mkdirSync(path.join(s.media, "Movies"));
    mkdirSync(path.join(s.media, "Shows"));
    s.page = await s.browser.context.newPage();
    s.page.on("pageerror", (e) => errors.push(e.message));
    await signUpAdmin(s.page, s.server.base);
    s.movies = await addLibrary(s.page, s.server.base, { type: "movie", name: "Films", folder: path.join(s.media, "Movies") });
    s.shows = await addLibrary(s.page, s.server.base, { type: "tv", name: "Series", folder: path.join(s.media, "Shows") });
  } catch (e) {
    await s.close();
    throw e;
  }
  return s;
}

// Polls `check` every 200 ms until it returns something truthy, which it
// returns; past `ms` it fails, naming `what`, with the server's log.
export async function until(what, check, server, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`${what} did not happen:\n` + (server?.log() ?? ""));
    await new Promise((r) => setTimeout(r, 200));
  }
}
