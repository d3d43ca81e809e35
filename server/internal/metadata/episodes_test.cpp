/*
 * Tests for linking episodes by number, by a year-named season and by air date, run through an Env
 * that supplies a matcher, a catalogue fixture, a fake TMDB that counts requests per path and can
 * switch versions, and a clock the test can move. They check what is stored and how often the fake
 * is asked, covering concurrent first use of a show, multi-episode files with one episode
 * unlisted, how often a season with missing episodes is fetched again, and partNumber's reading of
 * titles.
 */
#include <thread>

#include <gtest/gtest.h>

#include "db/stmt.h"
#include "db/stored_time.h"
#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;
using testing::Count;
using testing::Env;
using testing::Episode;

std::string TitleOf(Env& env, int64_t episode_id) {
  return CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), episode_id)).Title;
}

// The jthreads join when the block ends, so the counts below see every worker's writes; season 1
// appears twice to test a duplicate request.
TEST(LinkEpisodes, FourWorkersOnANewShowStoreOneShowAndOneRowPerSeason) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  {
    std::vector<std::jthread> workers;
    for (int season : {1, 1, 2, 3}) {
      workers.emplace_back([&, season] {
        auto ids = env.m->linkEpisodes(env.ctx(), 2401, season, {1}, lib);
        EXPECT_TRUE(ids) << ids.error().message();
      });
    }
  }
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM shows WHERE tmdb_id = 2401"), 1);
  // The show itself is fetched from TMDB once even though four workers asked for it.
  EXPECT_EQ(env.fake.Count("/tv/2401"), 1);
  // Specials (not answered by TMDB) and seasons 1 to 3, once each.
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM seasons"), 4);
  EXPECT_EQ(Count(env, "SELECT COUNT(DISTINCT number) FROM seasons"), 4);
  auto show = CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2401));
  EXPECT_EQ(show.NextAirDate, std::nullopt);
  // No entry is left in the matcher's shows() after all workers finish.
  EXPECT_EQ(env.m->shows().size(), 0u);
}

// The fake lists episode 3 but not episode 4 of season 1, so only episode 3 is linked and the file
// still counts as matched.
TEST(LinkEpisodes, ATwoEpisodeFileWhoseSecondIsMissingIsMatchedToTheFirst) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto p = CatalogueFixture::FileParams(lib.ID, "/tv/Quarry Bay/Season 1/Quarry Bay S01E03E04.mkv");
  p.Parsed = Episode("Quarry Bay", 1, {3, 4}).JSON();
  auto file = env.t.AddFile(p);
  auto [status, err] = env.m->matchFile(env.ctx(), lib, file);
  EXPECT_EQ(status, "matched") << (err ? err->message() : "");
  auto ids = CatalogueFixture::Must(env.t.q().ListEpisodeIDsForFile(env.ctx(), file.ID));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(TitleOf(env, ids[0]), "Salt Rows");
}

TEST(LinkEpisodes, AMissingEpisodeRefetchesItsSeasonOnceInSixHours) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  ASSERT_TRUE(env.m->linkEpisodes(env.ctx(), 2401, 1, {1}, lib));
  // Baseline count of season fetches after the show and season were first stored.
  const int stored = env.fake.Count("/tv/2401/season/1");
  auto missing = env.m->linkEpisodes(env.ctx(), 2401, 1, {4, 5}, lib);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), R"(season 1 of "Quarry Bay" has no episode [4 5] on TMDB)");
  ASSERT_NE(missing.error().As<NoMatchError>(), nullptr);
  EXPECT_TRUE(missing.error().As<NoMatchError>()->unlisted);
  // Two missing episodes in one call cause a single refetch.
  EXPECT_EQ(env.fake.Count("/tv/2401/season/1"), stored + 1);
  // A second file within 6 h: no fetch.
  env.fake.SetVersion(2);
  // Though the fake now has a newer version, the refetch key is still spent, so nothing is fetched
  // and episode 5 stays missing.
  EXPECT_FALSE(env.m->linkEpisodes(env.ctx(), 2401, 1, {5}, lib));
  EXPECT_EQ(env.fake.Count("/tv/2401/season/1"), stored + 1);
  // Past six hours the season may be fetched again, and version 2 lists episode 5.
  env.clock.Advance(6h + 1min);
  auto later = env.m->linkEpisodes(env.ctx(), 2401, 1, {5}, lib);
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(env.fake.Count("/tv/2401/season/1"), stored + 2);
  EXPECT_EQ(TitleOf(env, later->at(0)), "The Ferryman");
}

TEST(LinkGuess, ASeasonNamedAfterItsYearIsTheSeasonThatAiredThen) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto ids = env.m->linkGuess(env.ctx(), 2401, lib, Episode("Quarry Bay", 2019, {1}));
  ASSERT_TRUE(ids) << ids.error().message();
  EXPECT_EQ(TitleOf(env, ids->at(0)), "Harbour Lights Out");
  // No season of the show first aired in 2001, so the year cannot be turned into a season number.
  auto none = env.m->linkGuess(env.ctx(), 2401, lib, Episode("Quarry Bay", 2001, {1}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), R"("Quarry Bay" has no season that aired in 2001 on TMDB)");
}

TEST(LinkByDate, DailyShowRules) {
  Env env;
  // The server's today: 1 December 2021.
  env.clock.Advance(*db::ParseTimePtr("2021-12-01T12:00:00.000Z") - env.clock.Now());
  auto lib = env.t.AddLibrary("tv", "Daily", "/tv");
  struct Case {
    std::string date, alt, episode_title;
    std::string want;  // the episode's title, or the message
    bool ok;
  };
  // Cases cover swapped readings with one or both hitting, a title breaking a two-date tie, part
  // numbers in and out of range, a title that picks nothing, a date within and past the two-week
  // cut-off, and two readings with no episode.
  const std::vector<Case> cases = {
      {"2021-03-04", "2021-04-03", "", "Guest Alma Reyes", true},
      {"2021-04-03", "2021-03-04", "", "Guest Alma Reyes", true},
      {"2021-05-06", "2021-06-05", "",
       R"(the date in the name could be 2021-05-06 or 2021-06-05, and "Night Desk" aired on both; pick the right one)",
       false},
      {"2021-05-06", "2021-06-05", "Guest Cora Vance", "Guest Cora Vance", true},
      {"2021-07-08", "", "Part 2", "Winter Roads", true},
      {"2021-07-08", "", "Part 3", R"(2 episodes of "Night Desk" aired on 2021-07-08; pick the right one)", false},
      {"2021-08-09", "", "Town Hall", R"(2 episodes of "Night Desk" aired on 2021-08-09; pick the right one)", false},
      {"2021-09-10", "", "", "Regular Night", true},
      {"2021-12-08", "", "", "Year End", true},
      {"2021-12-20", "", "", R"(2021-12-20 is in the future, so no episode of "Night Desk" has aired on it)", false},
      {"2021-02-02", "2021-02-03", "", R"(no episode of "Night Desk" aired on 2021-02-02 or 2021-02-03 on TMDB)",
       false},
  };
  for (const auto& c : cases) {
    parser::Guess g;
    g.Kind = parser::Kind::kEpisode;
    g.Title = "Night Desk";
    g.AirDate = c.date;
    g.AirDateAlt = c.alt;
    g.EpisodeTitle = c.episode_title;
    auto ids = env.m->linkGuess(env.ctx(), 2403, lib, g);
    if (c.ok) {
      ASSERT_TRUE(ids) << c.date << ": " << ids.error().message();
      EXPECT_EQ(TitleOf(env, ids->at(0)), c.want) << c.date;
    } else {
      ASSERT_FALSE(ids) << c.date;
      EXPECT_EQ(ids.error().message(), c.want) << c.date;
    }
  }
  // Stored with the show, then fetched again once for the date without an
  // episode; the date weeks ahead was never looked up.
  EXPECT_EQ(env.fake.Count("/tv/2403/season/1"), 2);
  // A dated guess with no title on a date with no episode; the refetch of season 1 is already
  // spent, so the fetch count stays at 2.
  parser::Guess empty;
  empty.Kind = parser::Kind::kEpisode;
  empty.AirDate = "2021-02-09";
  EXPECT_FALSE(env.m->linkGuess(env.ctx(), 2403, lib, empty));
  EXPECT_EQ(env.fake.Count("/tv/2403/season/1"), 2);
}

TEST(PartNumber, ReadsTheFirstPartNumber) {
  // Only the first part number is read, and a bare trailing number is not a part number.
  EXPECT_EQ(partNumber("The Siege, Part 2"), 2);
  EXPECT_EQ(partNumber("pt.11 and pt 3"), 11);
  EXPECT_EQ(partNumber("Departures 4"), 0);
  EXPECT_EQ(partNumber(""), 0);
}

}  // namespace
}  // namespace pellucine::metadata
