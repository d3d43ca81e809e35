// End to end: the header's search box over seeded titles (suggestions in
// rank order, the keyboard, "/") and the search page with its chips.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { artifactsDir, librariesSetUp, seedTitles } from "./harness.mjs";

let set;
let server;
let page;
let seeded;
const errors = [];
const searches = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `search-${name}.png`), fullPage: true });

before(async () => {
  set = await librariesSetUp(errors);
  ({ server, page } = set);
  const { movies, shows } = set;
  page.on("request", (r) => {
    const u = new URL(r.url());
    if (u.pathname === "/api/search") searches.push(u.searchParams.get("q"));
  });
  const film = (title, i) => ({ library: movies.id, title, year: 2000 + i, runtimeMin: 100, genres: ["Drama"], files: [`/seeded/films/${i}.mkv`] });
  seeded = seedTitles(server.dataDir, {
    movies: [film("Water Tower", 1), film("Tenet", 2), film("Late Tea", 3), film("Zorro", 4)],
    shows: [
      {
        library: shows.id,
        title: "Ted Lasso",
        status: "Ended",
        seasons: [{ number: 1, episodes: [{ number: 1, title: "Pilot", airDate: "2020-08-14", file: "/seeded/shows/t1.mkv" }] }],
      },
    ],
  });
});

after(async () => set?.close());

const box = () => page.getByRole("combobox", { name: "Search" });
const options = () => page.getByRole("listbox", { name: "Suggestions" }).getByRole("option");

test("the header's box suggests titles in rank order and opens the search page", async () => {
  await page.goto(server.base + "/");
  await box().waitFor();
  // "/" outside a field goes to the box.
  await page.keyboard.press("/");
  assert.equal(await box().evaluate((el) => el === document.activeElement), true);
  assert.equal(await box().inputValue(), "");

  // One character asks nothing and opens nothing.
  await page.keyboard.type("t");
  await page.waitForTimeout(600);
  assert.equal(await page.getByRole("listbox", { name: "Suggestions" }).count(), 0);
  assert.deepEqual(searches, []);

  await page.keyboard.type("e");
  await options().filter({ hasText: "Search for “te”" }).waitFor();
  await options().filter({ hasText: "Water Tower" }).waitFor();
  const titles = await options().locator(".card-title").allInnerTexts();
  assert.deepEqual(titles.slice(0, 4), ["Ted Lasso", "Tenet", "Late Tea", "Water Tower"]);
  assert.equal(titles.at(-1), "Search for “te”");
  assert.ok(!titles.includes("Zorro"));
  assert.deepEqual(searches, ["te"]);
  await shot("suggestions");

  // The arrows walk the options and wrap through nothing selected.
  await page.keyboard.press("ArrowUp");
  assert.equal(await options().last().getAttribute("aria-selected"), "true");
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.locator('[role="option"][aria-selected="true"]').count(), 0);
  await page.keyboard.press("ArrowDown");
  assert.equal(await options().first().getAttribute("aria-selected"), "true");
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("listbox", { name: "Suggestions" }).count(), 0);

  // Enter with nothing selected opens the search page.
  await page.keyboard.press("ArrowDown");
  await options().first().waitFor();
  await page.keyboard.press("Enter");
  await page.waitForURL((u) => u.pathname === "/search" && u.searchParams.get("q") === "te");
  await page.getByRole("heading", { level: 1, name: "Results for “te”" }).waitFor();
  const chips = page.getByRole("group", { name: "Narrow the results" });
  assert.deepEqual(
    (await chips.getByRole("button").allInnerTexts()).map((t) => t.replace(/\s+/g, " ")),
    ["All 4", "Movies 3", "Shows 1"],
  );
  await page.getByRole("heading", { name: "Best match" }).waitFor();
  await page.getByRole("heading", { name: "Movies" }).waitFor();
  await shot("page");

  // A chip narrows the sections to its kind.
  await chips.getByRole("button", { name: /^Movies/ }).click();
  await page.getByRole("heading", { name: "Best match" }).waitFor({ state: "detached" });
  await page.getByRole("heading", { name: "Movies" }).waitFor();
  assert.equal(await page.getByText("Ted Lasso").count(), 0);
  assert.equal(await page.getByText("Tenet").count(), 1);
  await shot("movies-chip");
});

test("an option chosen by the keyboard opens its title; a slash in the box is typed", async () => {
  await page.goto(server.base + "/search");
  await page.getByText("Type in the box at the top to search the titles of movies, shows and episodes.").waitFor();
  await box().fill("");
  await box().pressSequentially("ted");
  await options().filter({ hasText: "Ted Lasso" }).waitFor();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  await page.waitForURL((u) => u.pathname === `/shows/${seeded.shows[0].id}`);

  await box().fill("");
  await box().pressSequentially("ac/dc");
  assert.equal(await box().inputValue(), "ac/dc");
  await box().press("Escape");
});

test("a search that finds nothing says so and offers the libraries", async () => {
  await page.goto(server.base + "/search?q=qqq");
  await page.getByRole("heading", { name: "Nothing in your library matches “qqq”" }).waitFor();
  await page.getByText("Check the spelling, or try fewer words. Search looks at the titles of movies, shows and episodes.").waitFor();
  await page.getByRole("link", { name: "Browse movies" }).waitFor();
  await page.getByRole("link", { name: "Browse TV shows" }).waitFor();
  await shot("nothing");
  assert.deepEqual(errors, []);
});
