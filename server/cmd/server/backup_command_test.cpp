/*
 * Tests the backup command against a migrated database in a temporary data directory that holds a
 * small config.yaml. Each test runs BackupCommand with PELLUCINE_DATA_DIR pointing there and
 * collects what it prints. The resulting archives are read back with libarchive as gzip-compressed
 * tar, and file modes are checked with stat.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "commands.h"
#include "db/db.h"
#include "db/migrate.h"
#include "support/temp_dir.h"

namespace pellucine::cmd {
namespace {

namespace fs = std::filesystem;

// The members of a tar.gz file: name to content.
std::map<std::string, std::string> Members(const fs::path& file) {
  // Reads every entry's data to its end; a repeated member name keeps the last content.
  std::map<std::string, std::string> out;
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  EXPECT_EQ(archive_read_open_filename(a, file.c_str(), 16384), ARCHIVE_OK);
  archive_entry* e = nullptr;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string content;
    char buf[8192];
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
    out[archive_entry_pathname(e)] = content;
  }
  archive_read_free(a);
  return out;
}

mode_t Mode(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Masking drops the file-type bits and leaves the permissions, e.g. 0100600 becomes 0600.
  return st.st_mode & 0777;
}

class BackupCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = db::Open((dir / "pellucine.db").string());
    ASSERT_TRUE(database) << database.error().message();
    ASSERT_TRUE(db::Migrate(core::Context(), **database));
    dir.WriteFile("config.yaml", "log:\n  level: warn\n");
  }
  core::Status Run(const std::vector<std::string>& args) {
    return BackupCommand(args, [this](std::string_view s) { out += s; },
                         config::MapEnv({{"PELLUCINE_DATA_DIR", dir.path().string()}}));
  }
  testsupport::TempDir dir;
  std::string out;
};

// Two runs in a row must print two different archive paths under backups/. Each archive must be
// owner-only and hold exactly two members, and the backups directory itself must be 0700.
TEST_F(BackupCommandTest, WithoutPathSavesAndPrintsTheArchive) {
  ASSERT_TRUE(Run({}));
  ASSERT_TRUE(Run({}));
  std::istringstream lines(out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_NE(first, second);
  for (const auto& p : {first, second}) {
    EXPECT_EQ(fs::path(p).parent_path(), dir / "backups") << p;
    EXPECT_EQ(Mode(p), 0600u);
    auto members = Members(p);
    EXPECT_EQ(members.size(), 2u);
    EXPECT_EQ(members["config.yaml"], "log:\n  level: warn\n");
  }
  EXPECT_EQ(Mode(dir / "backups"), 0700u);
}

TEST_F(BackupCommandTest, WithPathWritesThereAndTheSnapshotMigrates) {
  testsupport::TempDir elsewhere;
  fs::path target = elsewhere / "out.tar.gz";
  // The extra "ignored" argument shows that only the first one counts; nothing is printed and no
  // backups directory appears.
  ASSERT_TRUE(Run({target.string(), "ignored"}));
  EXPECT_EQ(out, "");
  EXPECT_EQ(Mode(target), 0600u);
  EXPECT_FALSE(fs::exists(dir / "backups"));

  auto members = Members(target);
  ASSERT_TRUE(members.contains("pellucine.db"));
  fs::path restored = elsewhere / "restored.db";
  // The database member is written out and migrated to show that the snapshot is a usable
  // database.
  std::ofstream(restored, std::ios::binary) << members["pellucine.db"];
  auto database = db::Open(restored.string());
  ASSERT_TRUE(database) << database.error().message();
  auto st = db::Migrate(core::Context(), **database);
  EXPECT_TRUE(st) << st.error().message();
}

TEST_F(BackupCommandTest, ExistingFileIsReplacedAndKeepsItsMode) {
  // A 100000-byte file with mode 0644 checks that the file is truncated and that its mode
  // survives, since the 0600 given to open applies only to new files.
  auto target = dir.WriteFile("keep/old.tar.gz", std::string(100000, 'x'));
  fs::permissions(target, fs::perms(0644));
  ASSERT_TRUE(Run({target.string()}));
  EXPECT_EQ(Mode(target), 0644u);
  EXPECT_TRUE(Members(target).contains("pellucine.db"));
}

TEST_F(BackupCommandTest, UnwritablePathFails) {
  // The parent folder does not exist, so open fails and the error text must carry the system's
  // no-such-file wording.
  auto r = Run({(dir / "missing-folder/out.tar.gz").string()});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("no such file or directory"), std::string::npos) << r.error().message();
}

}  // namespace
}  // namespace pellucine::cmd
