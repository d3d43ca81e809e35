/*
 * Exercises the watch helpers against a scratch catalogue: the resume table and episode codes, how
 * the watched point picks between the tracker's mark and stored segments, and when watchForFile
 * stays quiet or logs. The fixture class keeps one file in a tv library and adds segments to it.
 * Each test builds its own catalogue, so rows never leak between tests.
 */
#include "api/watch.h"

#include <gtest/gtest.h>

#include "api/markers.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using db::CatalogueFixture;

TEST(WatchHelpers, ResumeTable) {
  struct Case {
    std::optional<WatchState> state;
    int64_t point, start;
  };
  // Positions under 5000 give no resume point. A point of 5000 or less gives no start, so 10000
  // yields point 5000 but start 0, while 12000 yields 7000 for both. A completed state gives 0
  // whatever its position.
  const Case cases[] = {
      {std::nullopt, 0, 0},
      {WatchState{.positionMs = 4000}, 0, 0},
      {WatchState{.positionMs = 9000}, 4000, 0},
      {WatchState{.positionMs = 10000}, 5000, 0},
      {WatchState{.positionMs = 12000}, 7000, 7000},
      {WatchState{.positionMs = 12000, .completed = true}, 0, 0},
  };
  for (const auto& c : cases) {
    // -1 stands for the empty case in a failure message, so each row can be told apart.
    const int64_t pos = c.state ? c.state->positionMs : -1;
    EXPECT_EQ(resumePoint(c.state), c.point) << pos;
    EXPECT_EQ(resumeStart(c.state), c.start) << pos;
  }
  EXPECT_EQ(seCode(1, 2), "S01E02");
  EXPECT_EQ(seCode(10, 123), "S10E123");
}

class WatchedPointTest : public ::testing::Test {
 protected:
  WatchedPointTest() : deps_(WatchAreaQueries(f_.db())) {
    auto lib = f_.AddLibrary("tv", "Series", "/m");
    file_ = f_.AddFile(lib.ID, "/m/a.mkv").ID;
  }
  int64_t AddSegment(std::string kind, int64_t start, std::optional<int64_t> end, bool final) {
    CatalogueFixture::Must(f_.q().InsertSegment(
        f_.ctx(), db::InsertSegmentParams{.MediaFileID = file_, .Kind = std::move(kind), .StartMs = start,
                                          .EndMs = end, .Final = final ? 1 : 0, .Source = "chapter",
                                          .Confidence = 1}));
    // Takes the last listed segment as the one just inserted.
    return CatalogueFixture::Must(f_.q().ListFileSegments(f_.ctx(), file_)).back().ID;
  }
  int64_t Point(int64_t duration, int64_t mark, int64_t mark_duration) {
    return watchedPoint(f_.ctx(), deps_, file_, duration, mark, mark_duration);
  }

  CatalogueFixture f_;
  WatchDeps deps_;
  int64_t file_ = 0;
};

TEST_F(WatchedPointTest, TrackerMarkWithinTwoSecondsElseStoredSegments) {
  // With no segments and a zero mark, a 100000 ms file counts as watched from 92000.
  EXPECT_EQ(Point(100000, 0, 0), 92000);
  AddSegment("credits", 80000, std::nullopt, true);
  EXPECT_EQ(Point(100000, 0, 0), 80000);
  // A mark counts when its duration is within 2000 ms of the file's, either way and inclusive. So
  // 102000 and 98000 keep the mark at 50000, while 102001 and 97999 fall back to the credits start
  // at 80000.
  EXPECT_EQ(Point(100000, 50000, 102000), 50000);
  EXPECT_EQ(Point(100000, 50000, 98000), 50000);
  EXPECT_EQ(Point(100000, 50000, 102001), 80000);
  EXPECT_EQ(Point(100000, 50000, 97999), 80000);
}

TEST_F(WatchedPointTest, SuppressedSegmentsNeverCount) {
  const int64_t credits = AddSegment("credits", 80000, std::nullopt, true);
  AddSegment("intro", 1000, 30000, false);
  // Suppressing the credits brings the point back to the no-segment 92000. storedSegments then
  // lists only the intro, which is kept though it is not final.
  CatalogueFixture::Must(f_.q().SetSegmentState(f_.ctx(), "suppressed", credits, file_));
  EXPECT_EQ(Point(100000, 0, 0), 92000);
  auto segments = storedSegments(f_.ctx(), f_.q(), core::Logger(), file_, 100000);
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].Kind, "intro");
  EXPECT_EQ(segments[0].EndMs, 30000);
  // An unknown file id gives an empty list rather than an error.
  EXPECT_TRUE(storedSegments(f_.ctx(), f_.q(), core::Logger(), 9999, 100000).empty());
}

TEST(WatchForFile, NoStateIsQuietAndAFailedReadIsLogged) {
  CatalogueFixture f;
  std::vector<std::string> lines;
  WatchDeps deps{WatchAreaQueries(f.db())};
  deps.Log = core::Logger(core::level::kDebug, core::Logger::Format::kText,
                          [&](std::string_view l) { lines.emplace_back(l); });
  auto lib = f.AddLibrary("movie", "Films", "/m");
  auto file = f.AddFile(lib.ID, "/m/a.mkv");
  f.MatchMovie(file.ID, f.AddMovie(lib.ID, 603, "Arrival").ID);
  // Re-read so the file carries the movie id that the match set.
  file = CatalogueFixture::Must(f.q().GetMediaFile(f.ctx(), file.ID));
  auth::User user;
  user.ID = f.AddUser("ann");

  // A person with no stored state gets none and nothing is logged: absence is not a failure.
  EXPECT_FALSE(watchForFile(f.ctx(), deps, user, file));
  EXPECT_TRUE(lines.empty());

  CatalogueFixture::Must(
      deps.Queries.UpsertWatchState(f.ctx(), user.ID, "movie", *file.MovieID, file.ID, 30000, 100000, 0));
  auto w = watchForFile(f.ctx(), deps, user, file);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->positionMs, 30000);
  EXPECT_TRUE(lines.empty());

  // Dropping the table makes the read fail. That must still return none but log exactly one line
  // naming the file.
  CatalogueFixture::Must(Exec(f.db(), f.ctx(), "DROP TABLE watch_state"));
  EXPECT_FALSE(watchForFile(f.ctx(), deps, user, file));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not read watch state"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("file=" + std::to_string(file.ID)), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace pellucine::api
