// End to end: the unmatched review on the film library screen, matched
// through the fake TMDB: a name two films share is matched to the right one,
// and files are ignored and brought back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, artifactsDir, makeClips, settleAll, signUpAdmin, startBrowser, startServer } from "./harness.mjs";

let server;
let browser;
let page;
let media;
let library;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `review-${name}.png`), fullPage: true });

// "Harbor of Glass" without a year names two films on TMDB.
const FILMS = [
  ["Harbor of Glass", "Harbor of Glass.mkv"],
  ["Nothing Like It", "Nothing Like It.mkv"],
];

const get = async (p) => (await page.request.get(server.base + p)).json();

async function until(what, check, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`${what} did not happen:\n` + server.log());
    await new Promise((r) => setTimeout(r, 200));
  }
}

before(async () => {
  server = await startServer({ tmdb: true });
  browser = await startBrowser();
  media = mkdtempSync(path.join(os.tmpdir(), "pellucine-media-"));
  const movies = makeClips(media, FILMS);
  settleAll(media);
  page = await browser.context.newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await signUpAdmin(page, server.base);
  library = await addLibrary(page, server.base, { type: "movie", name: "Movies", folder: movies });
  await until("two groups needing a decision", async () => (await get(`/api/libraries/${library.id}/unmatched`)).groups.filter((g) => g.kind === "show").length === 2);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (media) rmSync(media, { recursive: true, force: true });
});

const group = (name) => page.getByRole("article", { name: `Pick a movie: ${name}` });

test("the admin opens the review from the library's pill and matches a shared name to the right film", async () => {
  await page.goto(server.base + "/movies");
  await page.getByRole("link", { name: /unmatched/i }).click();
  await page.waitForURL(/view=unmatched/);
  await page.getByText("2 files in 2 groups need a decision.", { exact: false }).waitFor();
  const harbor = group("Harbor of Glass");
  await harbor.getByText("Harbor of Glass (2021)").waitFor();
  await harbor.getByText("Harbor of Glass (1987)").waitFor();
  await shot("groups");
  await harbor.getByRole("listitem").filter({ hasText: "Harbor of Glass (2021)" }).getByRole("button", { name: "Match" }).click();
  await page.getByRole("status").filter({ hasText: "Matched 1 file to Harbor of Glass (2021)." }).waitFor();
  await page.getByRole("link", { name: "Open movie" }).waitFor();
  await shot("matched");
  await harbor.waitFor({ state: "detached" });
  await page.getByRole("link", { name: "Open movie" }).click();
  await page.getByRole("heading", { level: 1, name: "Harbor of Glass" }).waitFor();
  await page.getByText(/^2021/).first().waitFor();
});

test("Ignore files then Stop ignoring brings the file back", async () => {
  await page.goto(server.base + "/movies?view=unmatched");
  const other = group("Nothing Like It");
  await other.getByRole("button", { name: "Ignore folder" }).click();
  await page.getByText("1 ignored file is hidden and left out of the count.", { exact: false }).waitFor();
  await page.getByText("Every file is matched.").waitFor();
  await shot("ignored");
  await page.getByRole("button", { name: "Show ignored" }).click();
  const ignored = page.getByRole("article", { name: /^Ignored: / });
  await ignored.getByRole("button", { name: "Stop ignoring" }).click();
  await other.waitFor();
  await shot("back");
  const groups = (await get(`/api/libraries/${library.id}/unmatched`)).groups;
  assert.deepEqual(groups.map((g) => g.kind), ["show"]);
  assert.deepEqual(errors, []);
});
