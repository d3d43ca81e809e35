/*
 * Exercises the library and folder queries, each test on a fresh CatalogueFixture: folder
 * positions on create, delete and move, list ordering, path uniqueness, missing-row errors,
 * scan-status fields, and the counts reported before a library is removed. Rows are built through
 * fixture helpers and then read back through the queries, so the expectations pin the queries'
 * behaviour rather than the helpers'.
 */
#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Reduces folders to (path, position) pairs so a whole listing, order included, can be checked in
// one EXPECT_EQ.
std::vector<std::pair<std::string, int64_t>> Positions(const std::vector<LibraryFolder>& folders) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& f : folders) out.emplace_back(f.Path, f.Position);
  return out;
}

TEST(LibraryQueries, NewLibraryHasItsFirstFolderAndPositionsGrow) {
  CatalogueFixture f;
  auto q = f.q();
  // An empty catalogue reports no libraries; creating one with a path also creates its first
  // folder at position 0, as the final listing shows.
  EXPECT_FALSE(*q.HasLibraries(f.ctx()));
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  EXPECT_TRUE(*q.HasLibraries(f.ctx()));
  auto more = f.AddFolder(lib.ID, "/m/more");
  // The library's own folder holds 0, so the first added folder gets 1; third and last then take 2
  // and 3.
  EXPECT_EQ(more.Position, 1);
  auto third = f.AddFolder(lib.ID, "/m/third");
  f.AddFolder(lib.ID, "/m/last");
  // Gaps stay: with folders at 0 and 3 the next one gets 4.
  ASSERT_TRUE(q.DeleteLibraryFolder(f.ctx(), more.ID));
  ASSERT_TRUE(q.DeleteLibraryFolder(f.ctx(), third.ID));
  f.AddFolder(lib.ID, "/m/next");
  using P = std::pair<std::string, int64_t>;
  // Comparing the full vector also checks that the listing comes back in position order.
  EXPECT_EQ(Positions(*q.ListLibraryFolders(f.ctx(), lib.ID)),
            (std::vector<P>{{"/m/films", 0}, {"/m/last", 3}, {"/m/next", 4}}));
}

// Starting layout: A holds /m/a at 0 and /m/a2 at 1; B holds /m/b at 0.
TEST(LibraryQueries, MoveFolderGoesToTheEndOfItsTarget) {
  CatalogueFixture f;
  auto q = f.q();
  auto a = f.AddLibrary("movie", "A", "/m/a");
  auto b = f.AddLibrary("movie", "B", "/m/b");
  auto extra = f.AddFolder(a.ID, "/m/a2");
  auto first_of_b = q.ListLibraryFolders(f.ctx(), b.ID)->front();
  // A scan time is set before the move to check that moving keeps it.
  ASSERT_TRUE(q.SetLibraryFolderScannedAt(f.ctx(), "2024-05-01T00:00:00.000Z", extra.ID));

  ASSERT_TRUE(q.MoveLibraryFolder(f.ctx(), b.ID, extra.ID));
  auto moved = *q.GetLibraryFolder(f.ctx(), extra.ID);
  EXPECT_EQ(moved.LibraryID, b.ID);
  // B's only folder sits at 0, so the moved folder lands at 0 + 1 = 1.
  EXPECT_EQ(moved.Position, 1);
  EXPECT_EQ(moved.LastScannedAt, "2024-05-01T00:00:00.000Z");

  // Into an empty library: position 0. Within its own library: after the others.
  ASSERT_TRUE(q.DeleteLibraryFolder(f.ctx(), q.ListLibraryFolders(f.ctx(), a.ID)->front().ID));
  // A is empty after the delete above, so first_of_b takes position 0 there.
  ASSERT_TRUE(q.MoveLibraryFolder(f.ctx(), a.ID, first_of_b.ID));
  EXPECT_EQ(q.GetLibraryFolder(f.ctx(), first_of_b.ID)->Position, 0);
  ASSERT_TRUE(q.MoveLibraryFolder(f.ctx(), b.ID, moved.ID));
  // B now holds only the moved folder, at 1; moving it into B again counts its own position,
  // giving 1 + 1 = 2 rather than leaving it at 1.
  EXPECT_EQ(q.GetLibraryFolder(f.ctx(), moved.ID)->Position, 2);
  EXPECT_FALSE(q.MoveLibraryFolder(f.ctx(), 999, moved.ID));  // no such library
}

TEST(LibraryQueries, ListsAreOrderedByteWise) {
  CatalogueFixture f;
  f.AddLibrary("tv", "Series", "/m/s");
  f.AddLibrary("movie", "anime", "/m/a");
  f.AddLibrary("movie", "Films", "/m/f");
  auto libs = *f.q().ListLibraries(f.ctx());
  std::vector<std::string> names;
  for (const auto& l : libs) names.push_back(l.Name);
  // The expected order matches sorting by type first ('movie' before 'tv') and then by name
  // byte-wise, where 'F' (0x46) precedes 'a' (0x61); a case-insensitive name sort would put anime
  // first.
  EXPECT_EQ(names, (std::vector<std::string>{"Films", "anime", "Series"}));
  auto folders = *f.q().ListFolders(f.ctx());
  ASSERT_EQ(folders.size(), 3u);
  // One folder per library; the first two come back in ascending library id.
  EXPECT_LT(folders[0].LibraryID, folders[1].LibraryID);
}

TEST(LibraryQueries, UniquePathsAndMissingRows) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  f.AddFolder(lib.ID, "/m/other");
  // A new library's path clashes both with another library's path and with a plain folder path, so
  // library paths and folder paths fall under one uniqueness rule.
  for (auto r : {q.CreateLibrary(f.ctx(), "tv", "X", "/m/films"), q.CreateLibrary(f.ctx(), "tv", "Y", "/m/other")}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(IsUniqueViolation(r.error())) << r.error().message();
  }
  EXPECT_FALSE(q.CreateLibrary(f.ctx(), "music", "M", "/m/music"));  // type check
  auto folder = q.CreateLibraryFolder(f.ctx(), lib.ID, "/m/other");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(IsUniqueViolation(folder.error()));

  // Updating a missing id fails with kErrNoRows, while deleting one succeeds, so DeleteLibrary's
  // result cannot be used to detect absence.
  auto upd = q.UpdateLibrary(f.ctx(), "X", "/m/x", 999);
  ASSERT_FALSE(upd);
  EXPECT_TRUE(upd.error().Is(kErrNoRows));
  EXPECT_TRUE(q.DeleteLibrary(f.ctx(), 999));
  EXPECT_TRUE(q.GetLibrary(f.ctx(), 999).error().Is(kErrNoRows));
}

TEST(LibraryQueries, RenamingThePathMovesTheFirstFolder) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  // Changing the path through UpdateLibrary renames the library's first folder as well;
  // SetLibraryPath does the same below.
  auto updated = *q.UpdateLibrary(f.ctx(), "Movies", "/m/movies", lib.ID);
  EXPECT_EQ(updated.Name, "Movies");
  EXPECT_EQ(q.ListLibraryFolders(f.ctx(), lib.ID)->front().Path, "/m/movies");
  ASSERT_TRUE(q.SetLibraryPath(f.ctx(), "/m/films2", lib.ID));
  EXPECT_EQ(q.ListLibraryFolders(f.ctx(), lib.ID)->front().Path, "/m/films2");
}

TEST(LibraryQueries, ScanOutcomes) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m/films");
  ASSERT_TRUE(q.SetLibraryScannedAt(f.ctx(), "2024-01-01T00:00:00.000Z", lib.ID));
  // Recording an error leaves LastScannedAt at the earlier success.
  ASSERT_TRUE(q.SetLibraryScanError(f.ctx(), "disk gone", "2024-01-02T00:00:00.000Z", lib.ID));
  auto l = *q.GetLibrary(f.ctx(), lib.ID);
  EXPECT_EQ(l.LastScannedAt, "2024-01-01T00:00:00.000Z");
  EXPECT_EQ(l.LastScanError, "disk gone");
  // A later successful scan clears both error fields.
  ASSERT_TRUE(q.SetLibraryScannedAt(f.ctx(), "2024-01-03T00:00:00.000Z", lib.ID));
  l = *q.GetLibrary(f.ctx(), lib.ID);
  EXPECT_EQ(l.LastScanError, std::nullopt);
  EXPECT_EQ(l.LastScanErrorAt, std::nullopt);

  auto folder = q.ListLibraryFolders(f.ctx(), lib.ID)->front();
  ASSERT_TRUE(q.SetLibraryFolderScannedAt(f.ctx(), "2024-01-01T00:00:00.000Z", folder.ID));
  ASSERT_TRUE(q.SetLibraryFolderScanError(f.ctx(), "boom", "2024-01-02T00:00:00.000Z", folder.ID));
  // For folders, Unscanned clears the scan time and both error fields together.
  ASSERT_TRUE(q.SetLibraryFolderUnscanned(f.ctx(), folder.ID));
  auto fo = *q.GetLibraryFolder(f.ctx(), folder.ID);
  EXPECT_EQ(fo.LastScannedAt, std::nullopt);
  EXPECT_EQ(fo.LastScanError, std::nullopt);
  EXPECT_EQ(fo.LastScanErrorAt, std::nullopt);
}

TEST(LibraryQueries, RemovalCounts) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/m/tv");
  auto other = f.AddLibrary("tv", "Other", "/m/other");
  auto show = f.AddShow(lib.ID, 1, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  auto e1 = f.AddEpisode(s1, 1), e2 = f.AddEpisode(s1, 2);
  f.AddShow(other.ID, 2, "Elsewhere");
  auto film_lib = f.AddLibrary("movie", "Films", "/m/films");
  auto film = f.AddMovie(film_lib.ID, 10, "Film");
  // Both files belong to lib; only the second is marked missing below.
  auto present = f.AddFile(lib.ID, "/m/tv/a.mkv");
  auto missing = f.AddFile(lib.ID, "/m/tv/b.mkv");
  f.AddTrailer(lib.ID, "/m/tv/trailer.mkv");
  ASSERT_TRUE(q.MarkMediaFilesMissing(f.ctx(), {missing.ID}));
  (void)present;

  // Only lib's rows count: the show in other and the movie in film_lib are excluded, giving 1 show
  // and its 2 episodes.
  auto c = *q.CountLibraryRemoval(f.ctx(), lib.ID);
  EXPECT_EQ(c.Movies, 0);
  EXPECT_EQ(c.Shows, 1);
  EXPECT_EQ(c.Episodes, 2);
  EXPECT_EQ(c.Files, 2);  // missing counted, trailer not

  auto none = *q.CountLibraryWatchState(f.ctx(), lib.ID);
  EXPECT_EQ(none.Watched + none.InProgress + none.People, 0);
  auto u = f.AddUser("ann");
  // Per the expectations below, Watch with true counts under Watched and with false under
  // InProgress.
  f.Watch(u, "episode", e1.ID, true);
  f.Watch(u, "episode", e2.ID, true);
  f.Watch(u, "movie", film.ID, false);
  auto w = *q.CountLibraryWatchState(f.ctx(), lib.ID);
  EXPECT_EQ(w.Watched, 2);
  EXPECT_EQ(w.InProgress, 0);
  // People counts distinct users: two watched episodes by ann give 1, not 2.
  EXPECT_EQ(w.People, 1);
  // The in-progress movie counts only toward film_lib, never toward lib.
  auto wf = *q.CountLibraryWatchState(f.ctx(), film_lib.ID);
  EXPECT_EQ(wf.Watched, 0);
  EXPECT_EQ(wf.InProgress, 1);
  EXPECT_EQ(wf.People, 1);
}

}  // namespace
}  // namespace pellucine::db
