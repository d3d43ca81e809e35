/*
 * Runs the folder functions against a test database: root order and cleaning, root lookup for a
 * file path, the fallback for a library with no folder rows, and the per-folder expansion of every
 * library.
 */
#include <gtest/gtest.h>

#include "db/testdb.h"
#include "library/library.h"

namespace pellucine::library {
namespace {

using db::TestDB;

TEST(Folders, OrderAndFallback) {
  TestDB t;
  auto q = t.q();
  auto lib = q.CreateLibrary(t.ctx(), "movie", "Movies", "/m/one/");
  ASSERT_TRUE(lib) << lib.error().message();
  // Creating the library also gives it a folder row for "/m/one/", so this adds a second root
  // after it.
  ASSERT_TRUE(q.CreateLibraryFolder(t.ctx(), lib->ID, "/m/two"));

  auto roots = Roots(t.ctx(), q, *lib);
  ASSERT_TRUE(roots);
  EXPECT_EQ(*roots, (std::vector<std::string>{"/m/one", "/m/two"}));

  // The file lies below "/m/two", so that root is chosen while the library's ID is kept.
  auto at = At(t.ctx(), q, *lib, "/m/two/x/y.mkv");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->Path, "/m/two");
  EXPECT_EQ(at->ID, lib->ID);

  // A library whose folder rows are gone reads as one folder made from its row.
  auto folders = q.ListLibraryFolders(t.ctx(), lib->ID);
  ASSERT_TRUE(folders);
  // Every folder row is deleted, leaving only the library row for Folders to fall back on.
  for (const auto& f : *folders) ASSERT_TRUE(q.DeleteLibraryFolder(t.ctx(), f.ID));
  auto fallback = Folders(t.ctx(), q, *lib);
  ASSERT_TRUE(fallback);
  ASSERT_EQ(fallback->size(), 1u);
  EXPECT_EQ((*fallback)[0].ID, 0);
  EXPECT_EQ((*fallback)[0].LibraryID, lib->ID);
  // The fallback keeps the library row's raw path with its trailing slash, unlike Roots, which
  // cleans it.
  EXPECT_EQ((*fallback)[0].Path, "/m/one/");
}

TEST(EachFolder, OneCopyPerFolderInOrder) {
  TestDB t;
  auto q = t.q();
  auto movies = q.CreateLibrary(t.ctx(), "movie", "Movies", "/m/a");
  auto tv = q.CreateLibrary(t.ctx(), "tv", "Shows", "/t/a");
  ASSERT_TRUE(movies && tv);
  ASSERT_TRUE(q.CreateLibraryFolder(t.ctx(), movies->ID, "/m/b"));
  ASSERT_TRUE(q.CreateLibraryFolder(t.ctx(), movies->ID, "/m/c"));

  auto each = EachFolder(t.ctx(), q);
  ASSERT_TRUE(each) << each.error().message();
  std::vector<std::pair<int64_t, std::string>> got;
  for (const auto& l : *each) got.emplace_back(l.ID, l.Path);
  // Movies yields one copy per folder in creation order; the TV library has only its first folder
  // and so appears once.
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, std::string>>{
                     {movies->ID, "/m/a"}, {movies->ID, "/m/b"}, {movies->ID, "/m/c"}, {tv->ID, "/t/a"}}));
}

}  // namespace
}  // namespace pellucine::library
