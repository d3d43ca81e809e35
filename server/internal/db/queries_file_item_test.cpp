/*
 * Tests the file-item queries on a fixture with shows, seasons, episodes and files linked by hand.
 * The cases cover which title names a file, the id-list reads with empty and unknown ids, and that
 * the ignored flag changes only inside one library.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

TEST(FileItemQueries, GetFileItemNamesFilmOrFirstEpisode) {
  CatalogueFixture f;
  auto q = f.q();
  auto tv = f.AddLibrary("tv", "Series", "/m");
  auto films = f.AddLibrary("movie", "Films", "/f");
  auto show = f.AddShow(tv.ID, 1, "Show");
  auto s1 = f.AddSeason(show.ID, 1), s2 = f.AddSeason(show.ID, 2);
  auto s1e5 = f.AddEpisode(s1, 5, "Five");
  auto s2e1 = f.AddEpisode(s2, 1, "Later");
  auto file = f.AddFile(tv.ID, "/m/Show/both.mkv");
  // S2E1 is linked first, so picking by link order would give the wrong episode.
  f.LinkEpisode(s2e1.ID, file.ID);
  f.LinkEpisode(s1e5.ID, file.ID);

  auto item = *q.GetFileItem(f.ctx(), file.ID);
  EXPECT_EQ(item.EpisodeID, s1e5.ID);
  EXPECT_EQ(item.EpisodeTitle, "Five");
  EXPECT_EQ(item.SeasonNumber, 1);
  EXPECT_EQ(item.ShowID, show.ID);
  EXPECT_EQ(item.ShowTitle, "Show");
  EXPECT_EQ(item.MovieID, std::nullopt);

  // A film wins over episode links.
  auto film = f.AddMovie(films.ID, 7, "Film", 2001);
  f.MatchMovie(file.ID, film.ID);
  item = *q.GetFileItem(f.ctx(), file.ID);
  EXPECT_EQ(item.MovieID, film.ID);
  EXPECT_EQ(item.MovieTmdbID, 7);
  EXPECT_EQ(item.MovieYear, 2001);
  // Episode and show must both be empty, because the episode join is skipped once the file has a
  // film.
  EXPECT_EQ(item.EpisodeID, std::nullopt);
  EXPECT_EQ(item.ShowID, std::nullopt);

  auto trailer = f.AddTrailer(films.ID, "/f/trailer.mkv");
  item = *q.GetFileItem(f.ctx(), trailer.ID);
  EXPECT_EQ(item.Path, "/f/trailer.mkv");
  EXPECT_EQ(item.Status, "present");
  EXPECT_EQ(item.MovieID, std::nullopt);
  EXPECT_EQ(item.EpisodeID, std::nullopt);
  // An unknown id gives an error carrying kErrNoRows, not an empty row.
  EXPECT_TRUE(q.GetFileItem(f.ctx(), 999).error().Is(kErrNoRows));
}

TEST(FileItemQueries, ListsByIDs) {
  CatalogueFixture f;
  auto q = f.q();
  auto tv = f.AddLibrary("tv", "Series", "/m");
  auto show = f.AddShow(tv.ID, 1, "Show");
  auto s1 = f.AddSeason(show.ID, 1);
  auto e1 = f.AddEpisode(s1, 1, "One"), e2 = f.AddEpisode(s1, 2, "Two");
  auto a = f.AddFile(tv.ID, "/m/a.mkv");
  auto b = f.AddFile(tv.ID, "/m/b.mkv");
  f.LinkEpisode(e2.ID, a.ID);
  f.LinkEpisode(e1.ID, a.ID);
  f.LinkEpisode(e1.ID, b.ID);

  // The ids go in with b first, yet rows come by file id. With a made first, eps[0] and eps[1] are
  // a's episodes in number order and eps[2] is b's.
  auto eps = *q.ListFilesEpisodes(f.ctx(), {b.ID, a.ID});
  ASSERT_EQ(eps.size(), 3u);
  EXPECT_EQ(eps[0].MediaFileID, std::min(a.ID, b.ID));
  EXPECT_EQ(eps[0].EpisodeTitle, "One");
  EXPECT_EQ(eps[1].EpisodeTitle, "Two");
  EXPECT_EQ(eps[2].ShowTitle, "Show");

  // 999 matches no file, so only one row comes back.
  EXPECT_EQ(q.ListMediaFilesByIDs(f.ctx(), {a.ID, 999})->size(), 1u);
  auto states = *q.ListFileMatchStates(f.ctx(), {a.ID, b.ID});
  ASSERT_EQ(states.size(), 2u);
  // A newly added file starts in the pending match state.
  EXPECT_EQ(states[0].MatchStatus, "pending");
  auto films = f.AddLibrary("movie", "Films", "/f");
  auto film = f.AddMovie(films.ID, 3, "Film", 1999);
  auto titles = *q.ListMovieTitlesByIDs(f.ctx(), {film.ID, 12345});
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].Title, "Film");
  EXPECT_EQ(titles[0].Year, 1999);

  // Each empty id list must give an empty result rather than an error.
  for (bool empty_ok : {q.ListFilesEpisodes(f.ctx(), {})->empty(), q.ListMediaFilesByIDs(f.ctx(), {})->empty(),
                        q.ListFileMatchStates(f.ctx(), {})->empty(), q.ListMovieTitlesByIDs(f.ctx(), {})->empty()})
    EXPECT_TRUE(empty_ok);
}

TEST(FileItemQueries, SetIgnoredOnlyInTheLibrary) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  auto other = f.AddLibrary("movie", "Other", "/o");
  auto a = f.AddFile(lib.ID, "/m/a.mkv"), b = f.AddFile(lib.ID, "/m/b.mkv");
  auto c = f.AddFile(other.ID, "/o/c.mkv");
  // c belongs to the other library, so only a and b change and the count is 2.
  EXPECT_EQ(*q.SetMediaFilesIgnored(f.ctx(), 1, lib.ID, {a.ID, b.ID, c.ID}), 2);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), c.ID)->MatchIgnored, 0);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), a.ID)->MatchIgnored, 1);
  // An empty list changes nothing and returns 0.
  EXPECT_EQ(*q.SetMediaFilesIgnored(f.ctx(), 0, lib.ID, {}), 0);
  EXPECT_EQ(*q.SetMediaFilesIgnored(f.ctx(), 0, lib.ID, {a.ID}), 1);
  EXPECT_EQ(q.GetMediaFile(f.ctx(), a.ID)->MatchIgnored, 0);
}

}  // namespace
}  // namespace pellucine::db
