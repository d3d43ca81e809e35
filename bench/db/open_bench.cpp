// Start-up cost of the database: opening, migrating and closing, against a
// plain open and close of SQLite in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>

#include "db/db.h"
#include "db/migrate.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pellucine::testsupport::TempDir;

void RemoveDatabase(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix);
}

// A new, empty file: opened, migrated to the full schema, closed.
void BM_OpenMigrateClose(benchmark::State& state) {
  TempDir dir;
  fs::path file = dir / "pellucine.db";
  pellucine::core::Context ctx;
  for (auto _ : state) {
    auto db = pellucine::db::Open(file.string());
    if (!db) state.SkipWithError(db.error().message().c_str());
    if (auto st = pellucine::db::Migrate(ctx, **db); !st) state.SkipWithError(st.error().message().c_str());
    db->reset();
    state.PauseTiming();
    RemoveDatabase(file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenMigrateClose)->Unit(benchmark::kMillisecond);

// An up-to-date file: opened, found to need nothing, closed (every later start).
void BM_OpenUpToDateClose(benchmark::State& state) {
  TempDir dir;
  fs::path file = dir / "pellucine.db";
  pellucine::core::Context ctx;
  {
    auto db = pellucine::db::Open(file.string());
    if (!db || !pellucine::db::Migrate(ctx, **db)) state.SkipWithError("cannot prepare the database");
  }
  for (auto _ : state) {
    auto db = pellucine::db::Open(file.string());
    if (!db) state.SkipWithError(db.error().message().c_str());
    if (auto st = pellucine::db::Migrate(ctx, **db); !st) state.SkipWithError(st.error().message().c_str());
  }
}
BENCHMARK(BM_OpenUpToDateClose)->Unit(benchmark::kMillisecond);

// The floor: SQLite opening a new file in WAL mode and closing it.
void BM_PlainSqliteOpenClose(benchmark::State& state) {
  TempDir dir;
  fs::path file = dir / "plain.db";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.PauseTiming();
    RemoveDatabase(file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainSqliteOpenClose)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
