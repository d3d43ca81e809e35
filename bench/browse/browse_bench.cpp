// The library grid's one query per request: every film (or series) of a
// library with the aggregates of its present files, on a generated
// catalogue of 50,000 films and 5,000 series with 150,000 episode files,
// against a plain SELECT of the same title rows without aggregates in the
// same run. The summary prints the ratio and the p99 of each grid query.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_browse.h"
#include "db/stmt.h"
#include "generated_db.h"
#include "timings.h"

namespace {

using namespace pellucine;

// Each film gets one file, and each show gets three seasons of ten episodes with one file each:
// 50,000 film files and 150,000 episode files in all.
constexpr int64_t kFilms = 50'000;
constexpr int64_t kShows = 5'000;
constexpr int64_t kEpisodesPerShow = 30;  // three seasons of ten

// Fills the schema in one transaction, using recursive CTEs that count from 1 to N; {0}, {1} and
// {2} are kFilms, kShows and kEpisodesPerShow. Show s owns seasons 3s-2 to 3s. Episode i sits in
// season (i-1)/10+1 of show (i-1)/30+1, so episode 31 is episode 1 of season 4, the first season
// of show 2. Episode files take ids kFilms + i, above the film files 1 to 50,000.
std::string CatalogueScript() {
  return fmt::format(R"(
BEGIN;
INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/bench/films'),
  (2, 'tv', 'Series', '/bench/series');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO movies (id, library_id, tmdb_id, title, year, release_date, overview, runtime_min, rating,
  poster_path, backdrop_path, content_rating)
SELECT i, 1, i, 'Film ' || i, 1950 + i % 70, printf('%04d-%02d-%02d', 1950 + i % 70, 1 + i % 12, 1 + i % 28),
  'The story of film ' || i, 90 + i % 60, (i % 100) / 10.0, '/p' || i || '.jpg', '/b' || i || '.jpg', 'PG-13'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO media_files (id, library_id, path, size, mtime, height, hdr, added_at, movie_id, match_status)
SELECT i, 1, '/bench/films/' || i || '.mkv', 4000000000 + i, '2024-01-01T00:00:00.000Z',
  CASE i % 3 WHEN 0 THEN 2160 WHEN 1 THEN 1080 ELSE NULL END, CASE WHEN i % 5 = 0 THEN 'hdr10' ELSE '' END,
  printf('2024-%02d-%02dT00:00:00.000Z', 1 + i % 12, 1 + i % 28), i, 'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1})
INSERT INTO shows (id, library_id, tmdb_id, title, year, overview, status, rating, poster_path, backdrop_path)
SELECT i, 2, i, 'Series ' || i, 1990 + i % 30, 'The story of series ' || i, 'Ended', (i % 100) / 10.0,
  '/sp' || i || '.jpg', '/sb' || i || '.jpg'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * 3)
INSERT INTO seasons (id, show_id, number, name, episode_count)
SELECT i, (i - 1) / 3 + 1, (i - 1) % 3 + 1, 'Season ' || ((i - 1) % 3 + 1), 10 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * {2})
INSERT INTO episodes (id, season_id, show_id, number, title, air_date)
SELECT i, (i - 1) / 10 + 1, (i - 1) / {2} + 1, (i - 1) % 10 + 1, 'Episode ' || i,
  printf('%04d-%02d-%02d', 1990 + i % 30, 1 + i % 12, 1 + i % 28)
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * {2})
INSERT INTO media_files (id, library_id, path, size, mtime, height, hdr, added_at, match_status)
SELECT {0} + i, 2, '/bench/series/' || i || '.mkv', 1500000000 + i, '2024-01-01T00:00:00.000Z',
  CASE i % 2 WHEN 0 THEN 1080 ELSE 720 END, '', printf('2024-%02d-%02dT00:00:00.000Z', 1 + i % 12, 1 + i % 28),
  'matched'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1} * {2})
INSERT INTO episode_files (episode_id, media_file_id) SELECT i, {0} + i FROM n;
COMMIT;
)",
                     kFilms, kShows, kEpisodesPerShow);
}

// The generated catalogue, built once per run.
struct Catalogue : bench::GeneratedDB {
  // The script goes to GeneratedDB, whose error and handle members Run reads.
  Catalogue() : GeneratedDB(CatalogueScript()) {}
};

// Built on the first Run call, before its timed loop, and shared by all four benchmarks, so
// generating the catalogue is never timed.
Catalogue& Shared() {
  static Catalogue c;
  return c;
}

// Per-iteration times of each benchmark, for the summary.
std::map<std::string, std::vector<double>>& Times() {
  // Samples accumulate under each name over every invocation of a benchmark's function, including
  // the framework's trial runs with fewer iterations, so the summary sees all of them.
  static std::map<std::string, std::vector<double>> t;
  return t;
}

template <class Fn>
void Run(benchmark::State& state, const char* name, Fn fn) {
  auto& c = Shared();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  core::Context ctx;
  auto& times = Times()[name];
  size_t rows = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = fn(*c.handle, ctx);
    // Recorded in milliseconds as a double, around fn alone. The sample is kept before the result
    // is checked, so a failing call still adds one.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    // The rows counter reports the size of the last result; the plain movie rows of library 1, one
    // per generated film, give 50,000.
    rows = r->size();
    benchmark::DoNotOptimize(*r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The plain title rows: the same columns of the titles, no join, no aggregate.
struct PlainRow {
  // Scan fills the fields by position, so their order must match the column lists of both plain
  // SELECTs.
  int64_t id = 0, library_id = 0, tmdb_id = 0;
  std::string title;
  std::optional<int64_t> year;
  std::optional<std::string> date;
  std::string overview;
  std::optional<std::string> poster, backdrop;
};

// library_id is the statement's single parameter; Many maps each returned row into a PlainRow with
// the lambda.
core::Result<std::vector<PlainRow>> PlainTitles(db::DBTX& h, const core::Context& ctx, std::string_view sql,
                                                int64_t library_id) {
  return db::Many<PlainRow>(h, ctx, sql, {library_id}, [](db::Row& r, PlainRow& out) {
    return r.Scan(out.id, out.library_id, out.tmdb_id, out.title, out.year, out.date, out.overview, out.poster,
                  out.backdrop);
  });
}

// Library 1 is the film library the script creates; library 2 is the series one.
void BM_ListMovieItems(benchmark::State& state) {
  Run(state, "ListMovieItems", [](db::DB& h, const core::Context& ctx) {
    return db::BrowseQueries(h).ListMovieItems(ctx, 1);
  });
}
// MinTime(2) runs each grid benchmark for at least two seconds, so the p99 rests on many calls.
BENCHMARK(BM_ListMovieItems)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_PlainMovieRows(benchmark::State& state) {
  Run(state, "PlainMovieRows", [](db::DB& h, const core::Context& ctx) {
    // release_date fills the date field here; last_air_date fills it in the show query.
    return PlainTitles(h, ctx,
                       "SELECT id, library_id, tmdb_id, title, year, release_date, overview, poster_path, "
                       "backdrop_path FROM movies WHERE library_id = ?",
                       1);
  });
}
BENCHMARK(BM_PlainMovieRows)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ListShowItems(benchmark::State& state) {
  Run(state, "ListShowItems", [](db::DB& h, const core::Context& ctx) {
    return db::BrowseQueries(h).ListShowItems(ctx, 2);
  });
}
BENCHMARK(BM_ListShowItems)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_PlainShowRows(benchmark::State& state) {
  Run(state, "PlainShowRows", [](db::DB& h, const core::Context& ctx) {
    return PlainTitles(h, ctx,
                       "SELECT id, library_id, tmdb_id, title, year, last_air_date, overview, poster_path, "
                       "backdrop_path FROM shows WHERE library_id = ?",
                       2);
  });
}
BENCHMARK(BM_PlainShowRows)->Unit(benchmark::kMillisecond)->MinTime(2);

// Returns 0 for an empty vector instead of dividing by zero.
double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Any argument the framework did not consume ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = Times();
  // Each grid query is paired with its plain baseline. A pair is skipped when either side has no
  // samples, as when a filter left it out.
  for (auto [grid, plain] : {std::pair{"ListMovieItems", "PlainMovieRows"}, {"ListShowItems", "PlainShowRows"}}) {
    if (t[grid].empty() || t[plain].empty()) continue;
    // Ratio and p99 come from the per-call samples in Times, not from the framework's reported
    // times; means of 30 and 10 ms, for example, print 3.00x.
    std::printf("%s: mean %.2f ms, p99 %.2f ms, %.2fx the plain title rows (%.2f ms)\n", grid, Mean(t[grid]),
                pellucine::bench::Percentile(t[grid], 99), Mean(t[grid]) / Mean(t[plain]), Mean(t[plain]));
  }
  return 0;
}
