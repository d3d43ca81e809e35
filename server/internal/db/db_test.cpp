/*
 * Exercises opening the database: how a path becomes a file URI, the settings every connection
 * gets, whole-millisecond busy timeouts, failure at the check connection, the pool's idle limit,
 * file modes and close-on-exec, POSIX locks kept while the pool grows, and refusal after Close.
 * Each test works in its own temporary directory.
 */
#include "db/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "db/stmt.h"
#include "support/file_locks.h"
#include "support/temp_dir.h"

namespace pellucine::db {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Records a non-fatal failure carrying the error's message and returns nullptr, so callers must
// ASSERT on the result before using it.
std::unique_ptr<DB> MustOpen(const fs::path& p) {
  auto db = Open(p.string());
  EXPECT_TRUE(db) << (db ? "" : db.error().message());
  return db ? std::move(*db) : nullptr;
}

TEST(Open, FileURIEscapesEverythingButUnreserved) {
  // Every reserved character is escaped, slashes included: '/' becomes %2F, ' ' %20, '%' %25, '?'
  // %3F and '#' %23.
  EXPECT_EQ(FileURI("/data/my db/100%?#x.db"), "file:%2Fdata%2Fmy%20db%2F100%25%3F%23x.db");
}

TEST(Open, PathsWithURISyntaxOpenThatVeryFile) {
  // Each name would be read as URI syntax if left raw: a space, a bare or already-escaped percent,
  // a query, a fragment, a parameter separator.
  for (const char* name : {"a b", "100%", "100%25", "what?mode=ro", "hash#tag", "x&y=z"}) {
    TempDir dir;
    fs::create_directories(dir / name);
    fs::path file = dir / name / "pellucine.db";
    {
      auto db = MustOpen(file);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->Exec(core::Context(), "CREATE TABLE t (x INTEGER)"));
    }
    EXPECT_TRUE(fs::exists(file)) << name;
    size_t entries = 0;
    // Counted after the handle is destroyed: a misread path would have created a second file
    // somewhere under the directory.
    for (auto& e : fs::recursive_directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u) << name << ": no other file may appear";
    // Reopened, the table is there: it was that very file.
    auto db = MustOpen(file);
    EXPECT_TRUE(One<int64_t>(*db, core::Context(), "SELECT count(*) FROM t"));
  }
}

TEST(Open, EveryConnectionHasTheSameSettings) {
  TempDir dir;
  auto db = MustOpen(dir / "pellucine.db");
  core::Context ctx;
  // Several cursors at once hold several connections.
  std::vector<Rows> held;
  for (int i = 0; i < 3; ++i) {
    auto rows = db->Query(ctx, "SELECT 1");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(*rows->Next());
    held.push_back(std::move(*rows));
    EXPECT_EQ(*One<int64_t>(*db, ctx, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(*One<std::string>(*db, ctx, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(*One<int64_t>(*db, ctx, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(*One<int64_t>(*db, ctx, "PRAGMA synchronous"), 1);  // NORMAL
  }
}

TEST(Open, BusyTimeoutIsWholeMilliseconds) {
  TempDir dir;
  // 1900 µs is cut to whole milliseconds: 1, not 2.
  auto db = OpenBusy((dir / "x.db").string(), std::chrono::microseconds(1900));
  ASSERT_TRUE(db);
  EXPECT_EQ(*One<int64_t>(**db, core::Context(), "PRAGMA busy_timeout"), 1);
}

TEST(Open, AFileThatCannotBeOpenedFailsThePing) {
  TempDir dir;
  // The parent directory does not exist, so the failure shows up when Open checks with its first
  // connection.
  auto db = Open((dir / "missing" / "pellucine.db").string());
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().message().starts_with("ping sqlite: ")) << db.error().message();
}

TEST(Open, PoolKeepsAtMostEightIdle) {
  TempDir dir;
  auto db = MustOpen(dir / "pellucine.db");
  {
    std::vector<Rows> held;
    // Twelve cursors keep twelve connections busy at once; when all of them come back, only
    // kMaxIdle stay in the pool.
    for (int i = 0; i < 12; ++i) {
      auto rows = db->Query(core::Context(), "SELECT 1");
      ASSERT_TRUE(rows);
      held.push_back(std::move(*rows));
    }
    EXPECT_LE(db->IdleConnections(), 1u);
  }
  EXPECT_EQ(db->IdleConnections(), DB::kMaxIdle);
}

TEST(Open, FilesAreOwnerOnlyAndCloseOnExec) {
  TempDir dir;
  fs::path file = dir / "pellucine.db";
  auto db = MustOpen(file);
  ASSERT_TRUE(db->Exec(core::Context(), "CREATE TABLE t (x INTEGER)"));
  auto rows = db->Query(core::Context(), "SELECT * FROM t");  // keeps a connection, and the WAL, open
  ASSERT_TRUE(rows);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path p = file.string() + suffix;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  int seen = 0;
  // Linux lists each open descriptor as a symlink to its target; only those under the temporary
  // directory are checked.
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(e.path(), ec);
    if (ec || !target.string().starts_with(dir.path().string())) continue;
    int fd = std::stoi(e.path().filename().string());
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // the directory iterator's own descriptor
    ++seen;
    EXPECT_TRUE(flags & FD_CLOEXEC) << target;
  }
  // The live cursor must hold at least two of the database's files open.
  EXPECT_GE(seen, 2);
}

// Closing any descriptor of the file drops every POSIX lock the process holds
// on it, which would let another process checkpoint and delete the live WAL.
TEST(Open, GrowingThePoolKeepsTheLocksOnTheFile) {
  TempDir dir;
  fs::path file = dir / "pellucine.db";
  auto db = MustOpen(file);
  ASSERT_TRUE(db->Exec(core::Context(), "CREATE TABLE t (x INTEGER)"));
  auto first = db->Query(core::Context(), "SELECT 1");
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first->Next());
  ASSERT_GE(testsupport::PosixLocksOn(::getpid(), file), 1) << "a WAL reader holds a lock on the file";
  std::vector<Rows> held;
  // Each round opens one more connection; the check after each round shows that opening it closed
  // no descriptor of the file.
  for (int i = 0; i < 4; ++i) {
    auto rows = db->Query(core::Context(), "SELECT count(*) FROM t");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(*rows->Next());
    held.push_back(std::move(*rows));
    EXPECT_GE(testsupport::PosixLocksOn(::getpid(), file), 1) << "after connection " << i + 2;
  }
  // A second handle on the same file, as the backup endpoint's, must not drop them either.
  auto other = MustOpen(file);
  EXPECT_GE(testsupport::PosixLocksOn(::getpid(), file), 1);
}

TEST(Open, ClosedHandleRefusesWork) {
  TempDir dir;
  auto db = MustOpen(dir / "pellucine.db");
  // Close empties the pool, and any later statement fails at once with the fixed closed message.
  db->Close();
  auto r = db->Exec(core::Context(), "SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sql: database is closed");
  EXPECT_EQ(db->IdleConnections(), 0u);
}

}  // namespace
}  // namespace pellucine::db
