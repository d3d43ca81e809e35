#include "scanner/spell.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/testdb.h"

namespace pellucine::scanner {
namespace {

namespace fs = std::filesystem;
const std::string kNFC = "Am\xC3\xA9lie";     // é composed
const std::string kNFD = "Ame\xCC\x81lie";    // e + combining acute

TEST(Spell, Basics) {
  EXPECT_TRUE(Invariant("plain/ascii"));
  EXPECT_FALSE(Invariant(kNFC));
  EXPECT_FALSE(Invariant(kNFD));
  EXPECT_EQ(NthIndex("/a/b/c", '/', 1), 0);
  EXPECT_EQ(NthIndex("/a/b/c", '/', 3), 4);
  EXPECT_EQ(NthIndex("/a/b/c", '/', 4), -1);

  // ASCII names are taken as given, existing or not, without listing.
  auto [name, found] = EntryNamed("/nonexistent-folder", "Any Name");
  EXPECT_TRUE(found);
  EXPECT_EQ(name, "Any Name");
}

TEST(Spell, DiskSpellingWins) {
  testsupport::TempDir dir;
  const std::string root = dir.path().string();
  fs::create_directories(dir.path() / kNFC / "Season 1");
  // The other form requested: the disk's composed spelling comes back.
  Spelled s = Spell(root, kNFD + "/Season 1/e.mkv");
  EXPECT_EQ(s.path, root + "/" + kNFC + "/Season 1/e.mkv");
  // An ASCII name has one spelling and is not looked up: it counts as found.
  EXPECT_EQ(s.deepest, s.path);
  EXPECT_EQ(s.rest, "");
  Spelled gone = Spell(root, kNFD + "/" + kNFD);
  EXPECT_EQ(gone.deepest, root + "/" + kNFC);
  EXPECT_EQ(gone.rest, kNFD);
  // Letter case is never folded.
  Spelled lower = Spell(root, "am\xC3\xA9lie");
  EXPECT_EQ(lower.rest, "am\xC3\xA9lie");
  EXPECT_EQ(lower.deepest, root);

  // An entry in exactly the requested spelling is kept even when its twin in
  // the other form is there too.
  fs::create_directories(dir.path() / "both" / kNFC);
  fs::create_directories(dir.path() / "both" / kNFD);
  EXPECT_EQ(Spell(root, "both/" + kNFD).path, root + "/both/" + kNFD);
  EXPECT_EQ(Spell(root, "both/" + kNFC).path, root + "/both/" + kNFC);
}

TEST(Spell, GonePathsTakeTheStoredSpelling) {
  db::TestDB t;
  auto q = t.q();
  testsupport::TempDir dir;
  const std::string root = dir.path().string();
  auto lib = q.CreateLibrary(t.ctx(), "movie", "Movies", root);
  ASSERT_TRUE(lib);
  db::UpsertMediaFileParams p;
  p.LibraryID = lib->ID;
  p.Path = root + "/" + kNFD + "/film.mkv";  // stored decomposed, folder gone from disk
  p.Mtime = p.LastSeenAt = p.AddedAt = "2024-01-01T00:00:00.000Z";
  ASSERT_TRUE(q.UpsertMediaFile(t.ctx(), p));

  auto spelled = SpellPaths(t.ctx(), q, core::Logger(), lib->ID, root,
                            {root + "/" + kNFC, root + "/" + kNFC + "/film.mkv", root + "/Gone (2001)",
                             root + "/" + kNFC + "x"});
  // Sorted in byte order; the film collapses into its folder.
  EXPECT_EQ(spelled, (std::vector<std::string>{root + "/" + kNFD, root + "/" + kNFC + "x",
                                               root + "/Gone (2001)"}));
}

}  // namespace
}  // namespace pellucine::scanner
