/*
 * Checks the SeasonMapQueries rules against a fresh CatalogueFixture per test. The tests cover
 * latest-start selection within one season, upserts that keep one row while refreshing its target
 * and time, listing order, and deletion by exact key. A last test checks that ListSeasons counts
 * episodes rather than files.
 */
#include <thread>

#include <gtest/gtest.h>

#include "db/errors.h"
#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

TEST(SeasonMapQueries, GetSeasonMapTakesTheLatestStartInTheSeasonOnly) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/tv");
  // Two rules in season 1 starting at episodes 1 and 10 give a boundary to test on each side.
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "Show", 1, 1, 10, 1, 1));
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "Show", 1, 10, 10, 2, 1));
  struct Case {
    int64_t season, episode, from;  // from 0: no rule
  };
  // 1x9 takes the rule at 1, 1x10 and 1x11 take the rule at 10, and 2x1 finds none because only
  // season 1 has rules.
  for (auto c : {Case{1, 9, 1}, Case{1, 10, 10}, Case{1, 11, 10}, Case{2, 1, 0}}) {
    auto got = q.GetSeasonMap(f.ctx(), lib.ID, "Show", c.season, c.episode);
    if (c.from == 0) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(kErrNoRows)) << got.error().message();
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->FromEpisode, c.from) << c.season << "x" << c.episode;
    }
  }
  // Folders compare exactly, case included.
  EXPECT_FALSE(q.GetSeasonMap(f.ctx(), lib.ID, "show", 1, 9));
}

TEST(SeasonMapQueries, UpsertKeepsOneRowWithTheNewTargetAndALaterTime) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/tv");
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "Show", 2, 1, 10, 1, 14));
  auto first = CatalogueFixture::Must(q.GetSeasonMap(f.ctx(), lib.ID, "Show", 2, 1));
  // The 5 ms pause is needed because created_at has millisecond precision. Without it the two
  // times could be equal and EXPECT_GT would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "Show", 2, 1, 11, 3, 2));
  auto rows = CatalogueFixture::Must(q.ListFolderSeasonMaps(f.ctx(), lib.ID, "Show"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TmdbID, 11);
  EXPECT_EQ(rows[0].ToSeason, 3);
  EXPECT_EQ(rows[0].ToEpisode, 2);
  EXPECT_GT(rows[0].CreatedAt, first.CreatedAt);
  // A library that does not exist.
  EXPECT_FALSE(q.UpsertSeasonMap(f.ctx(), lib.ID + 100, "Show", 1, 1, 10, 1, 1));
}

TEST(SeasonMapQueries, ListsByFolderThenSeasonAndDeletesByKey) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/tv");
  // Rows are inserted out of order, so the sorted result must come from the ORDER BY.
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "B", 1, 1, 10, 1, 1));
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "A", 2, 1, 10, 2, 1));
  CatalogueFixture::Must(q.UpsertSeasonMap(f.ctx(), lib.ID, "A", 1, 5, 10, 1, 5));
  auto all = CatalogueFixture::Must(q.ListSeasonMaps(f.ctx(), lib.ID));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Folder, "A");
  EXPECT_EQ(all[0].FromSeason, 1);
  EXPECT_EQ(all[1].FromSeason, 2);
  EXPECT_EQ(all[2].Folder, "B");
  // Episode 4 is not the key's start of 5, so nothing is deleted and 0 is returned.
  EXPECT_EQ(CatalogueFixture::Must(q.DeleteSeasonMap(f.ctx(), lib.ID, "A", 1, 4)), 0);
  EXPECT_EQ(CatalogueFixture::Must(q.DeleteSeasonMap(f.ctx(), lib.ID, "A", 1, 5)), 1);
  EXPECT_EQ(CatalogueFixture::Must(q.ListSeasonMaps(f.ctx(), lib.ID)).size(), 2u);
}

TEST(TitleQueries, ListSeasonsCountsEpisodesWithAPresentFile) {
  CatalogueFixture f;
  auto q = f.q();
  auto lib = f.AddLibrary("tv", "Series", "/tv");
  auto show = f.AddShow(lib.ID, 10, "Show");
  auto s2 = f.AddSeason(show.ID, 2);
  // Season 2 is added before season 1, so the expected order must come from the query.
  auto s1 = f.AddSeason(show.ID, 1);
  auto e1 = f.AddEpisode(s1, 1);
  auto a = f.AddFile(lib.ID, "/tv/Show/a.mkv");
  auto b = f.AddFile(lib.ID, "/tv/Show/b.mkv");
  f.LinkEpisode(e1.ID, a.ID);
  // e1 has two linked files but counts once, and season 2 has no episodes, so its count is 0.
  f.LinkEpisode(e1.ID, b.ID);
  auto rows = CatalogueFixture::Must(q.ListSeasons(f.ctx(), show.ID));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Number, 1);
  EXPECT_EQ(rows[0].AvailableCount, 1);
  EXPECT_EQ(rows[1].ID, s2.ID);
  EXPECT_EQ(rows[1].AvailableCount, 0);
}

}  // namespace
}  // namespace pellucine::db
