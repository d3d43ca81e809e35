/*
 * Checks SearchQueries against a small catalogue. It holds three playable films, one film whose
 * only file is missing, and one show with one present and one missing episode. The tests cover the
 * full-text and pattern searches, which must skip anything without a present file. A third test
 * covers the ByIDs loads, which do not filter by presence, and the watch-state reads, where only
 * episodes with present files count toward a show.
 */
#include "db/queries_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "db/testing_fixture.h"

namespace pellucine::db {
namespace {

// Films and a show with present files, and one film and one episode whose
// files are all missing.
class SearchQueriesTest : public ::testing::Test {
 protected:
  SearchQueriesTest() {
    // "Spider-Man 2" gets a missing file, so any search for spider that returns it has lost its
    // presence filter.
    auto films = f.AddLibrary("movie", "Films", "/films");
    spider = film(films.ID, 1, "Spider-Man");
    walle = film(films.ID, 2, "WALL\u00B7E");
    amelie = film(films.ID, 3, "Am\u00E9lie");
    gone = film(films.ID, 4, "Spider-Man 2", false);
    auto tv = f.AddLibrary("tv", "Series", "/tv");
    // tv_lib must be set before episode() runs, because the helper adds each episode's file to
    // that library.
    tv_lib = tv.ID;
    auto show = f.AddShow(tv.ID, 10, "The Show");
    show_id = show.ID;
    auto s1 = f.AddSeason(show.ID, 1);
    present_ep = episode(s1, 1, "Pilot", true);
    missing_ep = episode(s1, 2, "Pilot Two", false);
  }
  int64_t film(int64_t lib, int64_t tmdb, const std::string& title, bool present = true) {
    // Each film gets its own file, named from its tmdb number so paths never clash. It is matched
    // to the movie and marked missing afterwards when asked.
    auto m = f.AddMovie(lib, tmdb, title);
    auto file = f.AddFile(lib, "/films/" + std::to_string(tmdb) + ".mkv");
    f.MatchMovie(file.ID, m.ID);
    if (!present) f.SetFileStatus(file.ID, "missing");
    return m.ID;
  }
  int64_t episode(const Season& s, int64_t n, const std::string& title, bool present) {
    auto e = f.AddEpisode(s, n, title);
    // The path comes from the episode number alone, so two episodes with the same number in
    // different seasons would share a path.
    auto file = f.AddFile(tv_lib, "/tv/e" + std::to_string(n) + ".mkv");
    f.LinkEpisode(e.ID, file.ID);
    if (!present) f.SetFileStatus(file.ID, "missing");
    return e.ID;
  }
  template <class Rows>
  static std::set<int64_t> ids(const Rows& rows) {
    // A set makes comparisons ignore row order, which none of these queries fix.
    std::set<int64_t> out;
    for (const auto& r : rows) out.insert(r.ID);
    return out;
  }

  CatalogueFixture f;
  // q is declared after f, so f is constructed first and f.db() is ready when q is built.
  SearchQueries q{f.db()};
  int64_t tv_lib = 0, spider = 0, walle = 0, amelie = 0, gone = 0, show_id = 0, present_ep = 0, missing_ep = 0;
};

TEST_F(SearchQueriesTest, TheFullTextFormFindsTitlesWithoutTheirMarksAndAccents) {
  struct Case {
    std::string match;
    std::set<int64_t> want;
  };
  // Only ids are compared here, so the "%x%" legacy pattern does not matter. "spiderman" must find
  // "Spider-Man" despite the hyphen.
  for (const auto& c : std::vector<Case>{{"\"spiderman\"", {spider}},
                                         {"\"Spider\" AND \"Man\"", {spider}},
                                         {"\"walle\"", {walle}},
                                         {"\"amelie\"", {amelie}},
                                         {"(\"\x1f\x1fw\")", {walle}},
                                         {"\"nothing\"", {}}}) {
    auto rows = q.SearchMovieTitles(f.ctx(), "%x%", c.match);
    ASSERT_TRUE(rows) << c.match << ": " << rows.error().message();
    EXPECT_EQ(ids(*rows), c.want) << c.match;
  }
  // The legacy pattern contains the hyphen and matches the title, so the flag is 1. "Spider-Man 2"
  // would also match but has no present file.
  auto legacy = q.SearchMovieTitles(f.ctx(), "%spider-man%", "\"spider\"");
  ASSERT_TRUE(legacy);
  ASSERT_EQ(legacy->size(), 1u);  // the film whose files are missing is never found
  EXPECT_EQ((*legacy)[0].Legacy, 1);
  EXPECT_EQ((*legacy)[0].Title, "Spider-Man");
  EXPECT_FALSE((*legacy)[0].OriginalTitle);

  // "%%" matches any non-NULL title, so legacy is not what this check tests.
  auto shows = q.SearchShowTitles(f.ctx(), "%%", "\"show\"");
  ASSERT_TRUE(shows);
  EXPECT_EQ(ids(*shows), std::set<int64_t>{show_id});
  // "pilot" matches both episodes by title, and the missing one is dropped by the file test.
  auto episodes = q.SearchEpisodeTitles(f.ctx(), "%pilot%", "\"pilot\"");
  ASSERT_TRUE(episodes);
  ASSERT_EQ(episodes->size(), 1u);
  EXPECT_EQ((*episodes)[0].ID, present_ep);
  EXPECT_EQ((*episodes)[0].ShowTitle, "The Show");
  EXPECT_EQ((*episodes)[0].SeasonNumber, 1);
  EXPECT_EQ((*episodes)[0].Legacy, 1);
}

TEST_F(SearchQueriesTest, ThePatternFormTestsThreeWordPatternsOrTheTitle) {
  // Four runs: the fourth is not tested.
  auto four = q.ScanMovieTitles(f.ctx(), {"%%", "%spider%", "%man%", "%spider%", std::nullopt});
  ASSERT_TRUE(four) << four.error().message();
  EXPECT_EQ(ids(*four), std::set<int64_t>{spider});
  // "%xyz%" fails the AND of word patterns, and no title pattern is there to fall back on.
  auto none = q.ScanMovieTitles(f.ctx(), {"%%", "%spider%", "%man%", "%xyz%", std::nullopt});
  EXPECT_TRUE(none->empty());
  // Without runs the title alone decides.
  auto title = q.ScanMovieTitles(f.ctx(), {"%\u00B7%", "", "", "", "%\u00B7%"});
  EXPECT_EQ(ids(*title), std::set<int64_t>{walle});
  // A lone "%" matches any words value, so only "%the%" or "%pil%" narrows the result.
  EXPECT_EQ(ids(*q.ScanShowTitles(f.ctx(), {"%%", "%the%", "%", "%", std::nullopt})), std::set<int64_t>{show_id});
  EXPECT_EQ(ids(*q.ScanEpisodeTitles(f.ctx(), {"%%", "%pil%", "%", "%", std::nullopt})),
            std::set<int64_t>{present_ep});
}

TEST_F(SearchQueriesTest, LoadingAndMarking) {
  // The missing episode is still loaded. Only its FileID shows that it has no present file.
  auto eps = q.ListSearchEpisodesByIDs(f.ctx(), {present_ep, missing_ep});
  ASSERT_TRUE(eps) << eps.error().message();
  ASSERT_EQ(eps->size(), 2u);
  for (const auto& e : *eps) {
    EXPECT_EQ(e.ShowTitle, "The Show");
    EXPECT_EQ(e.ShowTmdbID, 10);
    EXPECT_EQ(e.SeasonNumber, 1);
    EXPECT_EQ(e.FileID != 0, e.ID == present_ep) << e.ID;
  }
  // 9999 has no row, and gone loads even though its file is missing.
  EXPECT_EQ(ids(*q.ListMoviesByIDs(f.ctx(), {spider, gone, 9999})), (std::set<int64_t>{spider, gone}));
  EXPECT_EQ(q.ListShowsByIDs(f.ctx(), {show_id})->size(), 1u);

  const int64_t ann = f.AddUser("ann");
  // Both episodes are watched to completion, but only the present one should count toward the
  // show.
  f.WatchAt(ann, "episode", present_ep, std::nullopt, 0, true, "2026-01-01T00:00:00.000Z");
  f.WatchAt(ann, "episode", missing_ep, std::nullopt, 0, true, "2026-01-01T00:00:00.000Z");
  f.WatchAt(ann, "movie", spider, std::nullopt, 500, false, "2026-01-01T00:00:00.000Z");
  auto counts = q.ListShowWatchedCountsByIDs(f.ctx(), ann, {show_id});
  ASSERT_TRUE(counts) << counts.error().message();
  ASSERT_EQ(counts->size(), 1u);
  EXPECT_EQ((*counts)[0].Watched, 1);  // the episode without a present file does not count
  // walle has no watch_state row, so only spider comes back.
  auto states = q.ListWatchStatesForItems(f.ctx(), ann, "movie", {spider, walle});
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 1u);
  EXPECT_EQ((*states)[0].PositionMs, 500);
  // The spider state is stored as "movie", so the type "show" finds nothing.
  EXPECT_TRUE(q.ListWatchStatesForItems(f.ctx(), ann, "show", {show_id})->empty());

  // Empty id lists give no rows and no error.
  EXPECT_TRUE(q.ListMoviesByIDs(f.ctx(), {})->empty());
  EXPECT_TRUE(q.ListShowsByIDs(f.ctx(), {})->empty());
  EXPECT_TRUE(q.ListSearchEpisodesByIDs(f.ctx(), {})->empty());
  EXPECT_TRUE(q.ListShowWatchedCountsByIDs(f.ctx(), ann, {})->empty());
  EXPECT_TRUE(q.ListWatchStatesForItems(f.ctx(), ann, "movie", {})->empty());
}

}  // namespace
}  // namespace pellucine::db
