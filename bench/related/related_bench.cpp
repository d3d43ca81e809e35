// A film page's related titles (related::Movie: the collection, the signal
// queries and the score) on a generated library of 10,000 films with about
// 60 tags each, against the same signal statements alone on a bare SQLite
// connection in the same run: prepared ahead, each call only steps through
// their rows. The summary prints p50 and p99 per call and the ratio.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/conn.h"
#include "db/db.h"
#include "db/stored_time.h"
#include "db/testdb.h"
#include "related/similar.h"
#include "support/temp_dir.h"
#include "timings.h"

namespace {

using namespace pellucine;

constexpr int64_t kFilms = 10'000;
constexpr int64_t kSampled = 200;  // films whose pages are asked for, in turn

const core::TimePoint kNow = db::ParseTime("2025-06-01T00:00:00.000Z");

// 20 recommendations, 20 keywords, 3 genres, 10 billed actors, a director
// and a language per film: 55 tags. Two of the keywords come from a pool of
// 50 common ones (each on about 400 films, as "based on novel" is), the rest
// from 6,000; actors from 30,000, directors from 4,000, genres from 19, and
// 70% of the films are in English. Three films in ten are in collections
// of three.
std::string Script() {
  return fmt::format(R"(
BEGIN;
INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/bench/films');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO movies (id, library_id, tmdb_id, title, year, release_date, rating, collection_id, collection_name,
  related_checked_at, cast_checked_at)
SELECT i, 1, 100000 + i, 'Film ' || i, 1950 + i % 70, printf('%04d-06-01', 1950 + i % 70), (i % 100) / 10.0,
  CASE WHEN i % 10 < 3 THEN 900000 + i / 10 END, CASE WHEN i % 10 < 3 THEN 'Collection ' || (i / 10) END,
  '2025-05-01T00:00:00.000Z', '2025-05-01T00:00:00.000Z'
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}),
  k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 19)
INSERT OR IGNORE INTO movie_tags (movie_id, kind, value, rank)
SELECT i, 'rec', CAST(100001 + (i * 7919 + j * 104729) % {0} AS TEXT), j FROM n, k
UNION ALL
SELECT i, 'keyword', CAST(CASE WHEN j < 2 THEN (i * 31 + j) % 50 ELSE 100 + (i * 131 + j * j * 977) % 6000 END AS TEXT), 0
FROM n, k
UNION ALL
SELECT i, 'genre', 'Genre ' || ((i * 7 + j * 5) % 19), 0 FROM n, k WHERE j < 3
UNION ALL
SELECT i, 'person', CAST((i * 193 + j * 7717) % 30000 AS TEXT), j FROM n, k WHERE j < 10
UNION ALL
SELECT i, 'director', CAST(50000 + (i * 37) % 4000 AS TEXT), 0 FROM n
UNION ALL
SELECT i, 'language', CASE WHEN i % 10 < 7 THEN 'en' ELSE 'l' || (i % 10) END, 0 FROM n;
COMMIT;
)",
                     kFilms);
}

// A connection that runs what the query layer sends and keeps each
// statement with its values written in.
class Recorder final : public db::DBTX {
 public:
  explicit Recorder(std::shared_ptr<db::Conn> conn) : conn_(std::move(conn)) {
    sqlite3_trace_v2(conn_->handle(), SQLITE_TRACE_STMT, &Recorder::OnStatement, this);
  }
  ~Recorder() override { sqlite3_trace_v2(conn_->handle(), 0, nullptr, nullptr); }
  std::vector<std::string> Take() { return std::exchange(sent_, {}); }

 protected:
  core::Result<std::shared_ptr<db::Conn>> Acquire(const core::Context&) override { return conn_; }

 private:
  static int OnStatement(unsigned, void* self, void* stmt, void* text) {
    if (std::string_view(static_cast<const char*>(text)).starts_with("-- name: ")) {
      if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
        static_cast<Recorder*>(self)->sent_.emplace_back(sql);
        sqlite3_free(sql);
      }
    }
    return 0;
  }
  std::shared_ptr<db::Conn> conn_;
  std::vector<std::string> sent_;
};

struct Library {
  testsupport::TempDir dir;
  std::unique_ptr<db::DB> handle;
  sqlite3* bare = nullptr;
  std::vector<int64_t> films;                          // the sampled pages
  std::vector<std::vector<sqlite3_stmt*>> statements;  // each page's statements, prepared on bare
  std::string error;

  Library() {
    const std::string path = (dir / "pellucine.db").string();
    auto opened = db::testing::OpenMigrated(path);
    if (!opened) {
      error = opened.error().message();
      return;
    }
    handle = std::move(*opened);
    core::Context ctx;
    if (auto st = handle->ExecScript(ctx, Script()); !st) {
      error = st.error().message();
      return;
    }
    auto conn = db::Conn::Open(db::FileURI(path), 5000);
    if (!conn) {
      error = conn.error().message();
      return;
    }
    if (sqlite3_open_v2(path.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      error = "open the bare connection";
      return;
    }
    Recorder rec{std::shared_ptr<db::Conn>(std::move(*conn))};
    for (int64_t i = 0; i < kSampled; ++i) {
      int64_t id = 1 + i * (kFilms / kSampled) + i % 7;
      auto r = related::Movie(ctx, related::Queries(rec), id, kNow);
      if (!r) {
        error = r.error().message();
        return;
      }
      films.push_back(id);
      auto& prepared = statements.emplace_back();
      for (const auto& sql : rec.Take()) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(bare, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
          error = sqlite3_errmsg(bare);
          return;
        }
        prepared.push_back(st);
      }
    }
  }
  ~Library() {
    for (auto& page : statements)
      for (auto* st : page) sqlite3_finalize(st);
    if (bare) sqlite3_close(bare);
  }
};

Library& Shared() {
  static Library l;
  return l;
}

// Runs fn on the sampled pages in turn, one page an iteration.
template <class Fn>
void Run(benchmark::State& state, const char* name, Fn fn) {
  auto& l = Shared();
  if (!l.error.empty()) {
    state.SkipWithError(l.error.c_str());
    return;
  }
  auto& times = bench::Times()[name];
  size_t page = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::string err = fn(l, page);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!err.empty()) {
      state.SkipWithError(err.c_str());
      return;
    }
    page = (page + 1) % l.films.size();
  }
}

void BM_RelatedMovie(benchmark::State& state) {
  core::Context ctx;
  size_t similar = 0;
  Run(state, "Movie", [&](Library& l, size_t page) -> std::string {
    auto r = related::Movie(ctx, related::Queries(*l.handle), l.films[page], kNow);
    if (!r) return r.error().message();
    similar += r->Similar.size();
    benchmark::DoNotOptimize(*r);
    return "";
  });
  state.counters["similar"] = benchmark::Counter(static_cast<double>(similar), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RelatedMovie)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_PlainSignalStatements(benchmark::State& state) {
  int64_t rows = 0;
  Run(state, "Plain", [&](Library& l, size_t page) -> std::string {
    for (sqlite3_stmt* st : l.statements[page]) {
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        ++rows;
      }
      sqlite3_reset(st);
      if (rc != SQLITE_DONE) return sqlite3_errmsg(l.bare);
    }
    return "";
  });
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlainSignalStatements)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = bench::Times();
  if (t["Movie"].empty() || t["Plain"].empty()) return 0;
  for (const char* name : {"Movie", "Plain"}) {
    std::printf("%s: p50 %.3f ms, p99 %.3f ms per call\n", name, bench::Percentile(t[name], 50),
                bench::Percentile(t[name], 99));
  }
  std::printf("Movie / plain signal statements: p50 %.2fx, p99 %.2fx\n",
              bench::Percentile(t["Movie"], 50) / bench::Percentile(t["Plain"], 50),
              bench::Percentile(t["Movie"], 99) / bench::Percentile(t["Plain"], 99));
  return 0;
}
