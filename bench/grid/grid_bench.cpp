// The library grid request as its handler runs it (the person's marks, every
// card of the library with its marks, two filters, the title sort, one page)
// on generated film libraries of 10,000 and 50,000 cards, beside the bare
// ListMovieItems query on the same library in the same run. The summary
// prints the p99 of each and how much the request adds to the query.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/browse.h"
#include "db/db.h"
#include "generated_db.h"
#include "timings.h"

namespace {

using namespace pellucine;

// Builds one transaction on top of the migrated schema: user 1, movie library 1, n films with ids
// 1..n, each with one matched file whose id equals the film's, 50 unmatched files with ids
// n+1..n+50, and watch_state rows for user 1. About a third of the files have height 2160 (i % 3
// == 0). At n = 10,000, every tenth film is completed (1,000 rows) and every seventh that is not a
// tenth is started at 60,000 ms (1,428 − 142 = 1,286 rows).
std::string CatalogueScript(int64_t n) {
  // {0} is n throughout; the doubled braces in the parsed JSON escape fmt, so the stored text
  // keeps single braces.
  return fmt::format(R"(
BEGIN;
INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'x');
INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/bench/films');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO movies (id, library_id, tmdb_id, title, year, release_date, overview, runtime_min, genres, rating,
  poster_path, backdrop_path, content_rating)
SELECT i, 1, i, CASE i % 4 WHEN 0 THEN 'The Film ' ELSE 'Film ' END || i, 1950 + i % 70,
  printf('%04d-%02d-%02d', 1950 + i % 70, 1 + i % 12, 1 + i % 28), 'The story of film ' || i, 90 + i % 60,
  CASE i % 3 WHEN 0 THEN '["Drama","Crime"]' WHEN 1 THEN '["Comedy"]' ELSE '["Drama","Science Fiction"]' END,
  (i % 100) / 10.0, '/p' || i || '.jpg', '/b' || i || '.jpg', CASE i % 5 WHEN 0 THEN NULL ELSE 'PG-13' END
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO media_files (id, library_id, path, size, mtime, height, hdr, added_at, movie_id, match_status)
SELECT i, 1, '/bench/films/' || i || '.mkv', 4000000000 + i, '2024-01-01T00:00:00.000Z',
  CASE i % 3 WHEN 0 THEN 2160 WHEN 1 THEN 1080 ELSE NULL END, CASE WHEN i % 5 = 0 THEN 'hdr10' ELSE '' END,
  printf('2024-%02d-%02dT00:00:00.000Z', 1 + i % 12, 1 + i % 28), i, 'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
INSERT INTO media_files (id, library_id, path, size, mtime, added_at, parsed, match_status)
SELECT {0} + i, 1, '/bench/films/Unknown ' || i || ' (2001)/x.mkv', 1000, '2024-01-01T00:00:00.000Z',
  '2024-01-01T00:00:00.000Z', '{{"kind":"movie","title":"Unknown ' || i || '","year":2001}}', 'unmatched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO watch_state (user_id, item_type, item_id, position_ms, duration_ms, completed, updated_at)
SELECT 1, 'movie', i, CASE WHEN i % 10 = 0 THEN 0 ELSE 60000 END, 7200000, CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END,
  '2024-06-01T00:00:00.000Z'
FROM n WHERE i % 10 = 0 OR i % 7 = 0;
COMMIT;
)",
                     n);
}

// One generated library of n films, each with a present file, a person who
// watched every tenth and started every seventh, and 50 files to match.
struct Catalogue : bench::GeneratedDB {
  // A failure to open, migrate or fill lands in the inherited error string, which Run checks
  // before timing anything.
  explicit Catalogue(int64_t n) : GeneratedDB(CatalogueScript(n)) {}
};

// Keeps one database per size for the whole process, so the grid and ListMovieItems runs at the
// same n read the same file and the script runs once per size. Entries are never removed.
Catalogue& Shared(int64_t n) {
  static std::map<int64_t, std::unique_ptr<Catalogue>> made;
  auto& c = made[n];
  if (!c) c = std::make_unique<Catalogue>(n);
  return *c;
}

// Per-iteration times in milliseconds, by benchmark and size.
std::map<std::pair<std::string, int64_t>, std::vector<double>>& Times() {
  // Function-local static so Run can fill it during the benchmarks and main can read it after they
  // finish; keyed by benchmark name and size.
  static std::map<std::pair<std::string, int64_t>, std::vector<double>> t;
  return t;
}

// Times each call of fn with steady_clock, apart from the library's own timing, so main can take a
// p99 from every iteration. fn returns an empty string on success and a message on failure, which
// skips the benchmark.
template <class Fn>
void Run(benchmark::State& state, const char* name, Fn fn) {
  const int64_t n = state.range(0);
  auto& c = Shared(n);
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  core::Context ctx;
  // Built once outside the loop, so constructing the queries object is not part of any sample.
  api::BrowseAreaQueries q(*c.handle);
  auto& times = Times()[{name, n}];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto err = fn(ctx, q);
    // The time is stored before err is checked, so even a failing iteration's time stays in the
    // sample.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
  }
}

// Each iteration takes a fresh now, loads library 1 and user 1's watch marks, then asks itemList
// for library 1 with the "4k" and "unwatched" filters.
void BM_GridRequest(benchmark::State& state) {
  Run(state, "grid", [](const core::Context& ctx, api::BrowseAreaQueries& q) -> std::string {
    const auto now = std::chrono::system_clock::now();
    auto lib = q.GetLibrary(ctx, 1);
    if (!lib) return lib.error().message();
    auto marks = api::loadWatchMarks(ctx, q, int64_t{1}, now);
    if (!marks) return marks.error().message();
    api::ItemsInput in;
    in.id = 1;
    in.filters = {"4k", "unwatched"};
    auto page = api::itemList(ctx, q, *lib, in, *marks, int64_t{1}, now);
    if (!page) return page.error().message();
    // Keeps the built page from being discarded as unused.
    benchmark::DoNotOptimize(page->items.data());
    return "";
  });
}
// Each Arg becomes state.range(0), which Run reads as the catalogue size; MinTime(2) asks for at
// least two seconds per size.
BENCHMARK(BM_GridRequest)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->MinTime(2);

// The bare query on the same library, the divisor of the ratio main prints.
void BM_ListMovieItems(benchmark::State& state) {
  Run(state, "ListMovieItems", [](const core::Context& ctx, api::BrowseAreaQueries& q) -> std::string {
    auto rows = q.ListMovieItems(ctx, 1);
    if (!rows) return rows.error().message();
    benchmark::DoNotOptimize(rows->data());
    return "";
  });
}
BENCHMARK(BM_ListMovieItems)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = Times();
  // These sizes must match the Arg values above for the lookups to find samples. A zero query p99
  // prints ratio 0.00 instead of dividing; otherwise, e.g., grid 12.0 ms over query 8.0 ms prints
  // 1.50.
  for (int64_t n : {10'000, 50'000}) {
    double grid = pellucine::bench::Percentile(t[{"grid", n}], 99);
    double query = pellucine::bench::Percentile(t[{"ListMovieItems", n}], 99);
    std::printf("%6lld cards: grid request p99 %.1f ms, ListMovieItems p99 %.1f ms, ratio %.2f (aim: p99 < 20 ms "
                "at 50,000)\n",
                static_cast<long long>(n), grid, query, query > 0 ? grid / query : 0.0);
  }
  return 0;
}
