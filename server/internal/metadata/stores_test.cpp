/*
 * Exercises the Matcher's storing paths against a fresh catalogue and the fake TMDB that Env
 * builds: storing a show with its seasons, storing one season, linking a file to season and
 * episode rows by numbers read from its name, and filling content ratings. Each test builds its
 * own Env, calls the Matcher, then checks the catalogue with COUNT queries and checks the fake's
 * request list and the captured log lines. In the concurrency test, two threads take the show's
 * lock before they check for the show and store it, so the lock is what keeps the second thread
 * from writing a duplicate.
 */
#include <thread>

#include <gtest/gtest.h>

#include "db/stmt.h"
#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;
using testing::Count;
using testing::Env;

TEST(StoreShow, TwoTasksUnderTheShowLockStoreOneShowAndEachSeasonOnce) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  // What a linking task does: under the show's lock, store the show unless stored.
  auto task = [&] {
    // lock returns an unlock callable; the lookup and the store must both run while it is held, or
    // both threads could see no show and both store it.
    auto unlock = env.m->shows().lock(lib.ID, 2001);
    if (!env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2001)) {
      auto show = env.m->storeShow(env.ctx(), 2001, lib);
      EXPECT_TRUE(show) << show.error().message();
    }
    unlock();
  };
  {
    // The jthreads join when this block ends, so the checks below see both tasks finished.
    std::jthread a(task), b(task);
  }
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM shows WHERE tmdb_id = 2001"), 1);
  // A single request to the show's path shows that the second task found the stored row and asked
  // TMDB nothing.
  EXPECT_EQ(env.fake.Count("/tv/2001"), 1);
  // The lock table is expected to be empty once both tasks have unlocked.
  EXPECT_EQ(env.m->shows().size(), 0u);
  auto show = CatalogueFixture::Must(env.t.q().GetShowByTMDB(env.ctx(), lib.ID, 2001));
  EXPECT_EQ(show.Title, "Saltmarsh Detectives");
  EXPECT_EQ(show.ContentRating, "TV-14");
  EXPECT_EQ(show.NextAirDate, "2027-03-01");
  // Two seasons, the specials (number 0) and season 1, each stored once although two tasks ran.
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM seasons WHERE show_id = ?", {show.ID}), 2);
  // The specials answer 404: written from the list, without episodes.
  auto specials = CatalogueFixture::Must(env.t.q().GetSeasonByNumber(env.ctx(), show.ID, 0));
  EXPECT_EQ(specials.Name, "Specials");
  EXPECT_EQ(specials.EpisodeCount, 1);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM episodes WHERE season_id = ?", {specials.ID}), 0);
  // Season 1 from its full record: two episodes, counted from the record.
  auto one = CatalogueFixture::Must(env.t.q().GetSeasonByNumber(env.ctx(), show.ID, 1));
  EXPECT_EQ(one.EpisodeCount, 2);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM episodes WHERE season_id = ?", {one.ID}), 2);
  EXPECT_GT(Count(env, "SELECT COUNT(*) FROM show_tags WHERE show_id = ?", {show.ID}), 0);
}

TEST(StoreShow, ASeasonFailureOtherThanNotFoundWritesNothing) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  // A 401 on season 1 is not treated like a 404: the whole store fails, and neither the show nor
  // any season row is left behind.
  env.fake.Script("/tv/2001/season/1", {{.status = 401, .message = "Invalid API key"}});
  auto show = env.m->storeShow(env.ctx(), 2001, lib);
  ASSERT_FALSE(show);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM shows"), 0);
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM seasons"), 0);
}

TEST(StoreSeason, AMissingSeasonIsUnlisted) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto show = env.t.AddShow(lib.ID, 2001, "Saltmarsh Detectives");
  // Season 5 gets a not-found from the fake, and the result is a NoMatchError flagged unlisted
  // whose message names the show.
  auto gone = env.m->storeSeason(env.ctx(), 5, show);
  ASSERT_FALSE(gone);
  const auto* nm = gone.error().As<NoMatchError>();
  ASSERT_NE(nm, nullptr);
  EXPECT_TRUE(nm->unlisted);
  EXPECT_EQ(gone.error().message(), R"("Saltmarsh Detectives" has no season 5 on TMDB)");
  // A season that failed does not stop a later season of the same show from being stored.
  auto stored = env.m->storeSeason(env.ctx(), 1, show);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->EpisodeCount, 2);
}

TEST(LinkFileNamed, MakesSeasonsAndEpisodesOnceAndRefusesUnusableNumbers) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto show = env.t.AddShow(lib.ID, 2001, "Saltmarsh Detectives");
  const std::string path = "/tv/Saltmarsh/Saltmarsh.S09E02E03.mkv";
  // The map goes from a season to its episode numbers read from the name: S09E02E03 gives season 9
  // with episodes 2 and 3, so two episode ids come back.
  auto ids = env.m->linkFileNamed(env.ctx(), 2001, {{9, {2, 3}}}, path, lib);
  ASSERT_TRUE(ids) << ids.error().message();
  ASSERT_EQ(ids->size(), 2u);
  // Linking the same file again returns the same ids, so existing rows are found rather than made
  // twice.
  auto again = env.m->linkFileNamed(env.ctx(), 2001, {{9, {2, 3}}}, path, lib);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *ids);
  auto season = CatalogueFixture::Must(env.t.q().GetSeasonByNumber(env.ctx(), show.ID, 9));
  EXPECT_EQ(season.Name, "Season 9");
  // The season is made from the name alone, with the generic name "Season 9" and FileNamed set to
  // 1; the episode title is the file's name without its extension.
  EXPECT_EQ(season.FileNamed, 1);
  auto ep = CatalogueFixture::Must(env.t.q().GetEpisodeByNumber(env.ctx(), season.ID, 2));
  EXPECT_EQ(ep.Title, "Saltmarsh.S09E02E03");
  // Each unusable map yields an empty result and no error: no seasons, season 0, a season with no
  // episodes, and episode 0.
  for (const auto& bad : std::vector<std::map<int64_t, std::vector<int64_t>>>{{}, {{0, {1}}}, {{3, {}}}, {{3, {0}}}}) {
    auto none = env.m->linkFileNamed(env.ctx(), 2001, bad, path, lib);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
  // Only season 9 exists afterwards, so none of the bad maps created a season.
  EXPECT_EQ(Count(env, "SELECT COUNT(*) FROM seasons WHERE show_id = ?", {show.ID}), 1);
}

TEST(ContentRatings, FillsUSRatingsAndKeepsAnEmptyOne) {
  Env env;
  auto films = env.t.AddLibrary("movie", "Films", "/m");
  auto lantern = env.t.AddMovie(films.ID, 1001, "The Lantern Keeper");
  auto returns = env.t.AddMovie(films.ID, 1002, "The Lantern Keeper Returns");
  auto harbor = env.t.AddMovie(films.ID, 1004, "Harbor of Glass");
  auto unknown = env.t.AddMovie(films.ID, 1777, "Gone from TMDB");
  auto series = env.t.AddLibrary("tv", "Series", "/tv");
  auto saltmarsh = env.t.AddShow(series.ID, 2001, "Saltmarsh Detectives");
  auto orbit = env.t.AddShow(series.ID, 2002, "Orbit Kitchen");

  // All four films count, the one TMDB lacks included, and so do both shows.
  EXPECT_EQ(env.m->fillContentRatings(env.ctx(), films), 4);
  EXPECT_EQ(env.m->fillContentRatings(env.ctx(), series), 2);
  struct Case {
    const char* table;
    int64_t id;
    std::string want;
  };
  // An empty string is a stored rating rather than NULL, which is why the later run finds nothing
  // left to ask about.
  for (const auto& c : std::vector<Case>{{"movies", lantern.ID, "PG-13"},
                                         {"movies", returns.ID, "R"},  // theatrical over an earlier release
                                         {"movies", harbor.ID, ""},
                                         {"movies", unknown.ID, ""},  // 404: an empty rating
                                         {"shows", saltmarsh.ID, "TV-14"},
                                         {"shows", orbit.ID, "TV-PG"}}) {  // "us" in lower case
    std::string sql = std::string("SELECT content_rating FROM ") + c.table + " WHERE id = ?";
    EXPECT_EQ(CatalogueFixture::Must(db::One<std::string>(env.t.db(), env.ctx(), sql, {c.id})), c.want) << c.id;
  }
  // Looked up once: the next run asks TMDB nothing.
  const int asked = static_cast<int>(env.fake.Requests().size());
  EXPECT_EQ(env.m->fillContentRatings(env.ctx(), films), 0);
  EXPECT_EQ(static_cast<int>(env.fake.Requests().size()), asked);
  // Two such lines for three runs: the third run filled nothing and adds none.
  EXPECT_EQ(env.Logged("content ratings filled"), 2);
}

TEST(ContentRatings, AFailureStopsTitlesNotStarted) {
  Env env;
  auto films = env.t.AddLibrary("movie", "Films", "/m");
  std::vector<int64_t> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(env.t.AddMovie(films.ID, 5000 + i, "F" + std::to_string(i)).ID);
  // Movie 5000 fails with 401 at once while the other eleven answer only after 300ms, so the
  // failure arrives before most lookups start.
  env.fake.Script("/movie/5000/release_dates", {{.status = 401, .message = "Invalid API key"}});
  for (int i = 1; i < 12; ++i) env.fake.SetDelay("/movie/" + std::to_string(5000 + i) + "/release_dates", 300ms);
  // At most three titles filled and at most four release_dates requests mean no new lookup starts
  // after the failure; at least eight of the twelve stay NULL.
  EXPECT_LE(env.m->fillContentRatings(env.ctx(), films), 3);
  int asked = 0;
  for (const auto& r : env.fake.Requests()) asked += r.path.ends_with("/release_dates") ? 1 : 0;
  EXPECT_LE(asked, 4);
  EXPECT_GE(Count(env, "SELECT COUNT(*) FROM movies WHERE content_rating IS NULL"), 8);
  // The stop is logged once, and the failing title once, under its TMDB id.
  EXPECT_EQ(env.Logged("content ratings stopped"), 1);
  EXPECT_EQ(env.Logged("tmdb 5000: "), 1);
}

}  // namespace
}  // namespace pellucine::metadata
