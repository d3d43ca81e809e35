// GET /api/home?arranged=true as its handler runs it, with 30 lists of 250
// entries over a film library of 5,000 titles: cold (the lists' refresh loop
// stopped, so every request reads everything) and warm (the loop running, so
// unchanged lists and library come from the caches), with the statements
// each request runs, beside a plain SQLite count of the same entries paired
// with the library, run on a bare connection in the same program.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "api/media_list_rows.h"
#include "api/rows.h"
#include "core/wait_clock.h"
#include "db/db.h"
#include "db/stored_time.h"
#include "db/testing_recorder.h"
#include "generated_db.h"
#include "lists/service.h"
#include "timings.h"

namespace {

using namespace pellucine;

constexpr int kFilms = 5000;
constexpr int kLists = 30;
constexpr int kEntries = 250;

// Lists pick films across the library, a fifth of their entries titles the
// library does not hold; ten of them are watchlists.
std::string Script() {
  // Single braces are fmt's argument slots, so the params value is doubled to come out as one
  // pair. Films take tmdb_id equal to their id, 1 to 5000; an entry at rank k of list l gets
  // 900000 + k when k is a multiple of five, which no film holds, else 1 + (397l + 17k) mod 5000,
  // so list 1, rank 1 gives 415.
  return fmt::format(R"(
BEGIN;
INSERT INTO users (id, name, password_hash) VALUES (1, 'ann', 'x');
INSERT INTO libraries (id, type, name, path) VALUES (1, 'movie', 'Films', '/bench/f');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO movies (id, library_id, tmdb_id, title, year, genres, poster_path)
SELECT i, 1, i, 'Film ' || i, 1950 + i % 75, '["Drama"]', '/p' || i || '.jpg' FROM n;
INSERT INTO media_files (id, library_id, path, size, mtime, height, hdr, added_at, movie_id, match_status)
SELECT id, 1, '/bench/f/' || id || '.mkv', 4000000000 + id, 'x', 1080, '', '2024-01-01T00:00:00.000Z', id, 'matched'
FROM movies;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1})
INSERT INTO media_lists (id, owner_id, created_by, screen, name, source_kind, params, media_type, entry_limit,
  fetched_at, updated_at)
SELECT i, 1, 1, 'home', 'List ' || i, CASE WHEN i % 3 = 0 THEN 'watchlist' ELSE 'tmdb' END, '{{}}', 'all', 500,
  '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n;
WITH RECURSIVE r(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM r WHERE k < {2})
INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, title, added_at)
SELECT l.id, r.k, 'movie', CASE WHEN r.k % 5 = 0 THEN 900000 + r.k ELSE 1 + (l.id * 397 + r.k * 17) % {0} END,
  'Title', CASE WHEN l.source_kind = 'watchlist' THEN '2024-02-01T00:00:00.000Z' END
FROM media_lists AS l, r;
COMMIT;
)",
                     kFilms, kLists, kEntries);
}

// Built once through Shared() for all three benchmarks. Members initialize in declaration order,
// so generated exists before error copies its message; after a failure the later pointers stay
// null, so every user checks error first.
struct World {
  bench::GeneratedDB generated{Script()};
  // getHome reads through this recorder while the list service uses generated.handle, so sent()
  // grows only with the request's own statements.
  std::unique_ptr<db::testing::Recorder> rec;
  core::ManualClock clock{db::ParseTime("2024-07-01T12:00:00.000Z")};
  std::unique_ptr<lists::Service> svc;
  std::unique_ptr<api::RowDeps> deps;
  std::thread loop;
  core::CancelFunc stop;
  std::string error = generated.error;

  World() {
    if (!error.empty()) return;
    auto r = db::testing::Recorder::Open((generated.dir / "pellucine.db").string());
    if (!r) {
      error = r.error().message();
      return;
    }
    rec = std::move(*r);
    svc = lists::New(lists::Queries(*generated.handle), nullptr, nullptr, std::make_shared<events::Bus>(),
                     core::Logger(), false, nullptr, &clock);
    svc->Delay = std::chrono::hours(1000);
    deps = std::make_unique<api::RowDeps>(api::BrowseAreaQueries(*rec));
    deps->Clock = &clock;
    deps->ListState = std::make_shared<api::listsState>(&clock);
    // An aliasing shared_ptr with an empty owner: it points at svc but owns nothing, so svc's
    // lifetime stays with World's unique_ptr.
    deps->Lists = std::shared_ptr<lists::Service>(std::shared_ptr<void>(), svc.get());
  }
  // Does nothing if the loop already runs, so repeated warm runs keep one thread; it returns after
  // clock.WaitForSleepers(1), not as soon as the thread is spawned.
  void Start() {
    if (loop.joinable()) return;
    auto [ctx, cancel] = core::Context::WithCancel(core::Context());
    stop = cancel;
    loop = std::thread([this, c = ctx] { svc->Run(c); });
    clock.WaitForSleepers(1);
  }
  void Stop() {
    if (!loop.joinable()) return;
    stop();
    loop.join();
  }
  // The loop captures this and uses svc, and a still-joinable std::thread calls std::terminate
  // when destroyed, so it is joined before the members go.
  ~World() { Stop(); }
};

World& Shared() {
  static World w;
  return w;
}

std::map<std::string, size_t>& Statements() {
  static std::map<std::string, size_t> s;
  return s;
}

// The untimed getHome before the loop fills the caches in the warm case and skips the benchmark if
// the request fails; each timed request's statement count is the growth of rec->sent() across it.
void Home(benchmark::State& state, const std::string& name, bool warm) {
  auto& w = Shared();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  // Cold is registered first, so the loop starts only after the cold runs and keeps running
  // through BM_PlainCount until main stops it.
  if (warm) w.Start();
  else w.Stop();
  core::Context ctx;
  auth::User ann;
  ann.ID = 1;
  ann.Name = "ann";
  auto home = api::getHome(ctx, ann, true, false, *w.deps);  // fills the caches when warm
  if (!home) {
    state.SkipWithError(home.error().message().c_str());
    return;
  }
  auto& times = bench::Times()[name];
  size_t sent = 0, calls = 0;
  for (auto _ : state) {
    const size_t before = w.rec->sent().size();
    auto start = std::chrono::steady_clock::now();
    auto h = api::getHome(ctx, ann, true, false, *w.deps);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!h) {
      state.SkipWithError(h.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(h->rows.data());
    sent += w.rec->sent().size() - before;
    ++calls;
    // Any recorded statement containing MediaListMovieRanks during a warm request fails the warm
    // case.
    if (warm) {
      for (size_t i = before; i < w.rec->sent().size(); ++i) {
        if (w.rec->sent()[i].find("MediaListMovieRanks") != std::string::npos) {
          state.SkipWithError("a warm request ran a list query");
          return;
        }
      }
    }
  }
  // Integer division truncates: 1,234 statements over 100 requests records 12.
  Statements()[name] = calls ? sent / calls : 0;
}

void BM_HomeListsCold(benchmark::State& state) { Home(state, "cold", false); }
BENCHMARK(BM_HomeListsCold)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_HomeListsWarm(benchmark::State& state) { Home(state, "warm", true); }
BENCHMARK(BM_HomeListsWarm)->Unit(benchmark::kMillisecond)->MinTime(2);

// The entries of every list paired with the library's films, counted by a
// bare statement on a connection of its own.
void BM_PlainCount(benchmark::State& state) {
  auto& w = Shared();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  sqlite3* conn = nullptr;
  // Its own read-only connection; sqlite3_open_v2 can return a handle even when it fails, so that
  // path closes it too.
  if (sqlite3_open_v2((w.generated.dir / "pellucine.db").c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("open sqlite");
    sqlite3_close(conn);
    return;
  }
  sqlite3_stmt* st = nullptr;
  // Each film tmdb id from 1 to 5000 appears once, and entries at ranks divisible by five match
  // none, so each list adds 200 matches and lists 1 to 30 count 6000.
  sqlite3_prepare_v2(conn,
                     "SELECT count(*) FROM media_list_entries AS e JOIN movies AS m ON m.tmdb_id = e.tmdb_id "
                     "WHERE e.list_id BETWEEN 1 AND ?",
                     -1, &st, nullptr);
  auto& times = bench::Times()["plain"];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    sqlite3_bind_int(st, 1, kLists);
    if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
    sqlite3_reset(st);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  sqlite3_finalize(st);
  sqlite3_close(conn);
}
BENCHMARK(BM_PlainCount)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = bench::Times();
  // Ratio of home p50 to plain p50: 4.00 ms against 0.50 ms prints 8.00; it stays 0 when the plain
  // p50 is zero.
  const double plain = bench::Percentile(t["plain"], 50);
  for (const char* name : {"cold", "warm"}) {
    const double home = bench::Percentile(t[name], 50);
    std::printf("home with %d lists of %d, %s: p50 %.2f ms, %zu statements a request; plain count p50 %.2f ms, "
                "ratio %.2f\n",
                kLists, kEntries, name, home, Statements()[name], plain, plain > 0 ? home / plain : 0.0);
  }
  Shared().Stop();
  return 0;
}
