// End to end: a new server's first admin is created in the browser, signs
// out and in again, and adds a movie library on generated clips.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactsDir, makeClips, serverHonoursPermissions, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let shots;
let step = 0;

before(async () => {
  server = await startServer();
  shots = artifactsDir();
  const page = await fetch(server.base + "/");
  assert.equal(page.status, 200, "the web client is not built into the binary: run `make web`, then rebuild");
  browser = await startBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function shot(page, name) {
  step++;
  await page.screenshot({ path: path.join(shots, `${String(step).padStart(2, "0")}-${name}.png`), fullPage: true });
}

test("deep links get the page uncached and modules cached long, gzipped", async () => {
  const deep = await fetch(server.base + "/movies/12");
  assert.equal(deep.status, 200);
  assert.equal(deep.headers.get("cache-control"), "no-cache");
  const html = await deep.text();
  assert.match(html, /<div id="root"><\/div>/);
  const mod = html.match(/src="(\/assets\/[^"]+\.js)"/)?.[1];
  assert.ok(mod, "the page names its main module");
  // fetch() asks for gzip and decodes it; the headers tell what was sent.
  const res = await fetch(server.base + mod, { headers: { "Accept-Encoding": "gzip" } });
  assert.equal(res.status, 200);
  assert.equal(res.headers.get("cache-control"), "public, max-age=31536000, immutable");
  assert.equal(res.headers.get("content-encoding"), "gzip");
  assert.match(res.headers.get("etag") ?? "", /-gzip"$/);
  const api = await fetch(server.base + "/api/no-such-route");
  assert.ok(api.status === 404 || api.status === 401, `unknown API path answered ${api.status}`);
});

test("the first admin is created, signs out and in, and adds a library", async (t) => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));

  await page.goto(server.base + "/");
  await page.getByRole("heading", { name: "Create the first admin" }).waitFor();
  await shot(page, "create-admin");

  await page.getByLabel("Name").fill("Ada");
  await page.getByLabel("Password", { exact: true }).fill("correct horse");
  await page.getByLabel("Confirm password").fill("correct hors");
  await page.getByRole("button", { name: "Create admin and continue" }).click();
  await page.getByText("Passwords do not match.").waitFor();
  await page.getByLabel("Confirm password").fill("correct horse");
  await page.getByRole("button", { name: "Create admin and continue" }).click();

  // A new admin on a server without libraries lands in the wizard.
  await page.getByRole("heading", { name: "What to watch" }).waitFor();
  assert.equal(new URL(page.url()).pathname, "/setup");
  await shot(page, "wizard");

  await page.getByRole("button", { name: "Account: Ada" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await shot(page, "signed-out");

  await page.getByLabel("Name").fill("Ada");
  await page.getByLabel("Password").fill("wrong password");
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("alert").filter({ hasText: "invalid name or password" }).waitFor();

  await page.getByLabel("Password").fill("correct horse");
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("heading", { name: "What to watch" }).waitFor();
  await shot(page, "signed-in");

  const doc = await (await fetch(server.base + "/api/openapi.json")).json();
  if (!doc.paths?.["/api/libraries"]?.post) {
    t.diagnostic("the server does not offer the library endpoints yet: the library step is left out");
    assert.deepEqual(errors, []);
    return;
  }

  const media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  try {
    const movies = makeClips(media);
    const movieCard = page.locator("[data-type=movie]");
    const folderField = movieCard.getByLabel("Folder on the server");

    await t.test("a folder the server cannot read is refused with its reason", async (st) => {
      if (!serverHonoursPermissions()) {
        st.skip("running as root without setpriv able to drop root's file-access override, the server reads any folder");
        return;
      }
      const locked = path.join(media, "Locked");
      mkdirSync(locked);
      chmodSync(locked, 0);
      try {
        await folderField.fill(locked);
        await movieCard.getByText(`The server isn’t allowed to read ${locked}`, { exact: true }).waitFor();
        await page.getByRole("button", { name: "Add Movies and continue" }).click();
        await movieCard.getByText(`Folder not readable: ${locked}.`, { exact: true }).waitFor();
        await page.getByRole("alert").filter({ hasText: "Fix the Movies folder" }).waitFor();
        await shot(page, "unreadable-refused");
        assert.equal(new URL(page.url()).pathname, "/setup");
        await page.getByRole("heading", { name: "What to watch" }).waitFor();
        const listed = await page.evaluate(async () => (await fetch("/api/libraries")).json());
        assert.deepEqual(listed.items, []);
      } finally {
        chmodSync(locked, 0o700);
      }
    });

    await folderField.fill(movies);
    await movieCard.getByText("2 video files found").waitFor();
    await shot(page, "folder-checked");
    await page.getByRole("button", { name: "Add Movies and continue" }).click();
    await page.getByRole("heading", { name: "Metadata" }).waitFor();
    await page.getByRole("button", { name: "Skip for now" }).click();
    await page.getByRole("heading", { name: "Subtitles" }).waitFor();
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("heading", { name: "Transcoding" }).waitFor();
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("heading", { name: "Your server is ready" }).waitFor();
    await shot(page, "ready");
    await page.getByRole("button", { name: "Go to Home" }).click();
    // Home no longer lists libraries; with one added and no TMDB key it says
    // what is off and where to turn it on.
    await page.getByRole("heading", { name: "Home" }).waitFor({ state: "attached" });
    await page.getByText("Posters and title details are off.").waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    await shot(page, "home");
  } finally {
    rmSync(media, { recursive: true, force: true });
  }
  assert.deepEqual(errors, []);
});
