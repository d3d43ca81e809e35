// A match run of a library of 1,000 films against the fake TMDB, with the
// client's rate limiter opened wide, against the same TMDB requests (one
// search and one details read a film) made by a plain loop over the client
// in the same run. Reported: files a second, TMDB requests a file, and the
// ratio of the run's time to the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "db/db.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "events/bus.h"
#include "metadata/matcher.h"
#include "parser/guess.h"
#include "support/fake_tmdb.h"
#include "support/temp_dir.h"
#include "tmdb/client.h"
#include "tmdb/limiter.h"

namespace {

namespace fs = std::filesystem;
using namespace pellucine;
using Clock = std::chrono::steady_clock;

// Used for the fixtures, the library's files, the match count each run must reach and the plain
// loop's length.
constexpr int kFilms = 1000;

// Zero-padded to four digits: Title(7) is Benchfilm 0007 and Year(7) is 1957; years repeat every
// 70 films, so Year(77) is 1957 too.
std::string Title(int i) { return fmt::format("Benchfilm {:04}", i); }
int Year(int i) { return 1950 + i % 70; }

// A fixture folder with the films' search catalogue and details.
void WriteFixtures(const fs::path& dir) {
  fs::create_directories(dir / "search");
  fs::create_directories(dir / "movie");
  auto results = nlohmann::json::array();
  for (int i = 0; i < kFilms; ++i) {
    const std::string date = fmt::format("{}-06-01", Year(i));
    results.push_back({{"id", 100000 + i}, {"title", Title(i)}, {"original_title", Title(i)},
                       {"release_date", date}, {"popularity", 1.0}});
    nlohmann::json details = {{"id", 100000 + i}, {"title", Title(i)}, {"original_title", Title(i)},
                              {"release_date", date}, {"runtime", 90}, {"vote_average", 6.5},
                              {"genres", {{{"id", 18}, {"name", "Drama"}}}},
                              {"release_dates", {{"results", nlohmann::json::array()}}}};
    std::ofstream(dir / "movie" / (std::to_string(100000 + i) + ".json")) << details.dump();
  }
  std::ofstream(dir / "search" / "movie.json") << nlohmann::json{{"page", 1}, {"results", results}}.dump();
  std::ofstream(dir / "search" / "tv.json") << R"({"page":1,"results":[]})";
}

struct World {
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::FakeTMDB> fake;
  std::unique_ptr<db::DB> handle;
  events::Bus bus;
  std::shared_ptr<tmdb::Client> client;
  // Logs only errors, and its sink drops them.
  core::Logger log{core::level::kError, core::Logger::Format::kText, [](std::string_view) {}};
  db::Library lib;
  std::string error;

  World() {
    WriteFixtures(dir.path() / "tmdb");
    fake = std::make_unique<testsupport::FakeTMDB>((dir.path() / "tmdb").string());
    client = tmdb::NewWith("bench-key", fake->BaseURL(), std::make_shared<tmdb::Limiter>(1e9, 1000000),
                           std::chrono::milliseconds(1), nullptr);
    auto opened = db::testing::OpenMigrated((dir.path() / "pellucine.db").string());
    if (!opened) {
      error = opened.error().message();
      return;
    }
    handle = std::move(*opened);
    core::Context ctx;
    metadata::Queries q(*handle);
    auto created = q.CreateLibrary(ctx, "movie", "Films", "/films");
    if (!created) {
      error = created.error().message();
      return;
    }
    lib = *created;
    // One pending file per film whose parsed guess carries the same title and year as the
    // fixtures: film 7 gets /films/Benchfilm 0007 (1957)/Benchfilm 0007 (1957).mkv.
    for (int i = 0; i < kFilms; ++i) {
      parser::Guess g;
      g.Kind = parser::Kind::kMovie;
      g.Title = Title(i);
      g.Year = Year(i);
      db::UpsertMediaFileParams p;
      p.LibraryID = lib.ID;
      p.Path = fmt::format("/films/{0} ({1})/{0} ({1}).mkv", Title(i), Year(i));
      // 1 << 20 is 1,048,576 bytes.
      p.Size = 1 << 20;
      p.Mtime = "2024-01-01T00:00:00.000Z";
      p.Parsed = g.JSON();
      p.LastSeenAt = "2024-01-02T00:00:00.000Z";
      p.SeenInScan = 1;
      p.AddedAt = "2024-01-02T00:00:00.000Z";
      if (auto f = q.UpsertMediaFile(ctx, p); !f) {
        error = f.error().message();
        return;
      }
    }
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_MatchLibrary(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.error.empty()) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  core::Context ctx;
  double run_s = 0, plain_s = 0;
  int64_t run_requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Untimed reset before each run: every file goes back to pending with no film, so each run
    // matches all 1000 again, and the fake's request record is cleared, so Requests() read right
    // after the run counts only the matcher's requests.
    if (auto st = db::Exec(*w.handle, ctx, "UPDATE media_files SET match_status = 'pending', movie_id = NULL", {});
        !st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
    // A new matcher each time: its search cache starts empty.
    auto m = metadata::New(metadata::Queries(*w.handle), w.client, w.bus, w.log, {});
    w.fake->Reset();
    state.ResumeTiming();

    // Timing is paused only around setup, so the benchmark's own time per iteration covers the run
    // and the plain loop together; run_s and plain_s are what separate them.
    auto t0 = Clock::now();
    auto r = m->matchLibrary(ctx, false, false, w.lib);
    run_s += std::chrono::duration<double>(Clock::now() - t0).count();
    // A run counts only if it matches all kFilms films; fewer, or an error, skips the benchmark.
    if (!r || r->Matched != kFilms) {
      state.SkipWithError(r ? "not every film matched" : r.error().message().c_str());
      return;
    }
    run_requests += static_cast<int64_t>(w.fake->Requests().size());

    // The same requests, one after another, straight through the client.
    t0 = Clock::now();
    // One search and one details read per film, in order, through the same client the matcher
    // uses.
    for (int i = 0; i < kFilms; ++i) {
      auto found = w.client->SearchMovies(ctx, Title(i), Year(i));
      auto movie = w.client->GetMovie(ctx, 100000 + i);
      benchmark::DoNotOptimize(found);
      benchmark::DoNotOptimize(movie);
    }
    plain_s += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  // Totals over all iterations: with 3 iterations files is 3000, so a run_s of 6 s gives 500 files
  // a second, and 6000 recorded requests give 2 a file.
  const double files = static_cast<double>(kFilms) * static_cast<double>(state.iterations());
  state.counters["files_per_s"] = files / run_s;
  state.counters["requests_per_file"] = static_cast<double>(run_requests) / files;
  state.counters["plain_loop_files_per_s"] = files / plain_s;
  state.counters["run_to_plain_ratio"] = run_s / plain_s;
}
// Three fixed iterations, timed by wall clock since the work includes requests to the fake server.
BENCHMARK(BM_MatchLibrary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
