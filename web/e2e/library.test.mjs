// End to end: the film and TV library screens over seeded titles: pages
// of 120, the letter index, remembered filters and the series status line.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { artifactsDir, librariesSetUp, seedTitles } from "./harness.mjs";

let set;
let server;
let page;
const errors = [];
const shot = (name) => page.screenshot({ path: path.join(artifactsDir(), `library-${name}.png`), fullPage: false });

// 120 titles from A to S, then ten from T: the letter T begins the second page.
const LETTERS = "ABCDEFGHIJKLMNOPQRS";
function films(library) {
  const out = [];
  for (let i = 0; i < 120; i++) {
    const letter = LETTERS[Math.floor((i * LETTERS.length) / 120)];
    out.push({ library, title: `${letter}ark ${String(i).padStart(3, "0")}`, year: 1960 + (i % 60), runtimeMin: 90, genres: [i % 2 ? "Drama" : "Comedy"] });
  }
  for (let i = 1; i <= 10; i++) out.push({ library, title: `Tark ${String(i).padStart(2, "0")}`, year: 2020, runtimeMin: 100, genres: ["Drama"] });
  return out.map((f, i) => ({ ...f, files: [`/seeded/films/${i}.mkv`] }));
}

const tomorrow = new Date(Date.now() + 86400000).toISOString().slice(0, 10);

before(async () => {
  set = await librariesSetUp(errors);
  ({ server, page } = set);
  const { movies, shows } = set;
  const episode = (n, file) => ({ number: n, title: `Episode ${n}`, airDate: "2024-01-0" + n, file });
  seedTitles(server.dataDir, {
    movies: films(movies.id),
    shows: [
      {
        library: shows.id,
        title: "Harbour Lights",
        status: "Returning Series",
        nextAirDate: tomorrow,
        seasons: [{ number: 1, episodes: [episode(1, "/seeded/shows/h1.mkv"), episode(2, "/seeded/shows/h2.mkv")] }],
      },
      { library: shows.id, title: "Old Town", status: "Ended", seasons: [{ number: 1, episodes: [episode(1, "/seeded/shows/o1.mkv")] }] },
    ],
  });
});

after(async () => set?.close());

const titles = page_ => page_.getByRole("list", { name: "Titles" }).getByRole("listitem");

test("a film library shows 120 titles, then the rest, and jumps to a letter's page", async () => {
  await page.goto(server.base + "/movies?view=all");
  await page.getByRole("heading", { name: "Films" }).waitFor();
  await page.getByText("130 movies · 130 you haven’t watched").waitFor();
  await page.getByText("120 of 130").waitFor();
  assert.equal(await titles(page).count(), 120);
  await shot("first-page");

  // The letter T lies on the page after the one loaded: it is loaded and its first title focused.
  await page.getByRole("button", { name: "Jump to T" }).click();
  await page.waitForFunction(() => document.activeElement?.textContent?.includes("Tark 01"));
  assert.equal(await titles(page).count(), 130);
  await shot("letter-t");

  await page.reload();
  await page.getByText("120 of 130").waitFor();
  await page.getByRole("button", { name: "Show more" }).click();
  await page.getByText("130 of 130").waitFor();
  assert.equal(await page.getByRole("button", { name: "Show more" }).count(), 0);
  await shot("show-more");
});

test("a filter and a sort survive a reload", async () => {
  await page.goto(server.base + "/movies?view=all");
  await page.getByText("120 of 130").waitFor();
  await page.getByLabel("Genre").selectOption("Comedy");
  // The grid keeps showing the last answer while the next loads: wait for the
  // sorted one and for the grid to show it.
  const sorted = page.waitForResponse(
    (r) => r.url().includes("/items?") && r.url().includes("sort=year") && r.url().includes("genre=Comedy"),
  );
  await page.getByLabel("Sort").selectOption("year");
  const firstBefore = (await (await sorted).json()).items[0].title;
  await page.getByText("60 of 60").waitFor();
  await page.waitForFunction(
    (title) => document.querySelector("[aria-label=Titles] li .card-title")?.textContent === title,
    firstBefore,
  );
  await page.reload();
  await page.getByText("60 of 60").waitFor();
  assert.equal(await page.getByLabel("Genre").inputValue(), "Comedy");
  assert.equal(await page.getByLabel("Sort").inputValue(), "year");
  assert.equal(await titles(page).first().locator(".card-title").textContent(), firstBefore);
  await page.getByRole("button", { name: "Clear filters" }).first().click();
  await page.getByText("120 of 130").waitFor();
  await shot("filtered");
});

test("a TV library shows its series with their status lines", async () => {
  await page.goto(server.base + "/tv");
  await page.getByRole("heading", { name: "Series" }).waitFor();
  await page.getByText("2 shows · 3 episodes · 1 still airing").waitFor();
  const harbour = titles(page).filter({ hasText: "Harbour Lights" });
  await harbour.getByText(/^Next episode /).waitFor();
  await titles(page).filter({ hasText: "Old Town" }).getByText("Ended", { exact: true }).waitFor();
  await shot("tv");
  assert.deepEqual(errors, []);
});
