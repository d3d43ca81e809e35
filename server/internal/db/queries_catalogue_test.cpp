/*
 * Checks that ListMovieFiles returns one film's files sorted by path, whatever the insert order,
 * and includes a missing file. A file matched to another film stays out. Asking with no film id
 * finds nothing, even when an unmatched file exists.
 */
#include <gtest/gtest.h>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

TEST(CatalogueQueries, ListMovieFilesGivesEveryFileOfTheFilmByPath) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  auto film = f.AddMovie(lib.ID, 603, "The Matrix");
  auto other = f.AddMovie(lib.ID, 604, "Reloaded");
  auto b = f.AddFile(lib.ID, "/m/b.mkv");
  auto a = f.AddFile(lib.ID, "/m/a.mkv");
  auto c = f.AddFile(lib.ID, "/m/c.mkv");
  auto elsewhere = f.AddFile(lib.ID, "/m/0.mkv");
  for (auto id : {a.ID, b.ID, c.ID}) f.MatchMovie(id, film.ID);
  f.MatchMovie(elsewhere.ID, other.ID);
  // Marking b missing shows that the list ignores status.
  f.SetFileStatus(b.ID, "missing");

  auto rows = q.ListMovieFiles(f.ctx(), film.ID);
  ASSERT_TRUE(rows) << rows.error().message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : *rows) got.emplace_back(r.Path, r.Status);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"/m/a.mkv", "present"}, {"/m/b.mkv", "missing"}, {"/m/c.mkv", "present"}}));

  // Unmatched files have no film: asking for none finds none of them.
  f.AddFile(lib.ID, "/m/loose.mkv");
  auto none = q.ListMovieFiles(f.ctx(), std::nullopt);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace pellucine::db
