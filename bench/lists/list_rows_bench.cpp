// The list rows of one screen: 20 lists of 50 entries over a catalogue of
// 50,000 titles (entry counts, the film and show matches, then the matched
// titles' cards), through the query layer, against the same five statements
// run on a bare SQLite connection in the same run. Reports the screen's p99
// and the ratio of the two.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_lists.h"
#include "db/testdb.h"
#include "db/testing_recorder.h"
#include "support/temp_dir.h"
#include "timings.h"

namespace {

using namespace pellucine;
using Clock = std::chrono::steady_clock;

constexpr int kLists = 20;
constexpr int kEntries = 50;

// 30,000 films in the first library, 5,000 of them also in the second, and
// 15,000 series of one season of four episodes with a file each: 50,000
// titles. Every tenth film has a second, HDR file; every twentieth film's
// files are missing. Lists pick films and series across the whole range,
// some not in the library and some without a TMDB id.
constexpr const char* kCatalogue = R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
INSERT INTO movies (id, library_id, tmdb_id, imdb_id, title, year, genres)
SELECT i, 1, i, 'tt' || (1000000 + i), 'Film ' || i, 1950 + i % 70, '[18]' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
INSERT INTO movies (id, library_id, tmdb_id, title, genres) SELECT 30000 + i, 2, i * 6, 'Film', '[]' FROM n;
INSERT INTO media_files (library_id, path, size, mtime, height, hdr, added_at, movie_id, status)
SELECT library_id, '/m/' || id || '.mkv', 4000000000 + id, 'x', 1080, '', '2024-01-01T00:00:00.000Z', id,
  CASE WHEN id % 20 = 0 THEN 'missing' ELSE 'present' END FROM movies;
INSERT INTO media_files (library_id, path, size, mtime, height, hdr, added_at, movie_id)
SELECT library_id, '/m/' || id || '.2160p.mkv', 20000000000, 'x', 2160, 'hdr10', '2024-02-01T00:00:00.000Z', id
FROM movies WHERE id % 10 = 0;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15000)
INSERT INTO shows (id, library_id, tmdb_id, title, genres) SELECT i, 3, 100000 + i, 'Series ' || i, '[]' FROM n;
INSERT INTO seasons (id, show_id, number) SELECT id, id, 1 FROM shows;
WITH RECURSIVE e(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM e WHERE k < 4)
INSERT INTO episodes (id, season_id, show_id, number) SELECT s.id * 4 + k, s.id, s.id, k FROM shows AS s, e;
INSERT INTO media_files (id, library_id, path, size, mtime, height, added_at)
SELECT 1000000 + id, 3, '/tv/' || id || '.mkv', 1500000000, 'x', 720, '2024-03-01T00:00:00.000Z' FROM episodes;
INSERT INTO episode_files (episode_id, media_file_id) SELECT id, 1000000 + id FROM episodes;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO media_lists (id, screen, name, source_kind, media_type) SELECT i, 'home', 'List ' || i, 'tmdb', 'all' FROM n;
WITH RECURSIVE r(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM r WHERE k < 50)
INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title)
SELECT l.id, r.k, CASE WHEN r.k % 3 = 0 THEN 'tv' ELSE 'movie' END,
  CASE WHEN r.k = 50 THEN NULL
       WHEN r.k % 3 = 0 THEN 100000 + (l.id * 7919 + r.k * 104729) % 16000
       ELSE (l.id * 7919 + r.k * 104729) % 32000 + 1 END,
  'Title'
FROM media_lists AS l, r;
)";

struct Catalogue {
  testsupport::TempDir dir;
  std::unique_ptr<db::DB> handle;
  std::vector<int64_t> lists;
  std::string error;

  Catalogue() {
    core::Context ctx;
    auto opened = db::testing::OpenMigrated((dir / "pellucine.db").string());
    if (!opened) {
      error = opened.error().message();
      return;
    }
    handle = std::move(*opened);
    auto fail = [&](const core::Status& st) {
      if (!st) error = st.error().message();
      return !st;
    };
    db::LibraryQueries libs(*handle);
    for (auto [type, path] : {std::pair{"movie", "/m"}, {"movie", "/m2"}, {"tv", "/tv"}}) {
      if (auto lib = libs.CreateLibrary(ctx, type, path, path); !lib) {
        error = lib.error().message();
        return;
      }
    }
    auto tx = handle->Begin(ctx);
    if (!tx) {
      error = tx.error().message();
      return;
    }
    if (fail((*tx)->ExecScript(ctx, kCatalogue)) || fail((*tx)->Commit())) return;
    for (int i = 1; i <= kLists; ++i) lists.push_back(i);
  }
};

Catalogue& TheCatalogue() {
  static Catalogue c;
  return c;
}

// The list rows of one screen through the query layer; the rows read.
core::Result<size_t> Screen(db::MediaListQueries& q, const core::Context& ctx, const std::vector<int64_t>& lists) {
  auto counts = TRY(q.CountMediaListEntries(ctx, lists));
  auto films = TRY(q.ListMediaListMovieRanks(ctx, lists));
  auto shows = TRY(q.ListMediaListShowRanks(ctx, lists));
  std::set<int64_t> film_ids, show_ids;
  for (const auto& r : films) film_ids.insert(r.ID);
  for (const auto& r : shows) show_ids.insert(r.ID);
  auto film_cards = TRY(q.ListMovieCardsByIDs(ctx, {film_ids.begin(), film_ids.end()}));
  auto show_cards = TRY(q.ListShowCardsByIDs(ctx, {show_ids.begin(), show_ids.end()}));
  return counts.size() + films.size() + shows.size() + film_cards.size() + show_cards.size();
}

// One statement as the layer sent it, with its integer arguments.
struct Plain {
  std::string sql;
  std::vector<int64_t> args;
};

// Runs the statement on the bare connection, reading every column of every row.
size_t RunPlain(sqlite3* db, const Plain& p) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, p.sql.c_str(), static_cast<int>(p.sql.size()), &st, nullptr);
  for (size_t i = 0; i < p.args.size(); ++i) sqlite3_bind_int64(st, static_cast<int>(i) + 1, p.args[i]);
  size_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
      }
    }
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

void BM_ListRowsOfAScreen(benchmark::State& state) {
  Catalogue& c = TheCatalogue();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  core::Context ctx;
  db::MediaListQueries q(*c.handle);

  // The five statements as the layer sends them, recorded once.
  std::vector<Plain> plain;
  {
    auto rec = db::testing::Recorder::Open(c.handle->path());
    if (!rec) {
      state.SkipWithError(rec.error().message().c_str());
      return;
    }
    db::MediaListQueries rq(**rec);
    auto note = [&](std::vector<int64_t> args) { plain.push_back({(*rec)->last(), std::move(args)}); };
    (void)rq.CountMediaListEntries(ctx, c.lists);
    note(c.lists);
    auto films = rq.ListMediaListMovieRanks(ctx, c.lists);
    note(c.lists);
    auto shows = rq.ListMediaListShowRanks(ctx, c.lists);
    note(c.lists);
    if (!films || !shows) {
      state.SkipWithError("ranks");
      return;
    }
    std::set<int64_t> film_ids, show_ids;
    for (const auto& r : *films) film_ids.insert(r.ID);
    for (const auto& r : *shows) show_ids.insert(r.ID);
    (void)rq.ListMovieCardsByIDs(ctx, {film_ids.begin(), film_ids.end()});
    note({film_ids.begin(), film_ids.end()});
    (void)rq.ListShowCardsByIDs(ctx, {show_ids.begin(), show_ids.end()});
    note({show_ids.begin(), show_ids.end()});
  }
  sqlite3* bare = nullptr;
  if (sqlite3_open_v2(c.handle->path().c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("open a bare connection");
    return;
  }

  std::vector<double> screens_ms;
  double layer_s = 0, plain_s = 0;
  size_t rows = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto got = Screen(q, ctx, c.lists);
    auto took = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!got) {
      state.SkipWithError(got.error().message().c_str());
      break;
    }
    rows = *got;
    layer_s += took;
    screens_ms.push_back(took * 1000);

    state.PauseTiming();
    t0 = Clock::now();
    size_t plain_rows = 0;
    for (const auto& p : plain) plain_rows += RunPlain(bare, p);
    plain_s += std::chrono::duration<double>(Clock::now() - t0).count();
    if (plain_rows != rows) state.SkipWithError("the bare connection read other rows");
    state.ResumeTiming();
  }
  sqlite3_close(bare);
  if (screens_ms.empty()) return;
  state.counters["rows_per_screen"] = static_cast<double>(rows);
  state.counters["p99_ms"] = bench::Percentile(std::move(screens_ms), 99);
  state.counters["layer_to_plain_ratio"] = layer_s / plain_s;
}
BENCHMARK(BM_ListRowsOfAScreen)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
