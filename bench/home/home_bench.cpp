// GET /api/home as its handler runs it, with the fixed rows and arranged by
// a saved layout, over four generated libraries of 20,000 files each (two of
// films, two of series with 1,000 shows of two seasons of ten episodes),
// beside the sum of the bare queries the request is made of, run the same
// way in the same program. The summary prints the p99 of each and how much
// the request adds to its queries.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "api/follows.h"
#include "api/libraries.h"
#include "api/rows.h"
#include "api/watch.h"
#include "db/db.h"
#include "db/queries_settings.h"
#include "db/stored_time.h"
#include "generated_db.h"
#include "timings.h"

namespace {

using namespace pellucine;

// With 2 * 20,000 films, 1 + (i − 1) / 20,000 puts films 1..20,000 in library 1 and 20,001..40,000
// in library 2; the same split sends episode files to libraries 3 and 4.
constexpr int64_t kPerLibrary = 20'000;
// Must equal the script's fixed anchor of 2024-07-01T12:00:00Z, since added_at and air dates count
// back from it; Run's fake clock uses it, so the request's time windows fall on the generated
// rows.
const core::TimePoint kNow = db::ParseTime("2024-07-01T12:00:00.000Z");

// Worked counts: 40,000 / 20 = 2,000 shows, 1,000 per series library (3 + (i − 1) / 1,000); 4,000
// seasons, two per show; 40,000 episodes, ten per season and twenty per show. 129,600 minutes is
// 90 days and 730 days is two years. Only episodes get watch state: every tenth completed (4,000),
// every 97th otherwise started at 60,000 ms. User 1 also gets a saved rows.home layout with
// recentlyReleased hidden.
std::string CatalogueScript() {
  // Films 1..2n in libraries 1 and 2; episodes 1..2n of shows 1..2n/20 in
  // libraries 3 and 4, their files numbered after the films'. Files arrive
  // over the 90 days before now, episodes aired over the last two years.
  return fmt::format(R"(
BEGIN;
INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'x');
INSERT INTO libraries (id, type, name, path) VALUES
  (1, 'movie', 'Films A', '/bench/fa'), (2, 'movie', 'Films B', '/bench/fb'),
  (3, 'tv', 'Series A', '/bench/sa'), (4, 'tv', 'Series B', '/bench/sb');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0})
INSERT INTO movies (id, library_id, tmdb_id, title, year, release_date, overview, runtime_min, genres, poster_path)
SELECT i, 1 + (i - 1) / {0}, i, 'Film ' || i, 1950 + i % 75,
  printf('%04d-%02d-%02d', 1950 + i % 75, 1 + i % 12, 1 + i % 28), 'The story of film ' || i, 90 + i % 60,
  '["Drama"]', '/p' || i || '.jpg'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0})
INSERT INTO media_files (id, library_id, path, size, mtime, height, hdr, added_at, movie_id, match_status)
SELECT i, 1 + (i - 1) / {0}, '/bench/f/' || i || '.mkv', 4000000000 + i, '2024-01-01T00:00:00.000Z',
  CASE i % 3 WHEN 0 THEN 2160 ELSE 1080 END, '',
  strftime('%Y-%m-%dT%H:%M:%fZ', '2024-07-01T12:00:00Z', '-' || (i * 7 % 129600) || ' minutes'), i, 'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0} / 20)
INSERT INTO shows (id, library_id, tmdb_id, title, overview, genres, poster_path)
SELECT i, 3 + (i - 1) / ({0} / 20), 100000 + i, 'Show ' || i, 'The story of show ' || i, '["Drama"]',
  '/s' || i || '.jpg'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0} / 10)
INSERT INTO seasons (id, show_id, number, episode_count) SELECT i, 1 + (i - 1) / 2, 1 + (i - 1) % 2, 10 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0})
INSERT INTO episodes (id, season_id, show_id, number, title, air_date, runtime_min)
SELECT i, 1 + (i - 1) / 10, 1 + (i - 1) / 20, 1 + (i - 1) % 10, 'Episode ' || i,
  date('2024-07-01', '-' || (i * 13 % 730) || ' days'), 45
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0})
INSERT INTO media_files (id, library_id, path, size, mtime, height, hdr, added_at, match_status)
SELECT 2 * {0} + i, 3 + (i - 1) / {0}, '/bench/s/' || i || '.mkv', 1000000000 + i, '2024-01-01T00:00:00.000Z',
  1080, '', strftime('%Y-%m-%dT%H:%M:%fZ', '2024-07-01T12:00:00Z', '-' || (i * 11 % 129600) || ' minutes'),
  'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0})
INSERT INTO episode_files (episode_id, media_file_id) SELECT i, 2 * {0} + i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2 * {0})
INSERT INTO watch_state (user_id, item_type, item_id, position_ms, duration_ms, completed, updated_at)
SELECT 1, 'episode', i, CASE WHEN i % 10 = 0 THEN 0 ELSE 60000 END, 2700000, CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END,
  '2024-06-01T00:00:00.000Z'
FROM n WHERE i % 10 = 0 OR i % 97 = 0;
INSERT INTO user_preferences (user_id, key, value) VALUES
  (1, 'rows.home', '[{{"id":"recentlyAired"}},{{"id":"continue"}},{{"id":"recentlyReleased","hidden":true}}]');
COMMIT;
)",
                     kPerLibrary);
}

struct Catalogue : bench::GeneratedDB {
  Catalogue() : GeneratedDB(CatalogueScript()) {}
};

// Function-local static: built on first use and shared by all three benchmarks, so the request and
// its bare queries run on identical data. Building it falls in the first benchmark's setup,
// outside its timed loop.
Catalogue& Shared() {
  static Catalogue c;
  return c;
}

// Builds the request's dependencies once per benchmark: queries over the shared handle, a fake
// clock fixed at kNow and user ann with ID 1. Samples go to bench::Times under the name alone, as
// this file has a single size.
template <class Fn>
void Run(benchmark::State& state, const std::string& name, Fn fn) {
  auto& c = Shared();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  core::Context ctx;
  core::FakeClock clock(kNow);
  api::RowDeps deps{api::BrowseAreaQueries(*c.handle)};
  // deps keeps a pointer to the local clock, so deps must not be used after Run returns.
  deps.Clock = &clock;
  auth::User ann;
  ann.ID = 1;
  ann.Name = "ann";
  auto& times = bench::Times()[name];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto err = fn(ctx, deps, ann);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
  }
}

void BM_HomeFixed(benchmark::State& state) {
  Run(state, "fixed", [](const core::Context& ctx, api::RowDeps& deps, const auth::User& ann) -> std::string {
    // The third argument is false here and true in BM_HomeArranged; main reports the two as
    // "fixed" and "arranged".
    auto home = api::getHome(ctx, ann, false, false, deps);
    if (!home) return home.error().message();
    // Keeps the home result from being discarded as unused.
    benchmark::DoNotOptimize(home->recentlyAddedShows.data());
    return "";
  });
}
BENCHMARK(BM_HomeFixed)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_HomeArranged(benchmark::State& state) {
  Run(state, "arranged", [](const core::Context& ctx, api::RowDeps& deps, const auth::User& ann) -> std::string {
    auto home = api::getHome(ctx, ann, true, false, deps);
    if (!home) return home.error().message();
    benchmark::DoNotOptimize(home->rows.data());
    return "";
  });
}
BENCHMARK(BM_HomeArranged)->Unit(benchmark::kMillisecond)->MinTime(2);

// The statements the fixed request runs, with its arguments, and nothing else.
void BM_BareQueries(benchmark::State& state) {
  // step stores only the first failure and every later statement still runs, so each iteration
  // times the full set even after an error; a non-empty err then skips the benchmark in Run.
  Run(state, "queries", [](const core::Context& ctx, api::RowDeps& deps, const auth::User& ann) -> std::string {
    auto& q = deps.Queries;
    api::LibraryAreaQueries lq(q.db());
    api::WatchAreaQueries wq(q.db());
    const std::string since = db::FormatTime(kNow - api::kNewFor);
    // Fixed strings tied to kNow: today is its date, month 30 days back, fortnight 14 days back.
    // Changing kNow means changing these too.
    const std::string today = "2024-07-01", month = "2024-06-01", fortnight = "2024-06-17";
    auto check = [](const auto& r) { return r ? std::string() : r.error().message(); };
    std::string err;
    auto step = [&](const auto& r) {
      if (err.empty()) err = check(r);
    };
    step(q.ListWatchStatesByType(ctx, ann.ID, "movie"));
    step(q.ListShowWatchedCounts(ctx, ann.ID));
    step(q.ListShowsWithNewEpisodes(ctx, since, ann.ID));
    step(q.ListLibraries(ctx));
    step(wq.ListContinueWatchingItems(ctx, ann.ID, api::kRowLimit));
    step(lq.CountMediaFilesByStatus(ctx));
    for (int64_t lib : {1, 2}) {
      step(q.SumLibrarySize(ctx, lib));
      step(q.ListRecentlyAddedMovieItems(ctx, lib, api::kRowLimit));
      step(q.ListRecentlyReleasedMovieItems(ctx, lib, api::kRowLimit));
      step(q.ListFilesNeedingMatch(ctx, lib));
      step(q.CountMovieItems(ctx, lib));
    }
    for (int64_t lib : {3, 4}) {
      step(q.SumLibrarySize(ctx, lib));
      // The shows used next depend on this result: up to kRowLimit distinct show ids in the order
      // their files come back. If the query fails, shows stays empty and the two lookups below
      // still run with an empty list.
      auto files = q.ListRecentlyAddedEpisodeFiles(ctx, lib, api::kRecentEpisodeFiles);
      step(files);
      std::vector<int64_t> shows;
      if (files) {
        for (const auto& f : *files) {
          // A linear find is enough because the list never grows past kRowLimit.
          if (shows.size() < static_cast<size_t>(api::kRowLimit) &&
              std::find(shows.begin(), shows.end(), f.ShowID) == shows.end())
            shows.push_back(f.ShowID);
        }
      }
      step(q.ListShowItemsByIDs(ctx, lib, shows));
      step(q.CountEpisodesByShows(ctx, shows));
      step(q.ListRecentlyAiredEpisodes(ctx, lib, month, today, api::kRowLimit));
      step(q.ListFilesNeedingMatch(ctx, lib));
      step(q.CountShowItems(ctx, lib));
      step(q.ListNewEpisodeFiles(ctx, ann.ID, lib, fortnight, today, api::kRecentEpisodeFiles));
    }
    return err;
  });
}
// MinTime(2) asks for at least two seconds of samples, like the two home benchmarks it is compared
// with.
BENCHMARK(BM_BareQueries)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

// The queries' p99 is taken once and divides both home variants; a zero divisor prints 0.00,
// otherwise home 6.0 ms over queries 4.0 ms prints ratio 1.50.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = bench::Times();
  double queries = bench::Percentile(t["queries"], 99);
  for (const char* name : {"fixed", "arranged"}) {
    double home = bench::Percentile(t[name], 99);
    std::printf("home %-8s p99 %.1f ms, its bare queries p99 %.1f ms, ratio %.2f\n", name, home, queries,
                queries > 0 ? home / queries : 0.0);
  }
  return 0;
}
