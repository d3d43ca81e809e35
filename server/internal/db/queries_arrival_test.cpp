/*
 * Tests the arrival and content-rating queries on a CatalogueFixture database, building libraries,
 * shows, seasons, episodes, movies and files through its helpers and checking the stored rows with
 * direct SQL.
 */
#include <gtest/gtest.h>

#include "db/stmt.h"
#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Reads the single integer from the first row of a query, unwrapped through the fixture's Must.
int64_t Count(CatalogueFixture& f, const std::string& sql, Args args = {}) {
  return CatalogueFixture::Must(One<int64_t>(f.db(), f.ctx(), sql, args));
}

TEST(ArrivalQueries, RecordsOncePerTMDBEpisodeSkipsFileNamedAndAdopts) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/tv");
  auto show = f.AddShow(lib.ID, 2001, "Show");
  auto ep = f.AddEpisode(f.AddSeason(show.ID, 1), 4);
  ASSERT_TRUE(q.RecordEpisodeArrival(f.ctx(), "2024-02-01T00:00:00.000Z", 1, ep.ID));
  // A later call for the same TMDB episode, with a different time and quiet value, inserts
  // nothing; the check below shows that the first call's quiet value of 1 is kept.
  ASSERT_TRUE(q.RecordEpisodeArrival(f.ctx(), "2024-03-01T00:00:00.000Z", 0, ep.ID));
  EXPECT_EQ(Count(f, "SELECT COUNT(*) FROM episode_arrivals"), 1);
  EXPECT_EQ(Count(f, "SELECT quiet FROM episode_arrivals WHERE tmdb_id = 2001 AND season = 1 AND number = 4"), 1);

  // A file-named episode never arrives.
  ASSERT_TRUE(q.InsertFileNamedSeason(f.ctx(), show.ID, 8, "Season 8"));
  auto s8 = CatalogueFixture::Must(q.GetSeasonByNumber(f.ctx(), show.ID, 8));
  ASSERT_TRUE(q.InsertFileNamedEpisode(f.ctx(), s8.ID, show.ID, 1, "x"));
  auto named = CatalogueFixture::Must(q.GetEpisodeByNumber(f.ctx(), s8.ID, 1));
  // A file-named episode gets no arrival, so the count stays at one.
  ASSERT_TRUE(q.RecordEpisodeArrival(f.ctx(), "2024-02-01T00:00:00.000Z", 0, named.ID));
  EXPECT_EQ(Count(f, "SELECT COUNT(*) FROM episode_arrivals"), 1);

  // The library goes: the arrival stays without its episode, and the same
  // TMDB episode in another library takes it over, keeping its id and time.
  const int64_t arrival = Count(f, "SELECT id FROM episode_arrivals");
  // Deleting the show leaves its arrival in place with a NULL episode_id.
  ASSERT_TRUE(q.DeleteShow(f.ctx(), show.ID));
  EXPECT_EQ(Count(f, "SELECT COUNT(*) FROM episode_arrivals WHERE episode_id IS NULL"), 1);
  auto other = f.AddLibrary("tv", "Copy", "/copy");
  auto copy = f.AddEpisode(f.AddSeason(f.AddShow(other.ID, 2001, "Show").ID, 1), 4);
  auto unrelated = f.AddEpisode(f.AddSeason(f.AddShow(other.ID, 3003, "Other").ID, 1), 4);
  // The unrelated episode has the same season and episode numbers but TMDB id 3003, so the arrival
  // stays unclaimed; the match needs the show's TMDB id as well.
  ASSERT_TRUE(q.AdoptEpisodeArrival(f.ctx(), unrelated.ID));
  EXPECT_EQ(Count(f, "SELECT COUNT(*) FROM episode_arrivals WHERE episode_id IS NULL"), 1);
  ASSERT_TRUE(q.AdoptEpisodeArrival(f.ctx(), copy.ID));
  // The copy with the same TMDB episode (2001, season 1, episode 4) takes the arrival over under
  // the same row id.
  EXPECT_EQ(Count(f, "SELECT episode_id FROM episode_arrivals WHERE id = ?", {arrival}), copy.ID);
  // The time from the first recording survives both the deletion and the adoption.
  EXPECT_EQ(CatalogueFixture::Must(One<std::string>(f.db(), f.ctx(), "SELECT arrived_at FROM episode_arrivals")),
            "2024-02-01T00:00:00.000Z");

  auto file = f.AddFile(other.ID, "/copy/a.mkv");
  // The expected time is the added_at that the fixture's AddFile stores.
  EXPECT_EQ(CatalogueFixture::Must(q.GetMediaFileAddedAt(f.ctx(), file.ID)), "2024-01-02T00:00:00.000Z");
  // An id with no file gives kErrNoRows rather than an empty string.
  EXPECT_TRUE(q.GetMediaFileAddedAt(f.ctx(), 999999).error().Is(kErrNoRows));
}

TEST(RatingQueries, ListsOnlyTitlesNeverLookedUpAndWritesTheRating) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("movie", "Films", "/m");
  auto other = f.AddLibrary("movie", "Other", "/o");
  auto fresh = f.AddMovie(lib.ID, 1, "Fresh");
  auto empty = f.AddMovie(lib.ID, 2, "Empty");
  f.AddMovie(other.ID, 3, "Elsewhere");
  // An empty rating counts as already looked up, so Empty is not listed; Elsewhere is in another
  // library.
  ASSERT_TRUE(q.SetMovieContentRating(f.ctx(), std::string(""), empty.ID));
  auto rows = CatalogueFixture::Must(q.ListMoviesWithoutContentRating(f.ctx(), lib.ID));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ID, fresh.ID);
  EXPECT_EQ(rows[0].TmdbID, 1);

  auto tv = f.AddLibrary("tv", "Series", "/tv");
  auto show = f.AddShow(tv.ID, 7, "Show");
  ASSERT_EQ(CatalogueFixture::Must(q.ListShowsWithoutContentRating(f.ctx(), tv.ID)).size(), 1u);
  const std::string before = CatalogueFixture::Must(
      One<std::string>(f.db(), f.ctx(), "SELECT updated_at FROM shows WHERE id = ?", {show.ID}));
  // Setting the rating leaves updated_at as it was, as the last check shows.
  ASSERT_TRUE(q.SetShowContentRating(f.ctx(), std::string("TV-MA"), show.ID));
  EXPECT_TRUE(CatalogueFixture::Must(q.ListShowsWithoutContentRating(f.ctx(), tv.ID)).empty());
  EXPECT_EQ(CatalogueFixture::Must(
                One<std::string>(f.db(), f.ctx(), "SELECT content_rating FROM shows WHERE id = ?", {show.ID})),
            "TV-MA");
  EXPECT_EQ(CatalogueFixture::Must(
                One<std::string>(f.db(), f.ctx(), "SELECT updated_at FROM shows WHERE id = ?", {show.ID})),
            before);
}

}  // namespace
}  // namespace pellucine::db
