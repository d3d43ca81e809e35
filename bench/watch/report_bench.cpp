// Progress reports: every player sends one while it plays. A Report is one
// write transaction (revision, upsert, claim); this measures reports per
// second and their p99 against one plain single-statement SQLite upsert of
// the same row on a bare connection in the same run, and prints the ratio.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "support/temp_dir.h"
#include "timings.h"
#include "watchstate/watchstate.h"

namespace {

using Clock = std::chrono::steady_clock;
using pellucine::core::Context;
namespace db = pellucine::db;

// The warm-up calls are untimed, and they use indices 0 to 199, so the timed calls start at
// position 200 * 1000 ms.
constexpr int kWarm = 200;
constexpr int kRuns = 5000;

// per_second covers the whole timed loop, clock reads and push_back included; p99_us is taken from
// single-call times in microseconds.
struct Figures {
  double per_second = 0;
  double p99_us = 0;
};

// Indices continue across the warm-up and timed phases, so each call writes a new position. Any
// failed timed call ends the process with status 1. Example: 5000 runs in 0.5 s give 10000 per
// second.
Figures Measure(const std::function<bool(int)>& one) {
  for (int i = 0; i < kWarm; ++i) one(i);
  std::vector<double> us;
  us.reserve(kRuns);
  auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    if (!one(kWarm + i)) {
      std::fprintf(stderr, "run %d failed\n", i);
      std::exit(1);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  double total = std::chrono::duration<double>(Clock::now() - start).count();
  return {kRuns / total, pellucine::bench::Percentile(std::move(us), 99)};
}

}  // namespace

int main() {
  pellucine::testsupport::TempDir dir;
  Context ctx;
  auto opened = db::testing::OpenMigrated((dir / "pellucine.db").string());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message().c_str());
    return 1;
  }
  auto& handle = **opened;
  auto user = db::One<int64_t>(handle, ctx, "INSERT INTO users (name, password_hash) VALUES ('ann', 'x') RETURNING id");
  auto lib = db::LibraryQueries(handle).CreateLibrary(ctx, "movie", "Films", "/m");
  db::UpsertMediaFileParams fp;
  fp.LibraryID = lib ? lib->ID : 0;
  fp.Path = "/m/a.mkv";
  fp.Parsed = "{}";
  auto file = db::MediaFileQueries(handle).UpsertMediaFile(ctx, fp);
  if (!user || !lib || !file) {
    std::fprintf(stderr, "cannot prepare the database\n");
    return 1;
  }

  pellucine::watchstate::Service svc(pellucine::watchstate::Queries(handle), nullptr);
  // The same report object is reused; only PositionMs changes per call, so every Report targets
  // the one row for this user and item.
  pellucine::watchstate::ProgressReport r{*user, "movie", {1}, file->ID, 0, 5'400'000, false, true};
  auto report = Measure([&](int i) {
    r.PositionMs = i * 1000;
    return svc.Report(ctx, r).has_value();
  });

  // The floor: the same row upserted by one statement in autocommit on a bare
  // connection with the server's settings.
  sqlite3* bare = nullptr;
  // The bare connection opens the file the migrated handle already holds. The plain loop runs only
  // after every Report call has returned, so the two never write at the same time.
  sqlite3_open((dir / "pellucine.db").c_str(), &bare);
  // busy_timeout lets a write wait up to 5000 ms for a lock held by the other connection instead
  // of failing at once with SQLITE_BUSY.
  sqlite3_exec(bare, "PRAGMA busy_timeout=5000; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // Because of ON CONFLICT on (user_id, item_type, item_id), the first call inserts the row and
  // every later step updates that same row.
  sqlite3_prepare_v2(bare,
                     "INSERT INTO watch_state (user_id, item_type, item_id, media_file_id, position_ms, duration_ms, "
                     "completed, updated_at, hidden_at) VALUES (?1, 'movie', 2, ?2, ?3, 5400000, 0, "
                     "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), NULL) ON CONFLICT (user_id, item_type, item_id) DO "
                     "UPDATE SET media_file_id = excluded.media_file_id, position_ms = excluded.position_ms, "
                     "duration_ms = excluded.duration_ms, completed = excluded.completed, updated_at = "
                     "excluded.updated_at, hidden_at = NULL",
                     -1, &stmt, nullptr);
  // Parameters are rebound on each call; SQLITE_DONE is success for a statement that returns no
  // rows.
  auto plain = Measure([&](int i) {
    sqlite3_bind_int64(stmt, 1, *user);
    sqlite3_bind_int64(stmt, 2, file->ID);
    sqlite3_bind_int64(stmt, 3, i * 1000);
    int rc = sqlite3_step(stmt);
    // The statement is reset after rc is captured, so the next call can step it again.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
  });
  sqlite3_finalize(stmt);
  sqlite3_close(bare);

  std::printf("Report:       %9.0f /s  p99 %7.1f us\n", report.per_second, report.p99_us);
  std::printf("plain upsert: %9.0f /s  p99 %7.1f us\n", plain.per_second, plain.p99_us);
  // Example: plain at 30000/s and Report at 12000/s give 2.50x, within the stated aim of 3x.
  std::printf("ratio (plain/Report rate): %.2fx  (aim: under 3x)\n", plain.per_second / report.per_second);
  return 0;
}
