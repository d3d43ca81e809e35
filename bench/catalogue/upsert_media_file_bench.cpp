// Scan writes: UpsertMediaFile rows/s in batched transactions (new paths and
// paths seen again), against a plain prepared INSERT of the same rows in the
// same batches on a bare SQLite connection.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "db/db.h"
#include "db/domain.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/testdb.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pellucine::core::Context;
using pellucine::db::LibraryQueries;
using pellucine::db::MediaFileQueries;
using pellucine::db::UpsertMediaFileParams;

// Rows per transaction and per iteration. SetItemsProcessed multiplies by it, so the report shows
// rows per second.
constexpr int kBatch = 500;

// About the size of a real stored probe.
const std::string& ProbeJSON() {
  // An immediately invoked lambda fills the static once: the format object, then twelve audio
  // stream objects joined by commas.
  static const std::string probe = [] {
    std::string s = R"({"format":{"name":"matroska,webm","duration_ms":5400000},"streams":[)";
    for (int i = 0; i < 12; ++i) {
      if (i) s += ",";
      s += R"({"index":)" + std::to_string(i) +
           R"(,"type":"audio","codec":"eac3","channels":6,"language":"eng","title":"Surround 5.1","default":false})";
    }
    return s + "]}";
  }();
  return probe;
}

// Only n varies the row, through its path and size. n = 7 gives /media/films/Film 7
// (2001)/Film.7.2001.1080p.mkv and size 4,000,000,007; every other field is fixed, so equal n
// means an equal path.
UpsertMediaFileParams Params(int64_t library_id, int64_t n) {
  UpsertMediaFileParams p;
  p.LibraryID = library_id;
  p.Path = "/media/films/Film " + std::to_string(n) + " (2001)/Film." + std::to_string(n) + ".2001.1080p.mkv";
  p.Size = 4'000'000'000 + n;
  p.Mtime = "2024-01-01T00:00:00.000Z";
  p.Parsed = R"({"kind":"movie","title":"Film","year":2001,"resolution":"1080p"})";
  p.Probe = ProbeJSON();
  p.Container = "matroska";
  p.VideoCodec = "h264";
  p.AudioCodec = "eac3";
  p.Width = 1920;
  p.Height = 1080;
  p.DurationMs = 5'400'000;
  p.LastSeenAt = "2024-01-02T00:00:00.000Z";
  p.SeenInScan = 1;
  p.AddedAt = "2024-01-02T00:00:00.000Z";
  return p;
}

// dir comes before db, so the temporary directory outlives the connection to the file inside it.
struct Database {
  pellucine::testsupport::TempDir dir;
  std::unique_ptr<pellucine::db::DB> db;
  int64_t library_id = 0;
  Context ctx;

  // When opening fails, the skip is recorded and db stays null, which both callers test before
  // going on.
  explicit Database(benchmark::State& state) {
    auto opened = pellucine::db::testing::OpenMigrated((dir / "pellucine.db").string());
    if (!opened) {
      state.SkipWithError(opened.error().message().c_str());
      return;
    }
    db = std::move(*opened);
    auto lib = LibraryQueries(*db).CreateLibrary(ctx, "movie", "Films", "/media/films");
    if (!lib) state.SkipWithError(lib.error().message().c_str());
    else library_id = lib->ID;
  }
};

// With fresh_paths, first follows next, so iteration 0 writes rows 0 to 499 and iteration 1 writes
// rows 500 to 999, all new paths. Without it, every iteration writes rows 0 to 499 again, so only
// the first batch inserts and later ones meet existing paths.
void RunBatches(benchmark::State& state, bool fresh_paths) {
  Database d(state);
  if (!d.db) return;
  int64_t next = 0;
  for (auto _ : state) {
    const int64_t first = fresh_paths ? next : 0;
    // One transaction per batch; the first failing upsert returns its error from the callback and
    // ends the batch.
    auto st = pellucine::db::Transaction(d.ctx, *d.db, [&](MediaFileQueries& tx) -> pellucine::core::Status {
      for (int i = 0; i < kBatch; ++i) {
        auto row = tx.UpsertMediaFile(d.ctx, Params(d.library_id, first + i));
        if (!row) return std::unexpected(row.error());
        benchmark::DoNotOptimize(row->ID);
      }
      return {};
    });
    if (!st) state.SkipWithError(st.error().message().c_str());
    next += kBatch;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// New files: every row an insert.
void BM_UpsertMediaFileNew(benchmark::State& state) { RunBatches(state, true); }
BENCHMARK(BM_UpsertMediaFileNew)->Unit(benchmark::kMillisecond)->MinTime(2);

// Changed files: the same paths again, every row an update that keeps its id.
void BM_UpsertMediaFileSeenAgain(benchmark::State& state) { RunBatches(state, false); }
BENCHMARK(BM_UpsertMediaFileSeenAgain)->Unit(benchmark::kMillisecond)->MinTime(2);

// Baseline: the same rows through one prepared plain INSERT on a bare
// connection with the same settings, same batch size.
void RunPlain(benchmark::State& state, const char* sql) {
  // The query layer only sets up the schema and the library. Its connection is closed before the
  // same file is opened bare.
  Database d(state);
  if (!d.db) return;
  const std::string path = d.db->path();
  const int64_t library_id = d.library_id;
  d.db->Close();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("open");
    return;
  }
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  // SQLITE_TRANSIENT has SQLite copy each string, since p is rebuilt for every row.
  auto text = [&](int i, const std::string& s) { sqlite3_bind_text(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT); };
  int64_t next = 0;
  for (auto _ : state) {
    // BEGIN IMMEDIATE takes the write lock at once; there is one transaction per 500 rows, as in
    // RunBatches.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kBatch; ++i) {
      // Probe, Container, the codecs, Width, Height and DurationMs are dereferenced below; Params
      // sets each of them.
      auto p = Params(library_id, next + i);
      sqlite3_bind_int64(stmt, 1, p.LibraryID);
      text(2, p.Path);
      sqlite3_bind_int64(stmt, 3, p.Size);
      text(4, p.Mtime);
      text(5, p.Parsed);
      text(6, *p.Probe);
      // Parameter 7 is probe_error, and 18 and 19 are dv_profile and extra_kind, all bound NULL;
      // status is the literal 'present' in the SQL.
      sqlite3_bind_null(stmt, 7);
      text(8, *p.Container);
      text(9, *p.VideoCodec);
      text(10, *p.AudioCodec);
      sqlite3_bind_int64(stmt, 11, *p.Width);
      sqlite3_bind_int64(stmt, 12, *p.Height);
      sqlite3_bind_int64(stmt, 13, *p.DurationMs);
      text(14, p.LastSeenAt);
      sqlite3_bind_int64(stmt, 15, p.SeenInScan);
      text(16, p.Hdr);
      text(17, p.AddedAt);
      sqlite3_bind_null(stmt, 18);
      sqlite3_bind_null(stmt, 19);
      int rc;
      // Drains the rows that RETURNING * yields in the upsert variant; the plain INSERT reaches
      // SQLITE_DONE on its first step.
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      // Reset lets the statement run again with the next row's bindings.
      sqlite3_reset(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // next always advances, and each call opens a new database, so both plain baselines write only
    // new paths. The upsert's ON CONFLICT branch is never taken.
    next += kBatch;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PlainPreparedInsert(benchmark::State& state) {
  RunPlain(state,
           "INSERT INTO media_files (library_id, path, size, mtime, parsed, probe, probe_error, container, "
           "video_codec, audio_codec, width, height, duration_ms, last_seen_at, seen_in_scan, hdr, "
           "added_at, dv_profile, extra_kind, status) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'present')");
}
BENCHMARK(BM_PlainPreparedInsert)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same upsert text on the bare connection, to tell the statement's own
// cost from the query layer's.
void BM_PlainPreparedUpsert(benchmark::State& state) {
  // This statement differs from the plain INSERT only by its ON CONFLICT clause and RETURNING *.
  RunPlain(state,
           "INSERT INTO media_files (library_id, path, size, mtime, parsed, probe, probe_error, container, "
           "video_codec, audio_codec, width, height, duration_ms, last_seen_at, seen_in_scan, hdr, "
           "added_at, dv_profile, extra_kind, status) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'present') "
           "ON CONFLICT (path) DO UPDATE SET size = excluded.size, status = 'present' "
           "RETURNING *");
}
BENCHMARK(BM_PlainPreparedUpsert)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
