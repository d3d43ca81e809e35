// End to end: Home after a scan and a match through the fake TMDB, with a
// film in progress, its removal from Continue watching, Undo, and a
// removal that lasts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { TWO_FILMS, artifactsDir, filmsSetUp } from "./harness.mjs";

let server;
let set;
let page;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `home-${name}.png`) });

const items = () => set.items();

before(async () => {
  set = await filmsSetUp(TWO_FILMS, errors);
  ({ server, page } = set);
  // The scan hands its files to the matcher; wait until both are films.
  const deadline = Date.now() + 60000;
  while ((await items()).filter((i) => i.kind === "movie").length < 2) {
    if (Date.now() > deadline) throw new Error("the films were not matched:\n" + server.log());
    await new Promise((r) => setTimeout(r, 200));
  }
});

after(async () => set?.close());

const recentlyAdded = () => page.getByRole("region", { name: "Recently added" });
const continueWatching = () => page.locator("section.continue");

test("Home lists the matched films under Recently added", async () => {
  await page.goto(server.base + "/");
  await recentlyAdded().getByText("The Lantern Keeper", { exact: true }).waitFor();
  await recentlyAdded().getByText("Harbor of Glass", { exact: true }).waitFor();
  assert.equal(await continueWatching().count(), 0);
  await shot("recently-added");
});

test("a film half seen leads Continue watching; removing it can be undone, and a kept removal lasts", async () => {
  const film = (await items()).find((i) => i.title === "The Lantern Keeper");
  const file = (await (await page.request.get(`${server.base}/api/movies/${film.id}`)).json()).files[0];
  const put = await page.request.put(`${server.base}/api/files/${file.id}/progress`, { data: { positionMs: 3000000, durationMs: 6000000 } });
  assert.equal(put.status(), 200, await put.text());

  await page.reload();
  const first = continueWatching().locator("article.continue-first");
  await first.getByRole("heading", { name: "The Lantern Keeper" }).waitFor();
  await first.getByText(/^50% watched · 50 min left · ends /).waitFor();
  await shot("continue");

  const remove = page.getByRole("button", { name: "Remove The Lantern Keeper from Continue watching" });
  await remove.click();
  await page.getByText("The Lantern Keeper is off Continue watching. Your place is kept.").waitFor();
  await continueWatching().waitFor({ state: "detached" });
  await shot("removed");
  await page.getByRole("button", { name: "Undo" }).click();
  await first.getByRole("heading", { name: "The Lantern Keeper" }).waitFor();
  await shot("undone");

  await remove.click();
  await page.getByText("The Lantern Keeper is off Continue watching. Your place is kept.").waitFor();
  await page.reload();
  await recentlyAdded().waitFor();
  assert.equal(await continueWatching().count(), 0);
  await shot("kept");
  assert.deepEqual(errors, []);
});
