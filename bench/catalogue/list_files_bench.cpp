// One page of a library's file list over 100,000 files: listLibraryFiles with
// a path search and with the unreadable-file filter (count, page, unreadable
// count, folders and names), against a plain SELECT ... ORDER BY path LIMIT 100
// of the same table on a bare connection in the same run. Prints the ratios
// and the query plans of the list's statements.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "api/files.h"
#include "db/db.h"
#include "db/queries_library.h"
#include "db/stmt.h"
#include "db/testdb.h"
#include "support/temp_dir.h"

namespace {

using pellucine::core::Context;

constexpr int64_t kFiles = 100'000;

// The database, made once: one film library of kFiles files in 1,000
// folders, one in fifty unreadable, with a stored guess and probe columns.
struct Catalogue {
  pellucine::testsupport::TempDir dir;
  std::unique_ptr<pellucine::db::DB> db;
  std::shared_ptr<pellucine::api::LibraryDeps> deps;
  std::unique_ptr<pellucine::api::LibEnv> env;
  int64_t library_id = 0;
  std::string error;
  Context ctx;

  Catalogue() {
    auto opened = pellucine::db::testing::OpenMigrated((dir / "pellucine.db").string());
    if (!opened) {
      error = opened.error().message();
      return;
    }
    db = std::move(*opened);
    auto lib = pellucine::db::LibraryQueries(*db).CreateLibrary(ctx, "movie", "Films", "/media/films");
    if (!lib) {
      error = lib.error().message();
      return;
    }
    library_id = lib->ID;
    auto filled = pellucine::db::Exec(*db, ctx, R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?2)
INSERT INTO media_files (library_id, path, size, mtime, parsed, probe_error, container, video_codec,
  audio_codec, width, height, duration_ms, last_seen_at, seen_in_scan, hdr, added_at, status)
SELECT ?1, printf('/media/films/Folder %04d/Film %06d (%d) 1080p.mkv', i / 100, i, 1950 + i % 70),
  4000000000 + i, '2024-01-01T00:00:00.000Z',
  printf('{"kind":"movie","title":"Film %06d","year":%d}', i, 1950 + i % 70),
  CASE WHEN i % 50 = 0 THEN 'Invalid data found when processing input' END,
  'matroska', 'h264', 'eac3', 1920, 1080, 5400000, '2024-01-02T00:00:00.000Z', 1, '',
  '2024-01-02T00:00:00.000Z', 'present'
FROM n)",
                                      {library_id, kFiles});
    if (!filled) {
      error = filled.error().message();
      return;
    }
    deps = std::make_shared<pellucine::api::LibraryDeps>(pellucine::api::LibraryAreaQueries(*db));
    env = std::make_unique<pellucine::api::LibEnv>(pellucine::api::LibEnv{deps, nullptr, pellucine::core::Logger()});
  }
};

Catalogue& Shared() {
  static Catalogue c;
  return c;
}

void RunList(benchmark::State& state, pellucine::api::ListFilesInput in) {
  auto& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  in.id = c.library_id;
  for (auto _ : state) {
    auto page = pellucine::api::listLibraryFiles(c.ctx, *c.env, in);
    if (!page) return state.SkipWithError(page.error().message().c_str());
    benchmark::DoNotOptimize(page->items.data());
  }
}

// Words that a thousand files hold, found by LIKE over every path.
void BM_ListLibraryFilesSearch(benchmark::State& state) {
  pellucine::api::ListFilesInput in;
  in.q = "Folder 0042 1080p";
  RunList(state, in);
}
BENCHMARK(BM_ListLibraryFilesSearch)->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_ListLibraryFilesUnreadable(benchmark::State& state) {
  pellucine::api::ListFilesInput in;
  in.probe = "failed";
  RunList(state, in);
}
BENCHMARK(BM_ListLibraryFilesUnreadable)->Unit(benchmark::kMillisecond)->MinTime(1);

// Baseline: the first page in path order (the path index) on a bare
// connection, prepared once; the table holds this one library.
void BM_PlainFirstPage(benchmark::State& state) {
  auto& c = Shared();
  if (!c.error.empty()) return state.SkipWithError(c.error.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(c.db->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return state.SkipWithError("open");
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM media_files ORDER BY path LIMIT 100", -1, &stmt,
                     nullptr);
  for (auto _ : state) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
    sqlite3_reset(stmt);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_PlainFirstPage)->Unit(benchmark::kMillisecond)->MinTime(1);

// Keeps each benchmark's time per iteration for the ratios.
class Keeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// The plan of one of the list's statements, as SQLite chooses it here.
void PrintPlan(const char* name, const std::string& sql) {
  auto& c = Shared();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(c.db->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  std::printf("\n%s:\n", name);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    }
  } else {
    std::printf("  %s\n", sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Keeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  double plain = 0;
  for (const auto& [name, t] : keeper.times) {
    if (name.starts_with("BM_PlainFirstPage")) plain = t;
  }
  for (const auto& [name, t] : keeper.times) {
    if (plain > 0 && name.find("ListLibraryFiles") != std::string::npos) {
      std::printf("%s / plain first page: %.1fx\n", name.c_str(), t / plain);
    }
  }
  if (Shared().error.empty()) {
    const std::string filters =
        " AND (?2 IS NULL OR status = ?2) AND (?3 IS NULL OR match_status = ?3)"
        " AND (?4 IS NULL OR path LIKE CAST(?4 AS TEXT) OR path LIKE CAST(?5 AS TEXT))";
    PrintPlan("files page", "SELECT * FROM media_files WHERE library_id = ?1 AND extra_kind IS NULL" + filters +
                                " ORDER BY path LIMIT ?7 OFFSET ?6");
    PrintPlan("files count", "SELECT count(*) FROM media_files WHERE library_id = ?1 AND extra_kind IS NULL" + filters);
    PrintPlan("unreadable page", "SELECT * FROM media_files INDEXED BY media_files_unreadable_idx "
                                 "WHERE library_id = ?1 AND probe_error IS NOT NULL AND extra_kind IS NULL" +
                                     filters + " ORDER BY path LIMIT ?7 OFFSET ?6");
    PrintPlan("unreadable count", "SELECT count(*) FROM media_files INDEXED BY media_files_unreadable_idx "
                                  "WHERE library_id = ?1 AND probe_error IS NOT NULL AND extra_kind IS NULL" +
                                      filters);
    PrintPlan("plain first page", "SELECT * FROM media_files ORDER BY path LIMIT 100");
  }
  benchmark::Shutdown();
  return 0;
}
