/*
 * Tests the lexical library check and the on-disk open. They use a temporary tree holding a real
 * file, two symbolic links that lead out of the library, one link that stays inside, the library
 * behind a link, and a named pipe. Each table row runs through LibraryRelative,
 * ValidateLibraryPath or OpenLibraryFile, and the assertions check both the error code and the
 * exact message.
 */
#include "playback/library_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "core/path.h"

namespace pellucine::playback {
namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

TEST(LibraryFileTest, CleanPath) {
  // An empty path becomes ".". A ".." above "/" is dropped for an absolute path, but it is kept
  // when a relative path climbs.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"", "."}, {"a//b/../c/.", "a/c"}, {"/../x", "/x"}, {"../../a", "../../a"}, {"a/../..", ".."}, {"/", "/"},
           {"/media/films/", "/media/films"}}) {
    EXPECT_EQ(core::CleanPath(in), want) << in;
  }
}

TEST(LibraryFileTest, LexicalCheck) {
  struct Case {
    std::string folder, path;
    bool inside;
    std::string rel;
  };
  // "/media/filmsX" is outside even though it shares the string prefix, because components are
  // compared whole. "..a" is an ordinary name, not a climb. A relative path against an absolute
  // folder is refused.
  std::vector<Case> cases = {
      {"/media/films", "/media/films/A/a.mkv", true, "A/a.mkv"},
      {"/media/films/", "/media/films//A/./a.mkv", true, "A/a.mkv"},
      {"/media/films", "/media/films", true, "."},
      {"/media/films", "/media/films/../tv/b.mkv", false, ""},
      {"/media/films", "/media/filmsX/c.mkv", false, ""},
      {"/media/films", "/media", false, ""},
      {"/media/films", "films/a.mkv", false, ""},
      {"/media/films", "", false, ""},
      {"/media/films", "/media/films/..a/b.mkv", true, "..a/b.mkv"},
  };
  for (const auto& c : cases) {
    auto rel = detail::LibraryRelative(c.folder, c.path);
    EXPECT_EQ(rel.has_value(), c.inside) << c.path;
    if (rel) {
      EXPECT_EQ(*rel, c.rel);
    } else {
      EXPECT_TRUE(rel.error().Is(kErrOutsideLibrary));
      EXPECT_EQ(rel.error().message(), "file is outside its library");
      // A lexically outside path must also fail validation and opening, before anything on disk is
      // consulted.
      EXPECT_FALSE(ValidateLibraryPath(c.folder, c.path));
      EXPECT_FALSE(OpenLibraryFile(c.folder, c.path));
    }
  }
}

class LibraryDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = (tmp_ / "lib").string();
    tmp_.WriteFile("lib/A/a.mkv", "movie");
    tmp_.WriteFile("outside/secret.mkv", "secret");
    // escape.mkv is an absolute link to a file outside, B is a relative folder link leading out,
    // alias.mkv stays inside, and linked-lib puts the whole library behind a link.
    fs::create_symlink(tmp_ / "outside/secret.mkv", tmp_ / "lib/A/escape.mkv");
    fs::create_symlink("../outside", tmp_ / "lib/B");  // a folder link leading out
    fs::create_symlink("a.mkv", tmp_ / "lib/A/alias.mkv");
    fs::create_symlink(tmp_ / "lib", tmp_ / "linked-lib");  // the library itself behind a link
    // The pipe shows that opening refuses a non-regular entry before reading it, since reading a
    // pipe with no writer would block.
    ASSERT_EQ(::mkfifo((tmp_ / "lib/A/pipe.mkv").c_str(), 0600), 0);
  }
  std::string P(const std::string& rel) const { return (tmp_ / rel).string(); }

  TempDir tmp_;
  std::string lib_;
};

TEST_F(LibraryDiskTest, ValidateResolvesLinks) {
  struct Case {
    std::string folder, path;
    bool ok;
  };
  // A missing file and a missing library both pass, because realpath fails with ENOENT and that
  // counts as no error. linked-lib passes because folder and path resolve through the same link.
  std::vector<Case> cases = {
      {"lib", "lib/A/a.mkv", true},
      {"lib", "lib/A/alias.mkv", true},
      {"lib", "lib/A/escape.mkv", false},
      {"lib", "lib/B/secret.mkv", false},
      {"lib", "lib/A/missing.mkv", true},
      {"missing-lib", "missing-lib/x.mkv", true},
      {"linked-lib", "linked-lib/A/a.mkv", true},
  };
  for (const auto& c : cases) {
    auto st = ValidateLibraryPath(P(c.folder), P(c.path));
    EXPECT_EQ(st.has_value(), c.ok) << c.path;
    if (!st) {
      EXPECT_TRUE(st.error().Is(kErrOutsideLibrary)) << st.error().message();
    }
  }
}

TEST_F(LibraryDiskTest, OpenStaysBeneathTheFolder) {
  for (const auto& [folder, path] : std::vector<std::pair<std::string, std::string>>{
           {"lib", "lib/A/a.mkv"}, {"lib", "lib/A/alias.mkv"}, {"linked-lib", "linked-lib/A/a.mkv"}}) {
    auto f = OpenLibraryFile(P(folder), P(path));
    ASSERT_TRUE(f) << path << ": " << f.error().message();
    char buf[16];
    EXPECT_EQ(::read(f->fd(), buf, sizeof buf), 5) << path;
    EXPECT_EQ(std::string(buf, 5), "movie");
  }
  // The escaping paths fail with the EXDEV text that ErrnoText gives for a component leaving the
  // root.
  for (const auto& path : {"lib/A/escape.mkv", "lib/B/secret.mkv"}) {
    auto f = OpenLibraryFile(lib_, P(path));
    ASSERT_FALSE(f) << path;
    EXPECT_NE(f.error().message().find("path escapes from parent"), std::string::npos) << f.error().message();
  }
  auto missing = OpenLibraryFile(lib_, P("lib/A/missing.mkv"));
  ASSERT_FALSE(missing);
  // The message carries the relative path, which shows that LibraryRelative ran before the open.
  EXPECT_EQ(missing.error().message(), "openat A/missing.mkv: no such file or directory");
}

TEST_F(LibraryDiskTest, OnlyRegularFilesOpen) {
  // "lib" itself becomes the relative path ".", a directory. The fstat of the O_PATH probe rejects
  // it before any read open.
  for (const auto& path : {"lib", "lib/A", "lib/A/pipe.mkv"}) {
    auto f = OpenLibraryFile(lib_, P(path));
    ASSERT_FALSE(f) << path;
    EXPECT_TRUE(f.error().Is(kErrNotRegularFile)) << path << ": " << f.error().message();
    EXPECT_EQ(f.error().message(), "media is not a regular file");
  }
}

TEST_F(LibraryDiskTest, ComponentWalkRefusesEveryLink) {
  const OpenOptions walk{.ComponentWalk = true};
  auto ok = OpenLibraryFile(lib_, P("lib/A/a.mkv"), walk);
  EXPECT_TRUE(ok) << ok.error().message();
  // alias.mkv stays inside the library, yet it fails here because the walk opens every component
  // with O_NOFOLLOW.
  for (const auto& path : {"lib/A/escape.mkv", "lib/B/secret.mkv", "lib/A/alias.mkv"}) {
    EXPECT_FALSE(OpenLibraryFile(lib_, P(path), walk)) << path;
  }
  // The walk still reaches the regular-file check and refuses the folder and the pipe with
  // kErrNotRegularFile.
  for (const auto& path : {"lib", "lib/A/pipe.mkv"}) {
    auto f = OpenLibraryFile(lib_, P(path), walk);
    ASSERT_FALSE(f);
    EXPECT_TRUE(f.error().Is(kErrNotRegularFile)) << path << ": " << f.error().message();
  }
}

}  // namespace
}  // namespace pellucine::playback
