/*
 * Tests SeasonRule placement and its JSON form, the numbered-name filter, showRef, rule look-up by
 * folder and first episode, linkByRule's messages, and the cached episode-order and season
 * fetches. The later tests use Env, whose catalogue and fake TMDB supply shows 2401 and 2404 and
 * the titles the expectations name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "metadata/matcher.h"
#include "metadata/test_env.h"

namespace pellucine::metadata {
namespace {

using db::CatalogueFixture;
using testing::Env;

TEST(SeasonRule, PlacesFileEpisodesOnTMDBSeasons) {
  struct Case {
    std::map<int64_t, int64_t> counts;
    SeasonRule rule;
    int64_t n;
    int64_t season, episode;  // season 0: no place
  };
  const SeasonRule identity{1, 1, 7, 1, 1};
  // Maps file season 2 from episode 1 onto TMDB S1E14, so file episode 14 becomes 14+13=27 in
  // season 1, past 26, which gives S2E1.
  const SeasonRule later{2, 1, 7, 1, 14};
  // In the table, season 0 means no place is expected. With counts {1:10,3:8}, the missing season
  // 2 stops the walk, but a season 2 holding 0 episodes is skipped straight to S3E1.
  const std::vector<Case> cases = {
      {{{1, 10}, {2, 10}}, identity, 11, 2, 1},
      {{{1, 10}, {2, 10}}, identity, 20, 2, 10},
      {{{1, 10}, {2, 10}}, identity, 21, 0, 0},
      {{{1, 26}, {2, 13}}, later, 1, 1, 14},
      {{{1, 26}, {2, 13}}, later, 13, 1, 26},
      {{{1, 26}, {2, 13}}, later, 14, 2, 1},
      {{{1, 10}, {3, 8}}, identity, 11, 0, 0},
      {{{1, 10}, {2, 0}, {3, 8}}, identity, 11, 3, 1},
      {{{1, 10}}, SeasonRule{1, 5, 7, 1, 1}, 4, 0, 0},
  };
  for (const auto& c : cases) {
    auto [s, e, ok] = c.rule.place(c.counts, c.n);
    EXPECT_EQ(ok, c.season != 0) << c.n;
    if (ok) {
      EXPECT_EQ(s, c.season) << c.n;
      EXPECT_EQ(e, c.episode) << c.n;
    }
  }
  // A file whose episodes would land in two seasons has no place.
  auto [s, eps, ok] = identity.placeAll({{1, 10}, {2, 10}}, {10, 11});
  EXPECT_FALSE(ok);
  // Both 12 and 11 land in season 2, as episodes 2 and 1, and the output keeps the input order.
  auto [s2, eps2, ok2] = identity.placeAll({{1, 10}, {2, 10}}, {12, 11});
  EXPECT_TRUE(ok2);
  EXPECT_EQ(s2, 2);
  EXPECT_EQ(eps2, (std::vector<int64_t>{2, 1}));
  EXPECT_FALSE(std::get<2>(identity.placeAll({{1, 10}}, {})));
}

TEST(SeasonRule, NumberedNamesOnly) {
  parser::Guess good;
  good.Season = 1;
  good.Episodes = {2, 3};
  EXPECT_TRUE(numbered(good));
  // Each copy breaks one condition: season 0, season 1900, an episode 0, an air date, or no
  // episodes.
  std::vector<parser::Guess> bad(5, good);
  bad[0].Season = 0;
  bad[1].Season = 1900;
  bad[2].Episodes = {0, 3};
  bad[3].AirDate = "2021-03-04";
  bad[4].Episodes.clear();
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(numbered(bad[i])) << i;
}

TEST(SeasonRule, JSONAndShowRef) {
  SeasonRule r{2, 13, 2401, 1, 14};
  nlohmann::json j = r;
  // nlohmann::json keeps keys sorted, so the dump is alphabetical whatever order ruleJSON wrote
  // them in.
  EXPECT_EQ(j.dump(), R"({"fromEpisode":13,"fromSeason":2,"tmdbId":2401,"toEpisode":14,"toSeason":1})");
  EXPECT_EQ(j.get<SeasonRule>(), r);

  tmdb::TVShow show;
  show.ID = 9;
  show.Name = "Show";
  show.FirstAirDate = "2019-03-01";
  // Season 0 is dropped by seasonCounts, giving 2; below, the empty air date and empty poster both
  // vanish from the JSON.
  show.Seasons = {{.SeasonNumber = 0}, {.SeasonNumber = 1}, {.SeasonNumber = 2}};
  auto ref = showRef(show);
  EXPECT_EQ(ref.Year, 2019);
  EXPECT_EQ(ref.Seasons, 2);
  show.FirstAirDate = "";
  EXPECT_EQ(nlohmann::json(showRef(show)).dump(), R"({"seasons":2,"title":"Show","tmdbId":9})");
}

// Two rules cover the folder's season 2, starting at episodes 1 and 13. File 12 resolves to the
// first rule and files 13 and 14 to the second, so the chosen rule is the one with the greatest
// start not above the file's first episode.
TEST(SeasonRule, AFileFollowsTheRuleOfItsFolderAndFirstEpisode) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  auto file = [&](const std::string& name, int episode) {
    auto p = CatalogueFixture::FileParams(lib.ID, "/tv/Quarry Bay/Season 2/" + name);
    parser::Guess g;
    g.Kind = parser::Kind::kEpisode;
    g.Title = "Quarry Bay";
    g.Season = 2;
    g.Episodes = {episode};
    p.Parsed = g.JSON();
    return std::make_pair(env.t.AddFile(p), g);
  };
  auto [f12, g12] = file("a.mkv", 12);
  const std::string folder = Folder(lib, f12);
  ASSERT_FALSE(folder.empty());
  // Arguments run folder, from season, from episode, TMDB show, to season, to episode.
  CatalogueFixture::Must(env.t.q().UpsertSeasonMap(env.ctx(), lib.ID, folder, 2, 1, 2401, 1, 1));
  CatalogueFixture::Must(env.t.q().UpsertSeasonMap(env.ctx(), lib.ID, folder, 2, 13, 2401, 2, 1));
  EXPECT_EQ(env.m->seasonRule(env.ctx(), lib, f12, g12)->FromEpisode, 1);
  for (int e : {13, 14}) {
    auto [f, g] = file("e" + std::to_string(e) + ".mkv", e);
    EXPECT_EQ(env.m->seasonRule(env.ctx(), lib, f, g)->FromEpisode, 13) << e;
  }
  // A file linked by the rule: season 2, episode 13 is TMDB's S02E01.
  auto [f13, g13] = file("b.mkv", 13);
  // With rule {2,13,2401,2,1}, file S2E13 places at 1+(13-13)=1 in season 2, which is TMDB's
  // S02E01.
  auto [status, err] = env.m->matchFile(env.ctx(), lib, f13);
  ASSERT_EQ(status, "matched") << (err ? err->message() : "");
  auto ids = CatalogueFixture::Must(env.t.q().ListEpisodeIDsForFile(env.ctx(), f13.ID));
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(CatalogueFixture::Must(env.t.q().GetEpisode(env.ctx(), ids[0])).Title, "Harbour Lights Out");
}

TEST(SeasonRule, LinkByRuleMessages) {
  Env env;
  auto lib = env.t.AddLibrary("tv", "Series", "/tv");
  parser::Guess g;
  g.Kind = parser::Kind::kEpisode;
  g.Season = 1;
  g.Episodes = {30};
  // Show 9999 answers not-found from the fake TMDB, which gives the no-match message. Show 2404
  // exists, but episode 30 runs past its seasons.
  auto gone = env.m->linkByRule(env.ctx(), SeasonRule{1, 1, 9999, 1, 1}, lib, g);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "the show this season was lined up with is no longer on TMDB");
  EXPECT_TRUE(IsNoMatch(gone.error()));
  auto past = env.m->linkByRule(env.ctx(), SeasonRule{1, 1, 2404, 1, 1}, lib, g);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(),
            R"(season 1, episode [30] is past the end of "Tidewater" on TMDB, where this season was lined up to )"
            R"(start at season 1, episode 1)");
}

TEST(EpisodeOrders, TakesSixReadableGroupsSortedAndCachesThem) {
  Env env;
  auto orders = env.m->episodeOrders(env.ctx(), 2401);
  ASSERT_TRUE(orders) << orders.error().message();
  std::vector<std::string> ids;
  for (const auto& g : *orders) ids.push_back(g.ID);
  // qb-order-2 is missing from the result, so it was skipped; fetching stops after six groups,
  // before qb-order-8.
  EXPECT_EQ(ids, (std::vector<std::string>{"qb-order-1", "qb-order-3", "qb-order-4", "qb-order-5", "qb-order-6",
                                           "qb-order-7"}));
  EXPECT_EQ(orders->at(0).Groups.at(0).Episodes.at(0).Name, "The Breakwater");
  EXPECT_EQ(env.fake.Count("/tv/episode_group/qb-order-8"), 0);
  ASSERT_TRUE(env.m->episodeOrders(env.ctx(), 2401));
  // The second call is served from the cache, so the groups listing was requested once.
  EXPECT_EQ(env.fake.Count("/tv/2401/episode_groups"), 1);
  // A show without orders on TMDB: none.
  auto none = env.m->episodeOrders(env.ctx(), 2404);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto season = env.m->seasonList(env.ctx(), 2401, 2);
  ASSERT_TRUE(season);
  EXPECT_EQ(season->Episodes.size(), 2u);
}

}  // namespace
}  // namespace pellucine::metadata
