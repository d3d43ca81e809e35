/*
 * Tests getMovie's movie page against a CatalogueFixture database that holds one movie library
 * rooted at "/m". It covers the quality label, what Radarr is asked and what it adds, per-user
 * watch state, and the order of trailers. FakeRadarr records the arguments it gets, and Switch
 * keeps the YouTube trailers on. In the fixture, File adds a file and matches it to a movie,
 * optionally marked missing, and Page calls getMovie and fails the test on an error.
 */
#include "api/titles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/testing_integrations.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

// A Radarr link that holds every film it is asked about and keeps the paths
// it was given.
class FakeRadarr final : public QuietIntegrations {
 public:
  // Keeps the roots, the paths and the TMDB id, so that tests can check exactly what the movie
  // page passed.
  std::optional<RadarrMovie> Movie(const core::Context&, const std::vector<std::string>& roots, int64_t tmdb_id,
                                   const std::vector<std::string>& paths) override {
    asked_roots = roots;
    asked_paths = paths;
    asked_tmdb = tmdb_id;
    // With holds false the film is not managed, and the page must then leave out managedBy and
    // download.
    if (!holds) return std::nullopt;
    return RadarrMovie{.Name = "Radarr 4K", .Monitored = true, .Queued = Download{.state = "downloading", .progress = 0.5}};
  }
  bool holds = true;
  std::vector<std::string> asked_roots, asked_paths;
  int64_t asked_tmdb = 0;
};

// A switch that is always on: SwapYouTube reports the old value as on, and Wake does nothing.
class Switch final : public TrailerSwitch {
 public:
  bool YouTube() const override { return true; }
  bool SwapYouTube(bool) override { return true; }
  void Wake() override {}
};

class MoviePageTest : public ::testing::Test {
 protected:
  // The library is of type "movie" and its folder "/m" is the single root that Radarr is expected
  // to receive.
  MoviePageTest() : deps_(BrowseAreaQueries(f_.db())) { lib_ = f_.AddLibrary("movie", "Films", "/m").ID; }
  int64_t File(int64_t movie, const std::string& path, std::optional<int64_t> height, bool present = true) {
    auto p = CatalogueFixture::FileParams(lib_, path);
    p.Height = height;
    auto id = f_.AddFile(p).ID;
    f_.MatchMovie(id, movie);
    // The file is matched first and then marked missing, so it still belongs to the movie but no
    // longer counts as present.
    if (!present) f_.SetFileStatus(id, "missing");
    return id;
  }
  MovieDetail Page(int64_t id, std::optional<int64_t> user = std::nullopt) {
    auto got = getMovie(f_.ctx(), deps_, user, id);
    // EXPECT rather than ASSERT lets the looping tests go on; a failed call yields an empty
    // MovieDetail.
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : MovieDetail{};
  }

  CatalogueFixture f_;
  BrowseDeps deps_;
  int64_t lib_ = 0;
};

TEST_F(MoviePageTest, QualityIsTheTallestPresentFilesLabel) {
  struct Case {
    std::optional<int64_t> height;
    std::string quality;
  };
  int n = 0;
  // Cases: 2160 gives "4K", 1080 "1080p", 720 "720p", 576 "SD", and a height of 0 or none gives no
  // label. Each case has its own movie, with TMDB id 100+n.
  for (const auto& c : std::vector<Case>{{2160, "4K"}, {1080, "1080p"}, {720, "720p"}, {576, "SD"}, {0, ""},
                                         {std::nullopt, ""}}) {
    ++n;
    auto movie = f_.AddMovie(lib_, 100 + n, "Film " + std::to_string(n)).ID;
    File(movie, "/m/" + std::to_string(n) + "/a.mkv", c.height);
    // A missing 4320-line file would be the tallest; its presence would show that missing files
    // were counted.
    File(movie, "/m/" + std::to_string(n) + "/gone.mkv", 4320, false);  // missing files don't count
    auto page = Page(movie);
    EXPECT_EQ(page.quality, c.quality) << n;
    // An empty quality is left out of the JSON, not sent as "".
    EXPECT_EQ(Json::parse(ToJSON(page)).contains("quality"), !c.quality.empty()) << n;
  }
}

TEST_F(MoviePageTest, RadarrIsAskedAboutEveryFileAndWatchStateOnlyWhereThereIsSome) {
  auto radarr = std::make_shared<FakeRadarr>();
  deps_.Integrations = radarr;
  auto movie = f_.AddMovie(lib_, 949, "Heat").ID;
  File(movie, "/m/Heat/b.mkv", 1080);
  File(movie, "/m/Heat/a.mkv", 720);
  File(movie, "/m/Heat/c.mkv", 2160, false);
  auto ann = f_.AddUser("ann");
  auto bob = f_.AddUser("bob");
  f_.WatchAt(bob, "movie", movie, std::nullopt, 5000, false, "2024-05-01T00:00:00.000Z");

  auto page = Page(movie, ann);
  // Missing file c.mkv is still passed to Radarr, and the paths arrive sorted even though b.mkv
  // was added before a.mkv.
  EXPECT_EQ(radarr->asked_paths, (std::vector<std::string>{"/m/Heat/a.mkv", "/m/Heat/b.mkv", "/m/Heat/c.mkv"}));
  EXPECT_EQ(radarr->asked_roots, (std::vector<std::string>{"/m"}));
  EXPECT_EQ(radarr->asked_tmdb, 949);
  auto j = Json::parse(ToJSON(page));
  // Only bob has progress, so ann's page has no watch key at all.
  EXPECT_FALSE(j.contains("watch")) << j;
  EXPECT_EQ(j["managedBy"], "Radarr 4K");
  EXPECT_EQ(j["download"], (Json{{"state", "downloading"}, {"progress", 0.5}}));
  // fileCount is 2 because the missing c.mkv is not counted.
  EXPECT_EQ(j["fileCount"], 2);
  EXPECT_EQ(j["files"][0]["path"], "/m/Heat/a.mkv");

  auto theirs = Json::parse(ToJSON(Page(movie, bob)));
  // The stored time comes back without milliseconds, and the duration that was never given reads
  // 0.
  EXPECT_EQ(theirs["watch"], (Json{{"positionMs", 5000}, {"durationMs", 0}, {"completed", false},
                                   {"updatedAt", "2024-05-01T00:00:00Z"}}));

  radarr->holds = false;
  // No user and a Radarr that does not hold the film: both Radarr keys disappear.
  auto unheld = Json::parse(ToJSON(Page(movie)));
  EXPECT_FALSE(unheld.contains("managedBy"));
  EXPECT_FALSE(unheld.contains("download"));
}

TEST_F(MoviePageTest, TrailerFilesComeBeforeYouTubeOnes) {
  auto movie = f_.AddMovie(lib_, 949, "Heat").ID;
  CatalogueFixture::Must(Exec(f_.db(), f_.ctx(), "UPDATE movies SET trailers = ? WHERE id = ?",
                              {R"([{"key":"yt1","name":"Official Trailer","type":"Trailer"}])",
                               movie}));
  auto p = CatalogueFixture::FileParams(lib_, "/m/Heat/trailer.mkv");
  p.ExtraKind = "trailer";
  auto trailer = f_.AddFile(p).ID;
  CatalogueFixture::Must(f_.q().SetMediaFileExtraOf(f_.ctx(), movie, trailer));

  // Without deps_.Trailers the stored YouTube trailer is left out, and only the file remains.
  EXPECT_EQ(Page(movie).trailers.size(), 1u);  // YouTube trailers are off without a refresher
  deps_.Trailers = std::make_shared<Switch>();
  auto trailers = Page(movie).trailers;
  ASSERT_EQ(trailers.size(), 2u);
  // The file trailer comes first and the YouTube one second.
  EXPECT_EQ(trailers[0].source, "file");
  EXPECT_EQ(trailers[0].fileId, trailer);
  EXPECT_EQ(trailers[1].source, "youtube");
  EXPECT_EQ(trailers[1].key, "yt1");
}

}  // namespace
}  // namespace pellucine::api
