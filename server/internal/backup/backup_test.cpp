/*
 * Tests backups against a temporary database from db::TestDB. Archives are written to an in-memory
 * writer and read back with libarchive, and the snapshot is queried straight from the extracted
 * file. Save, List, pruning, naming, keep parsing and the nightly schedule are checked on disk
 * with fixed or manually advanced clocks.
 */
#include "backup/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "db/testdb.h"

namespace pellucine::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One archive entry as read back, with its whole content.
struct Member {
  std::string name;
  mode_t mode = 0;
  int64_t size = 0;
  time_t mtime = 0;
  std::string content;
};

// Reads a gzip tar from memory. A header error ends the loop without a failure, so a cut archive
// shows up as fewer members.
std::vector<Member> ReadArchive(const std::string& bytes) {
  std::vector<Member> out;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    Member m;
    m.name = archive_entry_pathname(e);
    m.mode = archive_entry_mode(e);
    m.size = archive_entry_size(e);
    m.mtime = archive_entry_mtime(e);
    // Data is read until 0 (end of entry) or a negative value (error).
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) m.content.append(buf, static_cast<size_t>(n));
    out.push_back(std::move(m));
  }
  archive_read_free(a);
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::vector<Member>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.name);
  return out;
}

// The names in dir that start with prefix, used to show that temporary folders and files are gone.
std::vector<std::string> Leftovers(const fs::path& dir, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
  return out;
}

// Runs one query on a database file and returns the first column of each row.
std::vector<std::string> QueryFile(const fs::path& file, const std::string& sql) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto* t = sqlite3_column_text(st, 0);
    // NULL columns come back as the text NULL so that comparisons stay plain.
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

class BackupTest : public ::testing::Test {
 protected:
  std::string dir() const { return t.dir().path().string(); }
  void Exec(const std::string& sql) {
    auto r = t.db().Exec(t.ctx(), sql);
    ASSERT_TRUE(r) << r.error().message();
  }
  // config is passed as the configuration path; empty means the data directory's config.yaml.
  std::string Archive(const std::string& config = "") {
    core::StringWriter w;
    auto st = Write(t.ctx(), t.db(), dir(), config, w);
    EXPECT_TRUE(st) << st.error().message();
    return w.str();
  }
  db::TestDB t;
};

TEST_F(BackupTest, BareDataDirectoryHoldsOnlyTheSnapshot) {
  auto members = ReadArchive(Archive());
  ASSERT_EQ(Names(members), std::vector<std::string>{"pellucine.db"});
  EXPECT_EQ(members[0].mode, static_cast<mode_t>(AE_IFREG | 0600));
  EXPECT_GT(members[0].size, 0);
  // A SQLite file begins with this 15-character header text.
  EXPECT_EQ(members[0].content.substr(0, 15), "SQLite format 3");
  // Write must have removed its temporary folder by the time it returns.
  EXPECT_TRUE(Leftovers(dir(), ".backup-").empty());
}

TEST_F(BackupTest, SnapshotIsScrubbedAndLiveDatabaseUntouched) {
  Exec("INSERT INTO users (id, name, password_hash, is_admin) VALUES (1, 'ann', 'h', 1)");
  Exec("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES ('secret-hash', 1, '2999-01-01T00:00:00Z')");
  Exec("INSERT INTO settings (key, value) VALUES ('auth.media_token_key', 'k3y'), ('server.name', 'Den')");
  Exec("INSERT INTO plex_connections (machine_identifier, origin, credential_ref, owner_plex_id, sync_enabled) "
       "VALUES ('m1', 'https://plex.example', 'cred-1', 7, 1)");

  auto members = ReadArchive(Archive());
  ASSERT_FALSE(members.empty());
  fs::path snap = t.dir() / "extracted.db";
  // members[0] is the snapshot, since Write always adds it first.
  std::ofstream(snap, std::ios::binary) << members[0].content;

  EXPECT_EQ(QueryFile(snap, "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
  EXPECT_EQ(QueryFile(snap, "SELECT key FROM settings ORDER BY key"), std::vector<std::string>{"server.name"});
  EXPECT_EQ(QueryFile(snap, "SELECT coalesce(credential_ref, 'NULL') || '|' || sync_enabled || '|' || problem "
                            "FROM plex_connections"),
            std::vector<std::string>{"NULL|0|restored_from_backup"});
  EXPECT_EQ(QueryFile(snap, "SELECT name FROM users"), std::vector<std::string>{"ann"});
  // Secure delete leaves no trace of the removed secrets in the file.
  EXPECT_EQ(members[0].content.find("secret-hash"), std::string::npos);
  EXPECT_EQ(members[0].content.find("k3y"), std::string::npos);

  // The live file still holds the secrets, which shows that Scrub changed only the copy.
  fs::path live = t.dir() / "pellucine.db";
  EXPECT_EQ(QueryFile(live, "SELECT count(*) FROM sessions"), std::vector<std::string>{"1"});
  EXPECT_EQ(QueryFile(live, "SELECT credential_ref FROM plex_connections"), std::vector<std::string>{"cred-1"});
}

TEST_F(BackupTest, MembersInOrderRegularFilesOnly) {
  t.dir().WriteFile("config.yaml", "port: 1234\n");
  t.dir().WriteFile("subtitles-downloaded/b/2.srt", "two");
  t.dir().WriteFile("subtitles-downloaded/a.srt", "one");
  t.dir().WriteFile("artwork/poster.jpg", "jpg");
  // transcode is not one of the archived folders, so it must not appear.
  t.dir().WriteFile("transcode/ignored.ts", "x");
  testsupport::TempDir outside;
  auto secret = outside.WriteFile("secret.txt", "outside");
  fs::create_directories(outside / "dir");
  outside.WriteFile("dir/inner.txt", "outside too");
  // A file link and a folder link pointing outside, plus a FIFO, must all be skipped.
  fs::create_symlink(secret, t.dir() / "artwork/link.jpg");
  fs::create_directory_symlink(outside / "dir", t.dir() / "artwork/linkdir");
  ASSERT_EQ(::mkfifo((t.dir() / "artwork/pipe").c_str(), 0600), 0);
  // A file older than a second keeps its time, rounded to the second.
  auto old = fs::file_time_type::clock::now() - 48h;
  fs::last_write_time(t.dir() / "artwork/poster.jpg", old);

  auto members = ReadArchive(Archive());
  // Snapshot, then config, then each folder depth first in sorted order, so a.srt comes before
  // b/2.srt.
  EXPECT_EQ(Names(members), (std::vector<std::string>{"pellucine.db", "config.yaml", "subtitles-downloaded/a.srt",
                                                       "subtitles-downloaded/b/2.srt", "artwork/poster.jpg"}));
  for (const auto& m : members) {
    EXPECT_EQ(m.mode, static_cast<mode_t>(AE_IFREG | 0600)) << m.name;
    EXPECT_EQ(m.content.find("outside"), std::string::npos) << m.name;
  }
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[1].content, "port: 1234\n");
  EXPECT_EQ(members[3].content, "two");
  struct stat st{};
  ASSERT_EQ(::stat((t.dir() / "artwork/poster.jpg").c_str(), &st), 0);
  // The same rounding as AddFile: half a second or more adds one second.
  EXPECT_EQ(members[4].mtime, st.st_mtim.tv_sec + (st.st_mtim.tv_nsec >= 500000000 ? 1 : 0));
}

TEST_F(BackupTest, ConfigurationFromItsOwnPath) {
  testsupport::TempDir elsewhere;
  auto cfg = elsewhere.WriteFile("pellucine.yaml", "log:\n  level: debug\n");
  t.dir().WriteFile("config.yaml", "not this one");
  // The file at its own path is archived under the fixed name config.yaml instead of the data
  // directory's copy.
  auto members = ReadArchive(Archive(cfg.string()));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].name, "config.yaml");
  EXPECT_EQ(members[1].content, "log:\n  level: debug\n");

  // A named configuration file that is missing adds nothing.
  EXPECT_EQ(Names(ReadArchive(Archive((elsewhere / "missing.yaml").string()))),
            std::vector<std::string>{"pellucine.db"});
}

TEST_F(BackupTest, WriterFailureIsReturnedAndTemporaryFolderRemoved) {
  struct Failing final : core::Writer {
    // Every write fails, and Write must return this text rather than libarchive's.
    core::Result<size_t> Write(std::string_view) override { return core::Fail("disk on fire"); }
  } w;
  auto st = Write(t.ctx(), t.db(), dir(), "", w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "disk on fire");
  EXPECT_TRUE(Leftovers(dir(), ".backup-").empty());
}

TEST_F(BackupTest, CanceledContextFailsTheSnapshotAndLeavesNoFiles) {
  // Canceled before Save, so the snapshot fails and Save must leave neither the temporary folder
  // nor a .tmp file.
  auto [ctx, cancel] = core::Context::WithCancel(t.ctx());
  cancel();
  auto saved = Save(ctx, t.db(), dir(), "", 0);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("snapshot database: ")) << saved.error().message();
  EXPECT_TRUE(Leftovers(dir(), ".backup-").empty());
  EXPECT_TRUE(List(dir()).empty());
  EXPECT_TRUE(Leftovers(t.dir() / "backups", "pellucine-backup-").empty());
}

TEST_F(BackupTest, SaveNamesModesAndNumbering) {
  fs::create_directories(t.dir() / "backups");
  // Starts looser than 0700 so that the test sees Save tighten it.
  fs::permissions(t.dir() / "backups", fs::perms(0755));
  // A fixed clock puts all three saves in the same millisecond, so they must be numbered -1 and
  // -2.
  core::FakeClock clock(core::TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 1 / 31)) + 8h + 5min + 9s +
                        120ms);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto p = Save(t.ctx(), t.db(), dir(), "", 0, clock);
    ASSERT_TRUE(p) << p.error().message();
    names.push_back(fs::path(*p).filename().string());
    struct stat st{};
    ASSERT_EQ(::stat(p->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"pellucine-backup-20260131-080509-120.tar.gz",
                                             "pellucine-backup-20260131-080509-120-1.tar.gz",
                                             "pellucine-backup-20260131-080509-120-2.tar.gz"}));
  struct stat st{};
  ASSERT_EQ(::stat((t.dir() / "backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No .tmp file is left after a successful save.
  EXPECT_TRUE(Leftovers(t.dir() / "backups", "pellucine-backup-20260131-080509-120.tar.gz.tmp").empty());
}

TEST_F(BackupTest, SavesInTheSameMillisecondNeverShareAName) {
  core::FakeClock clock(core::TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 2 / 1)));
  constexpr int kSaves = 4;
  std::vector<std::string> paths(kSaves);
  {
    // The jthreads join at the end of this block, before the results are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kSaves; ++i)
      threads.emplace_back([&, i] {
        auto p = Save(t.ctx(), t.db(), dir(), "", 0, clock);
        paths[i] = p ? *p : "error: " + p.error().message();
      });
  }
  // Four concurrent saves at one clock time must get four different names.
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kSaves));
  for (const auto& p : paths) {
    ASSERT_FALSE(p.starts_with("error")) << p;
    EXPECT_EQ(Names(ReadArchive(ReadFile(p))), std::vector<std::string>{"pellucine.db"});
  }
  EXPECT_EQ(List(dir()).size(), static_cast<size_t>(kSaves));
}

TEST_F(BackupTest, PruneKeepsTheNewest) {
  fs::path folder = t.dir() / "backups";
  // Ten old archives, ten days back and one hour apart, so both new saves sort above them.
  auto base = fs::file_time_type::clock::now() - 240h;
  for (int i = 0; i < 10; ++i) {
    auto p = t.dir().WriteFile("backups/pellucine-backup-2025010" + std::to_string(i) + "-000000-000.tar.gz", "x");
    fs::last_write_time(p, base + std::chrono::hours(i));
  }
  // A keep of 0 prunes nothing, leaving 11 archives.
  ASSERT_TRUE(Save(t.ctx(), t.db(), dir(), "", 0));
  EXPECT_EQ(List(dir()).size(), 11u);

  // There are 12 archives with a keep of 7, so the five oldest (days 0 to 4) are deleted.
  auto saved = Save(t.ctx(), t.db(), dir(), "", 7);
  ASSERT_TRUE(saved);
  auto left = List(dir());
  ASSERT_EQ(left.size(), 7u);
  EXPECT_EQ(left[0].Name, fs::path(*saved).filename().string());
  // The two saves and the five newest of the old ten remain.
  EXPECT_EQ(left.back().Name, "pellucine-backup-20250105-000000-000.tar.gz");
  EXPECT_FALSE(fs::exists(folder / "pellucine-backup-20250104-000000-000.tar.gz"));
}

TEST(BackupList, FiltersAndSorts) {
  testsupport::TempDir d;
  EXPECT_TRUE(List(d.path().string()).empty());
  auto older = d.WriteFile("backups/pellucine-backup-a.tar.gz", "12345");
  auto newer = d.WriteFile("backups/pellucine-backup-b.tar.gz", "1");
  d.WriteFile("backups/notes.txt", "n");
  // A .tmp file and a folder with a matching name must both be filtered out.
  d.WriteFile("backups/pellucine-backup-c.tar.gz.tmp", "t");
  fs::create_directories(d / "backups/pellucine-backup-dir.tar.gz");
  // older is backdated by an hour so that the expected order doesn't depend on write timing.
  fs::last_write_time(older, fs::file_time_type::clock::now() - 1h);
  auto list = List(d.path().string());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "pellucine-backup-b.tar.gz");
  EXPECT_EQ(list[1].Name, "pellucine-backup-a.tar.gz");
  EXPECT_EQ(list[1].Size, 5);
  EXPECT_GT(list[0].ModTime, list[1].ModTime);
}

// Differently written paths to the data directory's own config.yaml count as not elsewhere.
TEST(BackupConfigElsewhere, Cases) {
  struct Case {
    std::string data_dir, config, want;
  } cases[] = {
      {"/srv/data", "", ""},
      {"/srv/data", "/srv/data/config.yaml", ""},
      {"/srv/data", "/srv/./data/config.yaml", ""},
      {"./data", "data/config.yaml", ""},
      {"/srv/data", "/etc/pellucine/config.yaml", "/etc/pellucine/config.yaml"},
      {"/srv/data", "/srv/data/other.yaml", "/srv/data/other.yaml"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigElsewhere(c.data_dir, c.config), c.want) << c.config;
}

TEST(BackupParseKeep, Cases) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  } cases[] = {{"7", 7}, {"0", 0}, {"+3", 3}, {"-2", -2}, {"abc", std::nullopt}, {"", std::nullopt},
               {" 7", std::nullopt}, {"7x", std::nullopt}, {"99999999999999999999", std::nullopt}};
  // A negative number parses; empty text, spaces, trailing letters and out-of-range digits do not.
  for (const auto& c : cases) {
    auto got = ParseKeep(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_EQ(ParseKeep("abc").error().message(), "strconv.Atoi: parsing \"abc\": invalid syntax");
}

TEST(BackupArchiveName, Format) {
  auto t = core::TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 1 / 31)) + 8h + 5min + 9s + 120ms;
  EXPECT_EQ(ArchiveName(t), "pellucine-backup-20260131-080509-120.tar.gz");
  EXPECT_EQ(ArchiveName(t, 3), "pellucine-backup-20260131-080509-120-3.tar.gz");
}

TEST_F(BackupTest, NightlyRunsAfterFiveMinutesThenDaily) {
  core::ManualClock clock;
  std::mutex mu;
  std::vector<std::string> lines;
  core::Logger log(core::level::kDebug, core::Logger::Format::kText, [&](std::string_view l) {
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  std::atomic<int> keep_text_calls{0};
  std::string keep_text = "2";
  KeepFunc keep = [&](const core::Context&) {
    ++keep_text_calls;
    std::lock_guard lock(mu);
    return ParseKeep(keep_text);
  };
  auto [ctx, cancel] = core::Context::WithCancel(t.ctx());
  std::jthread task([&, ctx = ctx] { RunNightly(ctx, t.db(), dir(), "", keep, log, clock); });

  // Waits until the task is asleep before moving the clock, so an advance can't race the first
  // Sleep.
  clock.WaitForSleepCalls(1);
  // One second short of five minutes: no run yet, and keep has not been asked.
  clock.Advance(5min - 1s);
  EXPECT_EQ(keep_text_calls.load(), 0);
  clock.Advance(1s);
  // The second Sleep call means the first run has finished.
  clock.WaitForSleepCalls(2);
  EXPECT_EQ(List(dir()).size(), 1u);

  // Off: a keep that is not a number skips the run without a log line.
  {
    std::lock_guard lock(mu);
    keep_text = "abc";
  }
  // Moves the clock to start+24h, the next tick.
  clock.Advance(24h - 5min);
  clock.WaitForSleepCalls(3);
  // keep was asked a second time, but the invalid text skipped the save.
  EXPECT_EQ(keep_text_calls.load(), 2);
  EXPECT_EQ(List(dir()).size(), 1u);

  {
    std::lock_guard lock(mu);
    keep_text = "1";
  }
  // start+48h: a keep of 1 saves a second archive, then prunes back to one.
  clock.Advance(24h);
  clock.WaitForSleepCalls(4);
  EXPECT_EQ(List(dir()).size(), 1u);  // pruned to one

  cancel();
  task.join();
  std::lock_guard lock(mu);
  // Two runs saved, so there are two log lines; the skipped run logs nothing.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_NE(l.find("msg=\"backup written\""), std::string::npos) << l;
}

}  // namespace
}  // namespace pellucine::backup
