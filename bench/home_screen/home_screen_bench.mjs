// Home as a person opens it, on a film library of 5,000 titles: from the
// page's start to the rows, Continue watching and the totals on screen, in
// headless Chromium, beside the bare GET /api/home on the same server in
// the same run. Prints the median of each and their ratio.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { addLibrary, seedTitles, signUpAdmin, startBrowser, startServer } from "../../web/e2e/harness.mjs";

const TITLES = Number(process.env.PELLUCINE_BENCH_TITLES || 5000);
const RUNS = Number(process.env.PELLUCINE_BENCH_RUNS || 15);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const server = await startServer();
const browser = await startBrowser();
const media = mkdtempSync(path.join(os.tmpdir(), "pellucine-bench-"));
try {
  mkdirSync(path.join(media, "Movies"));
  const page = await browser.context.newPage();
  await signUpAdmin(page, server.base);
  const lib = await addLibrary(page, server.base, { type: "movie", name: "Movies", folder: path.join(media, "Movies") });
  const films = [];
  for (let i = 0; i < TITLES; i++) {
    films.push({
      library: lib.id,
      title: `Film ${String(i).padStart(5, "0")}`,
      year: 1950 + (i % 75),
      releaseDate: `${1950 + (i % 75)}-06-01`,
      runtimeMin: 80 + (i % 60),
      genres: ["Drama", "Comedy", "Thriller"].slice(0, 1 + (i % 3)),
      posterPath: `/p${i}.jpg`,
      backdropPath: `/b${i}.jpg`,
      files: [{ path: `/bench/films/${i}.mkv`, addedAt: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString() }],
    });
  }
  const made = seedTitles(server.dataDir, { movies: films });
  // Three films in progress, so that Continue watching is drawn too.
  for (const m of made.movies.slice(0, 3)) {
    await page.request.put(`${server.base}/api/files/${m.fileIds[0]}/progress`, { data: { positionMs: 600000, durationMs: 6000000 } });
  }

  const api = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    const r = await page.request.get(server.base + "/api/home?arranged=true");
    await r.body();
    if (!r.ok()) throw new Error(`GET /api/home answered ${r.status()}`);
    api.push(performance.now() - t);
  }

  const screen = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    await page.goto(server.base + "/", { waitUntil: "commit" });
    await page.locator("section.continue article.continue-first").waitFor();
    await page.getByRole("region", { name: "Recently added" }).getByRole("listitem").first().waitFor();
    await page.getByText(`${TITLES.toLocaleString("en-US")} movies ·`, { exact: false }).waitFor();
    screen.push(performance.now() - t);
  }

  const a = median(api);
  const s = median(screen);
  console.log(`home_screen/${TITLES} titles: GET /api/home median ${a.toFixed(1)} ms, Home on screen median ${s.toFixed(1)} ms, ratio ${(s / a).toFixed(1)}`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(media, { recursive: true, force: true });
}
