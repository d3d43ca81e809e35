/*
 * Tests folder checking and first-run seeding against a temporary database and a temporary
 * directory tree. Captured gathers every log line into one string so tests can look for messages.
 * Libraries and Seeded read back the stored libraries and the seed setting after each call.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "db/testdb.h"
#include "library/library.h"

namespace pellucine::library {
namespace {

namespace fs = std::filesystem;
using db::TestDB;

struct Captured {
  std::string text;
  // The lambda appends each formatted line plus a newline to text, so this Captured must outlive
  // every logger it hands out.
  core::Logger logger() {
    return core::Logger(core::level::kDebug, core::Logger::Format::kText,
                        [this](std::string_view line) { text += std::string(line) + "\n"; });
  }
};

std::vector<std::pair<std::string, std::string>> Libraries(TestDB& t) {
  auto libs = t.q().ListLibraries(t.ctx());
  EXPECT_TRUE(libs);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : *libs) out.emplace_back(l.Type + " " + l.Name, l.Path);
  return out;
}

std::optional<std::string> Seeded(TestDB& t) {
  auto v = t.q().GetSetting(t.ctx(), "libraries.seeded");
  // Any read error, a missing row included, becomes nullopt, so an unseeded database and a failed
  // read look alike here.
  if (!v) return std::nullopt;
  return *v;
}

TEST(Unusable, Reasons) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "dots/.hidden");
  dir.WriteFile("dots/.DS_Store", "");
  dir.WriteFile("full/film.mkv", "");
  dir.WriteFile("file.txt", "");
  EXPECT_EQ(Unusable((dir / "missing").string()), "folder not found");
  EXPECT_EQ(Unusable((dir / "file.txt").string()), "not a folder");
  EXPECT_EQ(Unusable((dir / "empty").string()), "folder is empty");
  // A folder holding only dot entries, a hidden directory and a hidden file, still counts as
  // empty.
  EXPECT_EQ(Unusable((dir / "dots").string()), "folder is empty");
  EXPECT_EQ(Unusable((dir / "full").string()), "");
  // Root ignores directory permissions, so the unreadable-folder case is only tried as another
  // user.
  if (::geteuid() != 0) {
    fs::create_directories(dir / "locked/x");
    ::chmod((dir / "locked").c_str(), 0300);
    EXPECT_TRUE(Unusable((dir / "locked").string()).starts_with("folder can't be read: "));
    ::chmod((dir / "locked").c_str(), 0755);
  }
}

TEST(EnsureFromConfig, SeedsUsableFoldersOnce) {
  TestDB t;
  auto q = t.q();
  Captured log;
  auto movies = t.dir().WriteFile("media/movies/film.mkv", "").parent_path().string();
  // This folder is never created, so the TV entry is logged as not found while the movie one is
  // added.
  auto tv = (t.dir() / "media/tv-missing").string();

  ASSERT_TRUE(EnsureFromConfig(t.ctx(), q, movies, tv, log.logger()));
  EXPECT_EQ(Libraries(t), (std::vector<std::pair<std::string, std::string>>{{"movie Movies", movies}}));
  EXPECT_EQ(Seeded(t), "1");
  EXPECT_NE(log.text.find("library added from config"), std::string::npos);
  EXPECT_NE(log.text.find("library folder from config not added"), std::string::npos);
  EXPECT_NE(log.text.find("folder not found"), std::string::npos);

  // Once seeded nothing is read or created, even after every library is gone.
  auto libs = q.ListLibraries(t.ctx());
  ASSERT_TRUE(libs);
  for (const auto& l : *libs) ASSERT_TRUE(q.DeleteLibrary(t.ctx(), l.ID));
  // Both arguments now name a usable folder, yet the stored mark makes the call return before
  // anything is read.
  ASSERT_TRUE(EnsureFromConfig(t.ctx(), q, movies, movies, log.logger()));
  EXPECT_TRUE(Libraries(t).empty());
}

TEST(EnsureFromConfig, NothingUsableLeavesItUnmarked) {
  TestDB t;
  auto q = t.q();
  Captured log;
  auto dots = t.dir() / "dots";
  fs::create_directories(dots / ".git");
  // Empty config paths are skipped without a warning; the second call logs the dot-only folder as
  // empty.
  ASSERT_TRUE(EnsureFromConfig(t.ctx(), q, "", "", log.logger()));
  ASSERT_TRUE(EnsureFromConfig(t.ctx(), q, dots.string(), "", log.logger()));
  EXPECT_NE(log.text.find("folder is empty"), std::string::npos);
  EXPECT_TRUE(Libraries(t).empty());
  // Nothing was created, so the mark must be absent and a later run may still seed.
  EXPECT_FALSE(Seeded(t));
}

TEST(EnsureFromConfig, ExistingLibraryMarksWithoutAdding) {
  TestDB t;
  auto q = t.q();
  Captured log;
  // A library made by hand before seeding; its presence blocks both config folders, though each is
  // usable.
  ASSERT_TRUE(q.CreateLibrary(t.ctx(), "tv", "Mine", "/srv/tv"));
  auto a = t.dir().WriteFile("a/x.mkv", "").parent_path().string();
  auto b = t.dir().WriteFile("b/y.mkv", "").parent_path().string();
  ASSERT_TRUE(EnsureFromConfig(t.ctx(), q, a, b, log.logger()));
  EXPECT_EQ(Libraries(t), (std::vector<std::pair<std::string, std::string>>{{"tv Mine", "/srv/tv"}}));
  EXPECT_EQ(Seeded(t), "1");
}

}  // namespace
}  // namespace pellucine::library
