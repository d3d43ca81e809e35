// End to end: the unmatched review on the film library screen and the film
// page's admin dialogs, through the fake TMDB: a name two films share is
// matched to the right one, files are ignored and brought back, a film is
// moved to another match, and an uploaded picture becomes its poster.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { artifactsDir, filmsSetUp, until } from "./harness.mjs";

let server;
let set;
let page;
let library;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `review-${name}.png`), fullPage: true });

// "Harbor of Glass" with a year of neither names two films on TMDB;
// "Lantern" is close to two others without being either.
const FILMS = [
  ["Harbor of Glass (1999)", "Harbor of Glass (1999).mkv"],
  ["Lantern", "Lantern.mkv"],
];

const get = async (p) => (await page.request.get(server.base + p)).json();

before(async () => {
  set = await filmsSetUp(FILMS, errors);
  ({ server, page, library } = set);
  await until("two groups needing a decision", async () => (await get(`/api/libraries/${library.id}/unmatched`)).groups.filter((g) => g.kind === "show").length === 2, server);
});

after(async () => set?.close());

const group = (name) => page.getByRole("article", { name: `Pick a movie: ${name}` });

test("the admin opens the review from the library's pill and matches a shared name to the right film", async () => {
  await page.goto(server.base + "/movies");
  await page.locator(".library-head a.pill").click();
  await page.waitForURL(/view=unmatched/);
  await page.getByText("2 files in 2 groups need a decision.", { exact: false }).waitFor();
  assert.equal(await page.getByText("Add a TMDB API key in Settings to look up and match files.").count(), 0);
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
  const other = group("Lantern");
  await other.getByRole("button", { name: "Ignore files" }).click();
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
});

let lanternId;
test("Fix match moves a film and the address shows its new id", async () => {
  await page.goto(server.base + "/movies?view=unmatched");
  await group("Lantern").getByRole("listitem").filter({ hasText: "The Lantern Keeper Returns (2022)" }).getByRole("button", { name: "Match" }).click();
  await page.getByRole("link", { name: "Open movie" }).click();
  await page.getByRole("heading", { level: 1, name: "The Lantern Keeper Returns" }).waitFor();
  const before = Number(new URL(page.url()).pathname.split("/").pop());
  await page.getByRole("button", { name: "More" }).click();
  await page.getByRole("menuitem", { name: "Fix match…" }).click();
  const dialog = page.getByRole("dialog", { name: /Fix match/ });
  await dialog.getByLabel("Title, ID or link").fill("Lantern Keeper");
  await dialog.getByLabel("The Lantern Keeper (2019)").check();
  await dialog.getByText("What changes").waitFor();
  await dialog.getByText("Every version moves.").waitFor();
  await shot("fix-match");
  await dialog.getByRole("button", { name: "Move files" }).click();
  await page.getByRole("heading", { level: 1, name: "The Lantern Keeper", exact: true }).waitFor();
  lanternId = Number(new URL(page.url()).pathname.split("/").pop());
  assert.ok(lanternId > 0 && lanternId !== before, `moved from ${before} to ${lanternId}`);
  await shot("moved");
});

test("an uploaded PNG becomes the poster on the film page and on Home; a file over 20 MB is refused unsent", async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "pellucine-poster-"));
  const png = path.join(dir, "poster.png");
  const wide = path.join(dir, "wide.png");
  for (const [file, size] of [[png, "200x300"], [wide, "600x300"]])
    execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", `color=c=red:s=${size}`, "-frames:v", "1", file]);
  const uploads = [];
  page.on("request", (r) => r.url().includes("/poster") && r.method() !== "GET" && uploads.push(r.url()));
  await page.goto(server.base + `/movies/${lanternId}`);
  const poster = page.getByRole("img", { name: "Poster of The Lantern Keeper" });
  const tmdbSrc = await poster.getAttribute("src");
  await page.getByRole("button", { name: "More" }).click();
  await page.getByRole("menuitem", { name: "Change poster…" }).click();
  const dialog = page.getByRole("dialog", { name: "Change poster" });
  await dialog.getByText("The poster now · from TMDB").waitFor();

  await dialog.getByLabel("Upload a picture").setInputFiles({ name: "huge.png", mimeType: "image/png", buffer: Buffer.alloc(20 * 1024 * 1024 + 1) });
  await dialog.getByText("That picture is too large (20 MB at most).").waitFor();
  await dialog.getByLabel("Upload a picture").setInputFiles({ name: "anim.gif", mimeType: "image/gif", buffer: Buffer.from("GIF89a") });
  await dialog.getByText("That file isn’t a picture we can use (JPEG, PNG or WebP).").waitFor();
  assert.ok(await dialog.getByRole("button", { name: "Save" }).isDisabled());
  assert.deepEqual(uploads, []);
  await shot("poster-refused");

  await dialog.getByLabel("Upload a picture").setInputFiles(wide);
  await dialog.getByText("This picture is wider than a poster. Its sides will be cut off.").waitFor();
  await dialog.getByLabel("Upload a picture").setInputFiles(png);
  await dialog.getByText("How the poster will look").waitFor();
  await dialog.getByText(/than a poster/).waitFor({ state: "detached" });
  await shot("poster-chosen");
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(uploads.length, 1);
  await page.waitForFunction((old) => document.querySelector('img[alt="Poster of The Lantern Keeper"]')?.getAttribute("src") !== old, tmdbSrc);
  const mine = await poster.getAttribute("src");
  await shot("poster-page");
  await page.goto(server.base + "/");
  await page.locator(`img[src="${mine}"]`).first().waitFor();
  await shot("poster-home");
  rmSync(dir, { recursive: true, force: true });
});

test("a member sees none of the admin entries", async () => {
  const made = await page.request.post(server.base + "/api/users", { data: { name: "Bo", password: "another horse" } });
  assert.equal(made.status(), 201, await made.text());
  const signedIn = await page.request.post(server.base + "/api/auth/login", { data: { name: "Bo", password: "another horse" } });
  assert.equal(signedIn.status(), 200, await signedIn.text());
  await page.goto(server.base + "/movies?view=unmatched");
  await page.getByRole("heading", { level: 1, name: "Movies" }).waitFor();
  assert.equal(await page.getByRole("region", { name: "Unmatched files" }).count(), 0);
  await page.goto(server.base + `/movies/${lanternId}`);
  await page.getByRole("heading", { level: 1, name: "The Lantern Keeper", exact: true }).waitFor();
  await page.getByRole("button", { name: "More" }).click();
  await page.getByRole("menuitem", { name: "File details" }).waitFor();
  assert.equal(await page.getByRole("menuitem", { name: /Fix match|Change poster/ }).count(), 0);
  await shot("member");
  assert.deepEqual(errors, []);
});
