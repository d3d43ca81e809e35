// End to end: the Watchlist button on Home's film cards. A first press
// makes "Watchlist" and its row on Home; a removal waits for its notice to
// end (Undo sends nothing); with a second watchlist the button opens the
// picker, whose ticks save to the watchlist chosen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { TWO_FILMS, artifactsDir, filmsSetUp, until } from "./harness.mjs";

let server;
let set;
let page;
const errors = [];
// The watchlist changes the page sent, as "METHOD path".
const sent = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `watchlists-${name}.png`) });

const items = () => set.items();

async function film(title) {
  const f = (await items()).find((i) => i.title === title);
  assert.ok(f?.tmdbId, `${title} has a TMDB id`);
  return f;
}

// The person's watchlists, with `contains` for one film.
async function watchlistsHolding(f) {
  const r = await page.request.get(`${server.base}/api/me/watchlists?mediaType=movie&tmdbId=${f.tmdbId}`);
  assert.equal(r.status(), 200, await r.text());
  return (await r.json()).items;
}

before(async () => {
  set = await filmsSetUp(TWO_FILMS, errors);
  ({ server, page } = set);
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (r.method() !== "GET" && u.pathname.startsWith("/api/me/watchlist")) sent.push(`${r.method()} ${u.pathname}`);
  });
  await until("both films matched", async () => (await items()).filter((i) => i.kind === "movie" && i.tmdbId).length === 2, server);
});

after(async () => set?.close());

const recentlyAdded = () => page.getByRole("region", { name: "Recently added" });
const card = (title) => recentlyAdded().locator(".poster-card", { hasText: title });

test("a person without a watchlist presses Watchlist on a film card and a Watchlist row appears on Home", async () => {
  await page.goto(server.base + "/");
  await card("The Lantern Keeper").waitFor();
  assert.equal(await page.getByRole("region", { name: "Watchlist" }).count(), 0);
  await shot("before");

  await card("The Lantern Keeper").getByRole("button", { name: "Add to Watchlist" }).click();
  await page.getByText("Saved to Watchlist", { exact: true }).waitFor();
  await card("The Lantern Keeper").getByRole("button", { name: "Remove from Watchlist" }).waitFor();
  const row = page.getByRole("region", { name: "Watchlist" });
  await row.getByText("The Lantern Keeper", { exact: true }).waitFor();
  await shot("saved");

  const lists = await watchlistsHolding(await film("The Lantern Keeper"));
  assert.deepEqual(
    lists.map((w) => [w.name, w.contains]),
    [["Watchlist", true]],
  );
  assert.deepEqual(sent, ["PUT /api/me/watchlist/titles/movie/" + (await film("The Lantern Keeper")).tmdbId]);
});

test("a removal undone within 5 s sends nothing; one left alone sends DELETE when its notice ends", async () => {
  const f = await film("The Lantern Keeper");
  sent.length = 0;
  await card("The Lantern Keeper").getByRole("button", { name: "Remove from Watchlist" }).click();
  await page.getByText("Removed from Watchlist", { exact: true }).waitFor();
  await card("The Lantern Keeper").getByRole("button", { name: "Add to Watchlist" }).waitFor();
  await shot("removing");
  await page.getByRole("button", { name: "Undo" }).click();
  await card("The Lantern Keeper").getByRole("button", { name: "Remove from Watchlist" }).waitFor();
  // Past the time the notice would have lasted.
  await page.waitForTimeout(6000);
  assert.deepEqual(sent, []);
  assert.equal((await watchlistsHolding(f))[0].contains, true);
  await shot("undone");

  await card("The Lantern Keeper").getByRole("button", { name: "Remove from Watchlist" }).click();
  const notice = page.getByText("Removed from Watchlist", { exact: true });
  await notice.waitFor();
  assert.deepEqual(sent, [], "nothing is sent while the notice shows");
  await notice.waitFor({ state: "detached", timeout: 8000 });
  await until("the removal was sent", () => sent.length === 1, server, 5000);
  assert.deepEqual(sent, [`DELETE /api/me/watchlist/titles/movie/${f.tmdbId}`]);
  await until("the title left the watchlist", async () => !(await watchlistsHolding(f))[0].contains, server, 5000);
  await page.getByRole("region", { name: "Watchlist" }).waitFor({ state: "detached" });
  await shot("removed");
});

test("with a second watchlist the button opens the picker, and ticking saves to the one chosen", async () => {
  const made = await page.request.post(server.base + "/api/me/watchlists", { data: { name: "Weekend" } });
  assert.equal(made.status(), 201, await made.text());
  const weekend = await made.json();
  const f = await film("Harbor of Glass");
  await page.reload();
  sent.length = 0;

  await card("Harbor of Glass").getByRole("button", { name: "Save to watchlist…" }).click();
  const picker = page.getByRole("dialog", { name: "Save to watchlist" });
  await picker.getByRole("checkbox", { name: /Weekend/ }).waitFor();
  await shot("picker");

  // A name like one kept already is refused before anything is sent.
  await picker.getByRole("button", { name: "New watchlist…" }).click();
  await picker.getByLabel("Name").fill("  watchlist ");
  await picker.getByRole("button", { name: "Create" }).click();
  await picker.getByText("You already have a watchlist called Watchlist.").waitFor();
  await picker.getByRole("button", { name: "Cancel" }).click();

  await picker.getByRole("checkbox", { name: /Weekend/ }).check();
  await until("the title was saved to Weekend", async () => (await watchlistsHolding(f)).find((w) => w.id === weekend.id)?.contains, server, 5000);
  assert.deepEqual(sent, [`PUT /api/me/watchlists/${weekend.id}/titles/movie/${f.tmdbId}`]);
  assert.equal((await watchlistsHolding(f)).find((w) => w.name === "Watchlist").contains, false);
  await picker.getByText("1 title", { exact: true }).waitFor();
  await shot("ticked");
  await picker.getByRole("button", { name: "Done" }).click();
  await card("Harbor of Glass").getByRole("button", { name: "Save to watchlist…", pressed: true }).waitFor();
  await page.getByRole("region", { name: "Weekend" }).getByText("Harbor of Glass", { exact: true }).waitFor();
  await shot("weekend-row");
  assert.deepEqual(errors, []);
});

test("My lists opens a watchlist's page, whose titles can be removed with the same delayed removal", async () => {
  sent.length = 0;
  await page.goto(server.base + "/watchlists");
  await page.getByRole("heading", { name: "Watchlists" }).waitFor();
  await page.getByRole("link", { name: /Weekend/ }).click();
  await page.getByRole("heading", { name: "Weekend" }).waitFor();
  await page.getByText("Watchlist · 1 title · 1 in your library").waitFor();
  await page.getByText("Harbor of Glass", { exact: true }).waitFor();
  await shot("page");

  const remove = page.getByRole("button", { name: "Remove Harbor of Glass from Weekend" });
  await remove.click();
  await page.getByText("Removed from Weekend", { exact: true }).waitFor();
  await page.getByText("Harbor of Glass", { exact: true }).waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Undo" }).click();
  await page.getByText("Harbor of Glass", { exact: true }).waitFor();
  assert.deepEqual(sent, []);

  await page.getByRole("button", { name: "Movies", exact: true }).click();
  await page.getByText("Harbor of Glass", { exact: true }).waitFor();
  await page.getByRole("button", { name: "TV shows", exact: true }).click();
  await page.getByText("No TV shows on this watchlist.").waitFor();
  await shot("page-tv");
  // The choice is kept in the address, so a reload keeps it.
  await page.reload();
  await page.getByText("No TV shows on this watchlist.").waitFor();
  assert.equal(new URL(page.url()).searchParams.get("type"), "tv");
  assert.deepEqual(errors, []);
});
