// End to end: the page frame as a person meets it with the keyboard, with
// a library that scans, across a sign-out and with the server stopped.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, copyFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addFilms, makeClips, settleAll, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let movies;
let clip;
const errors = [];

before(async () => {
  server = await startServer();
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  movies = makeClips(media);
  clip = path.join(movies, "Big Test Movie (2021)", "Big Test Movie (2021).mkv");
  // One show's season folder, for the wizard's TV card.
  mkdirSync(path.join(media, "Shows", "Some Show", "Season 1"), { recursive: true });
  copyFileSync(clip, path.join(media, "Shows", "Some Show", "Season 1", "Some Show S01E01.mkv"));
  settleAll(media);

  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(server.base + "/");
  await page.getByLabel("Name").fill("Ada");
  await page.getByLabel("Password", { exact: true }).fill("correct horse");
  await page.getByLabel("Confirm password").fill("correct horse");
  await page.getByRole("button", { name: "Create admin and continue" }).click();
  await page.getByRole("heading", { name: "What to watch" }).waitFor();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const account = () => page.getByRole("button", { name: "Account: Ada" });
const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent?.trim() || "");
// The Library status panel and a library's line in it.
const statusPanel = () => page.getByRole("dialog", { name: "Library status" });
const statusRow = (name) => statusPanel().getByRole("listitem").filter({ hasText: name });
async function openStatus() {
  await account().click();
  await page.getByRole("menuitem", { name: /Library status/ }).click();
  await statusPanel().waitFor();
}
async function closeStatus() {
  await page.keyboard.press("Escape");
  await statusPanel().waitFor({ state: "hidden" });
}
// Waits until the Movies library counts n files in the open panel. A scan
// of two clips takes seconds alone but far longer on a machine busy with
// other builds and browsers, so the wait is generous.
const files = (n) => statusRow("Movies").getByText(new RegExp(`^${n} files( · |$)`)).waitFor({ timeout: 90_000 });
// The same with the panel opened for the look and closed again.
async function seeFiles(n) {
  await openStatus();
  await files(n);
  await closeStatus();
}

test("the wizard's folder field speaks of the text it holds, beside its notes", async () => {
  const tv = page.locator("[data-type=tv]");
  const tvField = tv.getByLabel("Folder on the server");
  await tvField.fill(path.join(media, "Shows", "Some Show", "Season 1"));
  await tv.getByText("1 video file found").waitFor();
  // The notes stay beside the check's result.
  await tv.getByText("This looks like one show. Pick the folder that holds all your shows.").waitFor();
  await tv.getByText("Not added yet. Next adds it, or press Add library.").waitFor();
  await tvField.fill("");

  const card = page.locator("[data-type=movie]");
  const field = card.getByLabel("Folder on the server");
  const verdicts = card.locator("[data-verdict]");

  // The folder browser is a dialog too: Escape closes it, back on Browse….
  await card.getByRole("button", { name: "Browse…" }).click();
  const browser = page.getByRole("dialog", { name: "Folders on the server" });
  await browser.waitFor();
  await page.keyboard.press("Escape");
  await browser.waitFor({ state: "hidden" });
  assert.equal(await focused(), "Browse…");
  await field.fill("/no/such/folder");
  await card.getByText("/no/such/folder wasn’t found on the server").waitFor();
  // A relative path is refused before any check, and the last verdict goes.
  await field.fill("movies");
  await card.getByText("The folder must be an absolute path, starting with /.").waitFor();
  assert.deepEqual(await verdicts.allTextContents(), ["The folder must be an absolute path, starting with /."]);

  // The server's refusal belongs to the folder it was given for.
  await field.fill("/no/such/folder");
  await card.getByRole("button", { name: "Add library" }).click();
  await card.getByText("Folder not found: /no/such/folder.").waitFor();
  await field.fill(movies);
  await card.getByText("2 video files found").waitFor();
  assert.equal(await card.getByText("Folder not found").count(), 0);
  assert.deepEqual(await verdicts.allTextContents(), ["2 video files found"]);

  await page.getByRole("button", { name: "Add Movies and continue" }).click();
  await page.getByRole("heading", { name: "Metadata" }).waitFor();
  await page.goto(server.base + "/");
  await seeFiles(2);
});

test("dialogs keep focus, and Library status shows a running scan that its Scan button started", async () => {
  await account().click();
  await page.getByRole("menuitem", { name: /Library status/ }).click();
  const dialog = page.getByRole("dialog", { name: "Library status" });
  await dialog.waitFor();
  const scan = dialog.getByRole("button", { name: "Scan", exact: true });
  const close = dialog.getByRole("button", { name: "Close" });

  // No scan runs now, so Scan is the first control.
  await page.waitForFunction(() => [...document.querySelectorAll("[role=dialog] button")].some((b) => b.textContent === "Scan" && !b.disabled));

  // Tab from the last button comes back to the first control, and the
  // reverse; neither reaches the page behind.
  await close.focus();
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "Scan");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(), "Close");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "Close");

  // Escape closes it wherever the focus is, and focus goes back to the menu's button.
  await scan.focus();
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  assert.equal(await focused(), "Account: Ada");

  await account().click();
  await page.getByRole("menuitem", { name: /Library status/ }).click();
  await dialog.waitFor();
  // New films arrive; Scan reads them, and the panel follows its progress.
  addFilms(movies, clip, 60);
  // However quick the scan, what the panel showed while it ran is noted.
  await page.evaluate(() => {
    window.pelcSeen = new Set();
    const look = () => {
      const panel = document.querySelector("[role=dialog]");
      if (!panel) return;
      if (panel.querySelector('[role=progressbar][aria-label="Scanning Movies"]')) window.pelcSeen.add("bar");
      if ([...panel.querySelectorAll("button")].some((b) => b.textContent === "Scanning…")) window.pelcSeen.add("busy button");
      if ([...panel.querySelectorAll("p")].some((p) => /^\d+ of 62$/.test(p.textContent))) window.pelcSeen.add("counts");
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  const started = page.waitForRequest((r) => r.method() === "POST" && /\/api\/libraries\/\d+\/scan$/.test(r.url()));
  await scan.click();
  await started;
  await dialog.getByText("Scan: 60 added, 0 updated, 0 missing").waitFor({ timeout: 120000 });
  assert.deepEqual(await page.evaluate(() => [...window.pelcSeen].sort()), ["bar", "busy button", "counts"]);
  await files(62);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
});

test("live updates carry on after signing out and in again", async () => {
  await page.evaluate(() => (window.pelcSamePage = true));
  await account().click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  // Longer than the browser waits before it reconnects a dropped stream.
  await page.waitForTimeout(4500);
  await page.getByLabel("Name").fill("Ada");
  await page.getByLabel("Password").fill("correct horse");
  await page.getByRole("button", { name: "Sign in" }).click();
  await openStatus();
  await files(62);

  // A new film, read by a scan the page itself has no part in: only the
  // event stream can bring the new count to the panel left open.
  addFilms(movies, clip, 1, 100);
  const [lib] = (await (await page.request.get(server.base + "/api/libraries")).json()).items;
  assert.equal((await page.request.post(`${server.base}/api/libraries/${lib.id}/scan`)).status(), 202);
  await files(63);
  await closeStatus();
  assert.equal(await page.evaluate(() => window.pelcSamePage), true, "the page was reloaded");
  assert.deepEqual(errors, []);
});

test("a library whose last scan failed says why in Library status", async () => {
  const gone = path.join(media, "Gone");
  mkdirSync(gone);
  const made = await page.request.post(server.base + "/api/libraries", { data: { type: "tv", name: "Gone", path: gone } });
  assert.equal(made.status(), 201);
  const lib = await made.json();
  rmSync(gone, { recursive: true });
  assert.equal((await page.request.post(`${server.base}/api/libraries/${lib.id}/scan`)).status(), 202);
  await openStatus();
  await statusRow("Gone").getByText(/^Library root is not accessible/).waitFor();
  await closeStatus();
});

test("an outage reads as one, and the app comes back with the server", async () => {
  await page.getByRole("heading", { name: "Home" }).waitFor();
  await server.stop({ keepData: true });
  // Once the libraries are due a refresh, Home asks again and gets no answer.
  await page.waitForTimeout(10500);
  await account().click();
  await page.getByRole("menuitem", { name: "My lists" }).click();
  await page.getByRole("link", { name: "Home", exact: true }).click();
  await page.getByText("Couldn’t reach the server. Check the connection").waitFor({ timeout: 20000 });
  assert.equal(await page.getByText("Failed to fetch").count(), 0);
  // What Home showed stays shown meanwhile.
  await page.getByRole("region", { name: "Recently added" }).getByText("Extra Film 100 (2000).mkv").waitFor();

  // A screen whose module was never loaded keeps the app on screen.
  await account().click();
  await page.getByRole("menuitem", { name: "Settings" }).click();
  await page.getByText("Couldn’t reach the server, so this screen didn’t open.").waitFor({ timeout: 20000 });
  await page.getByRole("link", { name: "Pellucine home" }).waitFor();

  server = await startServer({ dataDir: server.dataDir, port: server.port });
  await page.getByRole("heading", { name: "Playback" }).waitFor({ timeout: 30000 });
  assert.equal(new URL(page.url()).pathname, "/settings");
});
