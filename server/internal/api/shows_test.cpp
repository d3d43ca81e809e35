/*
 * Tests getShow and getSeason against a catalogue fixture database, with a fake clock fixed half
 * an hour before midnight UTC. FakeSonarr returns the Sonarr series, season flags and requests a
 * test sets and records what it was asked. The fixture creates one library rooted at /tv, one show
 * with TMDB id 1399 and one user, and the helpers add seasons, episodes and linked files. The
 * cases cover air state, newness, request and Sonarr overlays, specials, file statistics,
 * multi-episode files, watched counts and not-found errors.
 */
#include "api/shows.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/testing_integrations.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;
using db::CatalogueFixture;

// Sonarr and the requests as a test sets them, remembering what it was asked.
class FakeSonarr final : public QuietIntegrations {
 public:
  // Used by the season page; an empty series stands for no Sonarr holding the show.
  std::optional<SonarrSeries> Series(const core::Context&, const std::vector<std::string>&, int64_t tmdb_id,
                                     const std::vector<std::string>& paths) override {
    asked_tmdb = tmdb_id;
    asked_paths = paths;
    return series;
  }
  // Used by the show page; it overwrites asked_paths just like Series does.
  SonarrSeasons SeriesSeasons(const std::vector<std::string>&, int64_t, const std::vector<std::string>& paths) override {
    asked_paths = paths;
    return seasons;
  }
  // Fails the test if the pages ever ask for anything but TV requests.
  std::vector<RequestState> ForMedia(const core::Context&, const RequestPerson& person, std::string_view media_type,
                                     int64_t) override {
    asked_person = person;
    EXPECT_EQ(media_type, "tv");
    return requests;
  }
  std::optional<SonarrSeries> series;
  SonarrSeasons seasons;
  std::vector<RequestState> requests;
  std::vector<std::string> asked_paths;
  int64_t asked_tmdb = 0;
  std::optional<RequestPerson> asked_person;
};

// Half an hour before midnight UTC, so a date taken in any zone ahead of UTC would already be the
// next day.
const core::TimePoint kNow = db::ParseTime("2025-06-10T23:30:00.000Z");

class ShowPagesTest : public ::testing::Test {
 protected:
  // f_ is declared before clock_ and deps_, so the database exists when deps_ is built from it.
  ShowPagesTest() : deps_(BrowseAreaQueries(f_.db())) {
    deps_.Clock = &clock_;
    lib_ = f_.AddLibrary("tv", "Series", "/tv").ID;
    show_ = f_.AddShow(lib_, 1399, "Show").ID;
    user_ = f_.AddUser("viewer");
  }
  // A season TMDB lists with that many episodes.
  db::Season SeasonOf(int64_t number, int64_t listed = 0) {
    return CatalogueFixture::Must(f_.q().UpsertSeason(f_.ctx(), show_, number, "Season " + std::to_string(number),
                                                      "", std::nullopt, std::nullopt, listed));
  }
  int64_t Ep(const db::Season& s, int64_t number, std::optional<std::string> air = std::nullopt) {
    return f_.AddEpisode(s, number, "E" + std::to_string(number), std::move(air)).ID;
  }
  // A file of the episodes, added at that time.
  int64_t File(const std::string& name, const std::vector<int64_t>& episodes, bool present = true,
               core::TimePoint added = db::ParseTime("2024-01-02T00:00:00.000Z"), int64_t size = 1000,
               std::optional<int64_t> height = std::nullopt) {
    auto p = CatalogueFixture::FileParams(lib_, "/tv/Show/" + name);
    p.AddedAt = db::FormatTime(added);
    p.Size = size;
    p.Height = height;
    auto id = f_.AddFile(p).ID;
    for (auto e : episodes) f_.LinkEpisode(e, id);
    if (!present) f_.SetFileStatus(id, "missing");
    return id;
  }
  Viewer Me() { return RequestPerson{.ID = user_, .Name = "viewer"}; }
  // On failure the error is reported and an empty page is returned, so later checks fail instead
  // of crashing.
  ShowDetail ShowPage(const Viewer& viewer = std::nullopt) {
    auto got = getShow(f_.ctx(), deps_, viewer, show_);
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : ShowDetail{};
  }
  SeasonDetail SeasonPage(int64_t number, const Viewer& viewer = std::nullopt) {
    auto got = getSeason(f_.ctx(), deps_, viewer, show_, number);
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : SeasonDetail{};
  }
  // Returns null after recording a failure, so callers must check the pointer before using it.
  static const Episode* Find(const SeasonDetail& s, int64_t number) {
    for (const auto& e : s.episodes)
      if (e.number == number) return &e;
    ADD_FAILURE() << "no episode " << number;
    return nullptr;
  }

  CatalogueFixture f_;
  core::FakeClock clock_{kNow};
  BrowseDeps deps_;
  int64_t lib_ = 0, show_ = 0, user_ = 0;
};

TEST_F(ShowPagesTest, AnEpisodeHasAiredFromItsDayInUTCAndOneNamedAfterAFileAlways) {
  auto s1 = SeasonOf(1, 4);
  Ep(s1, 1, "2025-06-09");
  // 23:30 UTC is still the same day in UTC, so this episode has aired.
  Ep(s1, 2, "2025-06-10");  // today in UTC, though the clock is late in the day
  Ep(s1, 3, "2025-06-11");
  Ep(s1, 4);  // no date yet
  // Episode 5 is not listed by TMDB; it exists only because a file names it.
  CatalogueFixture::Must(f_.q().InsertFileNamedEpisode(f_.ctx(), s1.ID, show_, 5, "Show.S01E05"));
  auto named = CatalogueFixture::Must(f_.q().GetEpisodeByNumber(f_.ctx(), s1.ID, 5));
  File("Show.S01E05.mkv", {named.ID});

  auto page = SeasonPage(1);
  struct Case {
    int64_t number;
    bool aired;
  };
  for (const auto& c : std::vector<Case>{{1, true}, {2, true}, {3, false}, {4, false}, {5, true}}) {
    if (auto* e = Find(page, c.number)) {
      EXPECT_EQ(e->aired, c.aired) << c.number;
    }
  }
  EXPECT_EQ(page.episodeCount, 5) << "four listed by TMDB and one named after a file";
  EXPECT_EQ(page.availableCount, 1);
  ASSERT_EQ(ShowPage().seasons.size(), 1u);
  EXPECT_EQ(ShowPage().seasons[0].episodeCount, 5);
  EXPECT_EQ(ShowPage().totalEpisodes, 5);
}

TEST_F(ShowPagesTest, AnEpisodeIsNewForSevenDaysUntilThePersonFinishesIt) {
  auto s1 = SeasonOf(1, 3);
  auto six = Ep(s1, 1), eight = Ep(s1, 2), finished = Ep(s1, 3);
  // Six days is under kNewFor and eight days is over it, and the third episode is finished
  // although its file is recent.
  File("a.mkv", {six}, true, kNow - 6 * 24h);
  File("b.mkv", {eight}, true, kNow - 8 * 24h);
  File("c.mkv", {finished}, true, kNow - 6 * 24h);
  f_.Watch(user_, "episode", finished, true);

  auto page = SeasonPage(1, Me());
  ASSERT_EQ(page.episodes.size(), 3u);
  EXPECT_TRUE(page.episodes[0].isNew);
  EXPECT_FALSE(page.episodes[1].isNew);
  EXPECT_FALSE(page.episodes[2].isNew);
  ASSERT_TRUE(page.episodes[2].watch);
  EXPECT_TRUE(page.episodes[2].watch->completed);
  EXPECT_EQ(page.episodes[0].addedAt, kNow - 6 * 24h);
  // Without a person nobody has finished anything.
  EXPECT_TRUE(SeasonPage(1).episodes[2].isNew);
}

TEST_F(ShowPagesTest, AnEpisodeWhoseOnlyFileIsMissingCarriesItsSeasonsRequest) {
  auto s1 = SeasonOf(1, 2);
  auto gone = Ep(s1, 1), here = Ep(s1, 2);
  File("gone.mkv", {gone}, false);
  File("here.mkv", {here});
  auto fake = std::make_shared<FakeSonarr>();
  // Request 9 is skipped as available, and 8 comes before 7, so 8 becomes the season's request.
  fake->requests = {{.id = 9, .status = "available", .seasons = {1}},
                    {.id = 8, .status = "pending", .requestedBy = "viewer", .mine = true, .seasons = {1, 2}},
                    {.id = 7, .status = "declined", .seasons = {1}}};
  SonarrSeries held{.Name = "Sonarr", .Monitored = true, .Seasons = {{1, true}}};
  held.Episodes[{1, 1}] = {.Monitored = true, .Queued = Download{.state = "downloading", .progress = 0.25}};
  held.Episodes[{1, 2}] = {.Monitored = false};
  fake->series = held;
  deps_.Integrations = fake;

  auto page = SeasonPage(1, Me());
  auto* missing = Find(page, 1);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->files.empty());
  EXPECT_FALSE(missing->hasFile);
  EXPECT_FALSE(missing->addedAt);
  EXPECT_EQ(page.availableCount, 1);
  ASSERT_TRUE(page.request);
  EXPECT_EQ(page.request->id, 8) << "the first request that is not yet available";
  ASSERT_TRUE(missing->request);
  EXPECT_EQ(missing->request->id, 8);
  EXPECT_FALSE(Find(page, 2)->request) << "an episode on disk asks for nothing";
  EXPECT_EQ(page.monitored, true);
  EXPECT_EQ(missing->monitored, true);
  ASSERT_TRUE(missing->download);
  EXPECT_EQ(missing->download->state, "downloading");
  EXPECT_EQ(Find(page, 2)->monitored, false);
  // Only the present file is sent, because gone.mkv is missing.
  EXPECT_EQ(fake->asked_paths, std::vector<std::string>{"/tv/Show/here.mkv"});
  EXPECT_EQ(fake->asked_tmdb, 1399);
  ASSERT_TRUE(fake->asked_person);
  EXPECT_EQ(fake->asked_person->ID, user_);

  // The show page takes its season flags from SeriesSeasons, not from Series.
  fake->seasons = {.Name = "Sonarr", .Seasons = {{1, false}}};
  auto show = ShowPage(Me());
  EXPECT_EQ(show.managedBy, "Sonarr");
  ASSERT_EQ(show.seasons.size(), 1u);
  EXPECT_EQ(show.seasons[0].monitored, false);
  ASSERT_TRUE(show.seasons[0].request);
  EXPECT_EQ(show.seasons[0].request->id, 8);

  // Nobody signed in: no requests; no Sonarr holding the show: no flags.
  fake->series.reset();
  fake->seasons = {};
  auto anonymous = SeasonPage(1);
  EXPECT_FALSE(anonymous.request);
  EXPECT_FALSE(Find(anonymous, 1)->request);
  EXPECT_FALSE(anonymous.monitored);
  EXPECT_FALSE(Find(anonymous, 1)->monitored);
  // With no Sonarr holding the show, the empty name and the absent flags are left out of the JSON.
  auto json = Json::parse(ToJSON(ShowPage()));
  EXPECT_FALSE(json.contains("managedBy"));
  EXPECT_FALSE(json["seasons"][0].contains("monitored"));
  EXPECT_FALSE(json["seasons"][0].contains("request"));
}

TEST_F(ShowPagesTest, SpecialsComeFirstAndAreNeverTheNextEpisode) {
  auto specials = SeasonOf(0, 1), s1 = SeasonOf(1, 2);
  File("special.mkv", {Ep(specials, 1)});
  auto first = Ep(s1, 1);
  auto first_file = File("s1e1.mkv", {first});
  File("s1e2.mkv", {Ep(s1, 2)});

  auto page = ShowPage(Me());
  ASSERT_EQ(page.seasons.size(), 2u);
  EXPECT_EQ(page.seasons[0].number, 0);
  EXPECT_EQ(page.seasons[1].number, 1);
  EXPECT_EQ(page.totalEpisodes, 3);
  // The Show's episodeCount counts episodes with a present file: one special and two regular ones.
  EXPECT_EQ(page.episodeCount, 3);
  ASSERT_TRUE(page.nextEpisode);
  EXPECT_EQ(page.nextEpisode->episodeId, first);
  EXPECT_EQ(page.nextEpisode->seasonNumber, 1);
  EXPECT_EQ(page.nextEpisode->fileId, first_file);
  EXPECT_FALSE(ShowPage().nextEpisode) << "nobody signed in";
}

TEST_F(ShowPagesTest, AShowWithoutPresentFilesHasNoQualityNorSize) {
  auto s1 = SeasonOf(1, 1);
  // The only file is missing, so its 2160 height and its 5000 bytes must not reach the statistics.
  File("gone.mkv", {Ep(s1, 1)}, false, kNow, 5000, 2160);
  auto page = ShowPage(Me());
  EXPECT_EQ(page.quality, "");
  EXPECT_FALSE(page.hdr);
  EXPECT_EQ(page.totalSize, 0);
  EXPECT_EQ(page.fileCount, 0);
  EXPECT_FALSE(page.addedAt);
  auto json = Json::parse(ToJSON(page));
  EXPECT_FALSE(json.contains("quality"));
  EXPECT_FALSE(json.contains("addedAt"));
  EXPECT_EQ(json["following"], false);
  EXPECT_EQ(json["watchlists"], Json::array());
  EXPECT_EQ(json["crew"], Json::array());
}

TEST_F(ShowPagesTest, AFileOfTwoEpisodesCountsOnceAndStandsUnderBoth) {
  auto s1 = SeasonOf(1, 3);
  auto e1 = Ep(s1, 1), e2 = Ep(s1, 2), e3 = Ep(s1, 3);
  // 700 plus 300 bytes makes a total size of 1000 with two files, even though the first one holds
  // two episodes, and every one of the three episodes counts as available.
  auto both = File("s1e1-e2.mkv", {e1, e2}, true, kNow - 30 * 24h, 700, 1080);
  File("s1e3.mkv", {e3}, true, kNow - 40 * 24h, 300, 720);
  auto page = ShowPage();
  EXPECT_EQ(page.totalSize, 1000);
  EXPECT_EQ(page.fileCount, 2);
  EXPECT_EQ(page.quality, "1080p");
  EXPECT_EQ(page.addedAt, kNow - 30 * 24h);
  EXPECT_EQ(page.seasons[0].availableCount, 3);
  auto season = SeasonPage(1);
  for (int64_t n : {1, 2}) {
    auto* e = Find(season, n);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->files.size(), 1u) << n;
    EXPECT_EQ(e->files[0].id, both);
    // The relative path is taken against the library root /tv.
    EXPECT_EQ(e->files[0].relativePath, "Show/s1e1-e2.mkv");
  }
}

TEST_F(ShowPagesTest, TheShowPageCountsWatchedEpisodesWithAPresentFileOnly) {
  auto s1 = SeasonOf(1, 3);
  auto a = Ep(s1, 1), b = Ep(s1, 2), c = Ep(s1, 3);
  File("a.mkv", {a});
  File("b.mkv", {b});
  File("c.mkv", {c}, false);
  for (auto e : {a, b, c}) f_.Watch(user_, "episode", e, true);
  // The season page counts all three finished episodes; the show page skips c, whose file is
  // missing.
  EXPECT_EQ(SeasonPage(1, Me()).watchedCount, 3);
  EXPECT_EQ(ShowPage(Me()).seasons[0].watchedCount, 2);
  EXPECT_EQ(ShowPage().seasons[0].watchedCount, 0);
}

TEST_F(ShowPagesTest, UnknownShowsAndSeasonsAreNotFound) {
  SeasonOf(1);
  struct Case {
    int64_t show;
    int64_t season;
    std::string detail;
  };
  // An unknown show and an unknown season number each answer 404, with their own detail.
  for (const auto& c : std::vector<Case>{{show_ + 100, 1, "show not found"}, {show_, 2, "season not found"}}) {
    auto got = getSeason(f_.ctx(), deps_, std::nullopt, c.show, c.season);
    ASSERT_FALSE(got) << c.detail;
    const APIError* e = AsAPIError(got.error());
    ASSERT_NE(e, nullptr) << got.error().message();
    EXPECT_EQ(e->status, 404);
    EXPECT_EQ(e->detail, c.detail);
  }
  auto show = getShow(f_.ctx(), deps_, std::nullopt, show_ + 100);
  ASSERT_FALSE(show);
  ASSERT_NE(AsAPIError(show.error()), nullptr);
  EXPECT_EQ(AsAPIError(show.error())->detail, "show not found");
}

}  // namespace
}  // namespace pellucine::api
