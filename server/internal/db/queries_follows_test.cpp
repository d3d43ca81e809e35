/*
 * Checks FollowQueries against a catalogue built by a fixture: follow bookkeeping, the
 * followed-shows listing, and the two arrival feeds. FeedCase builds one scene in which each
 * arrival is kept or dropped for a single reason. Most tests then change one thing, such as a file
 * coming back, a completion or a new follow. They then compare the arrival ids the paged and
 * newest feeds return. The last test records query plans to check how the feeds reach their rows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/testing_fixture.h"
#include "db/testing_plan.h"

namespace pellucine::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One TMDB show (600) held by two libraries; episodes 1–4 of season 1 in
// the first, episode 2 also in the second. Two people follow it.
struct FeedCase {
  CatalogueFixture f;
  Library lib_a, lib_b;
  Show show_a, show_b;
  Episode a1, a2, a3, a4, b2;
  MediaFile file_a4;
  int64_t alice = 0, bob = 0;
  // before comes ahead of the follows, and arrived is the one that stays visible. lost points at
  // an episode whose only file is marked missing, and quiet is added with the trailing flag.
  int64_t before = 0, arrived = 0, lost = 0, quiet = 0;

  // Adds episode n with one file under the library's path and links the two. The file lands in
  // last_file because the return value is the episode. height stays unset unless given.
  Episode WithFile(const Library& lib, const Season& s, int64_t n, std::optional<int64_t> height = std::nullopt) {
    auto e = f.AddEpisode(s, n, "Ep " + std::to_string(n) + " of " + lib.Name);
    auto p = CatalogueFixture::FileParams(lib.ID, lib.Path + "/s1e" + std::to_string(n) + ".mkv");
    p.Height = height;
    last_file = f.AddFile(p);
    f.LinkEpisode(e.ID, last_file.ID);
    return e;
  }
  // Overwritten by every WithFile call, so it must be read straight after the call whose file is
  // wanted.
  MediaFile last_file;

  FeedCase() {
    lib_a = f.AddLibrary("tv", "A", "/a");
    lib_b = f.AddLibrary("tv", "B", "/b");
    show_a = f.AddShow(lib_a.ID, 600, "Six");
    show_b = f.AddShow(lib_b.ID, 600, "Six");
    auto sa = f.AddSeason(show_a.ID, 1);
    auto sb = f.AddSeason(show_b.ID, 1);
    a1 = WithFile(lib_a, sa, 1);
    a2 = WithFile(lib_a, sa, 2, 720);
    a3 = WithFile(lib_a, sa, 3);
    a4 = WithFile(lib_a, sa, 4);
    // Captured before the next WithFile replaces last_file.
    file_a4 = last_file;
    b2 = WithFile(lib_b, sb, 2, 1080);
    alice = f.AddUser("alice");
    bob = f.AddUser("bob");

    // Added before anyone follows, so it sits at or below both follows' since_arrival.
    before = f.AddArrival(600, 1, 1, a1.ID, "2024-01-05T00:00:00.000Z");
    // Both follows start at this id, which is before's id; only arrivals with higher ids are
    // eligible for them.
    auto latest = CatalogueFixture::Must(f.q().LatestArrivalID(f.ctx()));
    f.Follow(alice, 600, latest);
    f.Follow(bob, 600, latest);
    // Episode 2's arrival points at the second library's copy.
    arrived = f.AddArrival(600, 1, 2, b2.ID, "2024-01-06T00:00:00.000Z");
    lost = f.AddArrival(600, 1, 4, a4.ID, "2024-01-07T00:00:00.000Z");
    // The trailing true makes this a quiet arrival: the highest id in the scene, yet it never
    // shows in either feed.
    quiet = f.AddArrival(600, 1, 3, a3.ID, "2024-01-08T00:00:00.000Z", true);
    // Episode 4's only file is now missing, so lost has no present copy.
    CatalogueFixture::Must(f.q().MarkMediaFilesMissing(f.ctx(), {file_a4.ID}), "mark missing");
  }

  // Arrival ids of one ListFollowedArrivals page, in returned order; Must fails the test on an
  // error.
  std::vector<int64_t> Page(int64_t after, int64_t up_to, int64_t user, std::string_view since = "",
                            int64_t limit = 100) {
    std::vector<int64_t> ids;
    for (const auto& r : CatalogueFixture::Must(f.q().ListFollowedArrivals(f.ctx(), after, up_to, user, since, limit)))
      ids.push_back(r.ID);
    return ids;
  }
  // The same for the newest feed, with ids in newest-first order.
  std::vector<int64_t> Newest(int64_t user, std::string_view since = "", int64_t limit = 20) {
    std::vector<int64_t> ids;
    for (const auto& r : CatalogueFixture::Must(f.q().ListNewestFollowedArrivals(f.ctx(), user, since, limit)))
      ids.push_back(r.ID);
    return ids;
  }
};

TEST(FollowQueries, FollowsInsertOnceAndDelete) {
  CatalogueFixture f;
  auto q = f.q();
  int64_t u = f.AddUser("u");
  // An empty arrivals table gives 0, which is then a valid since_arrival.
  EXPECT_EQ(q.LatestArrivalID(f.ctx()).value(), 0);
  EXPECT_FALSE(q.IsFollowingShow(f.ctx(), u, 1).value());
  EXPECT_EQ(q.InsertShowFollow(f.ctx(), u, 1, "First", 0, "2024-01-01T00:00:00.000Z").value(), 1);
  // Duplicate follow: 0 rows inserted, and the later title and since_arrival are not applied.
  EXPECT_EQ(q.InsertShowFollow(f.ctx(), u, 1, "Again", 5, "2024-02-01T00:00:00.000Z").value(), 0);
  EXPECT_EQ(q.InsertShowFollow(f.ctx(), u, 2, "Second", 0, "2024-01-01T00:00:00.000Z").value(), 1);
  EXPECT_TRUE(q.IsFollowingShow(f.ctx(), u, 1).value());
  EXPECT_EQ(q.CountShowFollows(f.ctx(), u).value(), 2);
  EXPECT_THAT(CatalogueFixture::Must(q.ListFollowedTMDBIDs(f.ctx(), u)), ::testing::UnorderedElementsAre(1, 2));
  auto follows = q.ListShowFollows(f.ctx(), u).value();
  ASSERT_EQ(follows.size(), 2u);
  // Same created_at and since_arrival: tmdb id descending; the kept follow keeps its title.
  EXPECT_EQ(follows[0].TmdbID, 2);
  EXPECT_EQ(follows[1].Title, "First");
  // The first delete removes the follow; the repeat finds nothing.
  EXPECT_EQ(q.DeleteShowFollow(f.ctx(), u, 1).value(), 1);
  EXPECT_EQ(q.DeleteShowFollow(f.ctx(), u, 1).value(), 0);
  EXPECT_EQ(q.CountShowFollows(f.ctx(), u).value(), 1);
}

TEST(FollowQueries, ShowFollowsNameTheLowestShowAndLatestArrival) {
  FeedCase c;
  auto& f = c.f;
  auto q = f.q();
  f.Follow(c.alice, 999, 0, "2024-01-01T00:00:00.000Z");    // no library holds it
  f.Follow(c.alice, 998, 0, "2023-12-01T00:00:00.000Z");    // older
  auto follows = q.ListShowFollows(f.ctx(), c.alice).value();
  ASSERT_EQ(follows.size(), 3u);
  // Same created_at: the larger since_arrival first.
  EXPECT_EQ(follows[0].TmdbID, 600);
  // show_a and show_b both carry TMDB 600, and the lower show id is the one named.
  EXPECT_EQ(follows[0].ShowID, c.show_a.ID);
  EXPECT_EQ(follows[0].ShowTitle, "Six");
  // The quiet arrival is the latest and is shown.
  EXPECT_EQ(follows[0].LatestArrivedAt, "2024-01-08T00:00:00.000Z");
  EXPECT_EQ(follows[0].LatestSeason, 1);
  EXPECT_EQ(follows[0].LatestNumber, 3);
  EXPECT_EQ(follows[0].LatestTitle, c.a3.Title);
  EXPECT_EQ(follows[1].TmdbID, 999);
  // A follow whose show is in no library still lists, with no show or latest-arrival fields.
  EXPECT_FALSE(follows[1].ShowID.has_value());
  EXPECT_FALSE(follows[1].LatestArrivedAt.has_value());
  // The title comes from the follow row, since no show supplies one.
  EXPECT_EQ(follows[1].Title, "Followed");
  EXPECT_EQ(follows[2].TmdbID, 998);
}

TEST(FollowQueries, FeedsShowUnseenStandingArrivals) {
  FeedCase c;
  auto& f = c.f;
  auto q = f.q();
  // quiet was added last, so the top id is its id.
  int64_t top = q.LatestArrivalID(f.ctx()).value();
  EXPECT_EQ(top, c.quiet);

  // Before the follow: never; quiet: never; all files missing: not now.
  EXPECT_THAT(c.Page(0, top, c.alice), ElementsAre(c.arrived));
  EXPECT_THAT(c.Newest(c.alice), ElementsAre(c.arrived));

  struct Case {
    std::string name;
    int64_t after, up_to;
    std::string since;
    std::vector<int64_t> want;
  };
  // Each case moves one bound away from the full window (0, top]. A since one millisecond after
  // arrived's timestamp drops it, and a since equal to it keeps it.
  for (const auto& tc : std::vector<Case>{
           {"cursor below the follow's start", 0, top, "", {c.arrived}},
           {"cursor past the arrival", c.arrived, top, "", {}},
           {"cursor at the upper bound", top, top, "", {}},
           {"cursor above the upper bound", top + 1, top, "", {}},
           {"upper bound below the arrival", 0, c.arrived - 1, "", {}},
           {"arrived before since", 0, top, "2024-01-06T00:00:00.001Z", {}},
           {"arrived at since", 0, top, "2024-01-06T00:00:00.000Z", {c.arrived}},
       }) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(c.Page(tc.after, tc.up_to, c.alice, tc.since), tc.want);
  }

  // The standing episode is the arrival's own (the second library's copy),
  // with that copy's show and its tallest present file.
  auto page = q.ListFollowedArrivals(f.ctx(), 0, top, c.alice, "", 10).value();
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].EpisodeID, c.b2.ID);
  EXPECT_EQ(page[0].ShowID, c.show_b.ID);
  EXPECT_EQ(page[0].SeasonNumber, 1);
  EXPECT_EQ(page[0].EpisodeNumber, 2);
  auto newest = q.ListNewestFollowedArrivals(f.ctx(), c.alice, "", 20).value();
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0].EpisodeID, c.b2.ID);
  // The newest feed also carries a file id for the standing copy.
  EXPECT_GT(newest[0].FileID, 0);

  // Its own episode row gone: the lowest id among the copies with a file stands in.
  ASSERT_TRUE(q.DeleteShow(f.ctx(), c.show_b.ID));
  page = q.ListFollowedArrivals(f.ctx(), 0, top, c.alice, "", 10).value();
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].EpisodeID, c.a2.ID);
  EXPECT_EQ(page[0].ShowID, c.show_a.ID);
}

TEST(FollowQueries, MissingFilesHideAnArrivalUntilOneIsBack) {
  FeedCase c;
  auto& f = c.f;
  auto q = f.q();
  int64_t top = q.LatestArrivalID(f.ctx()).value();
  // Flips the lost file back to present with direct SQL.
  ASSERT_TRUE(Exec(f.db(), f.ctx(), "UPDATE media_files SET status = 'present' WHERE id = ?", {c.file_a4.ID}));
  // The paged feed is ascending by id and the newest feed descending, so the same two ids swap
  // order.
  EXPECT_THAT(c.Page(0, top, c.alice), ElementsAre(c.arrived, c.lost));
  EXPECT_THAT(c.Newest(c.alice), ElementsAre(c.lost, c.arrived));
  // limit 1 keeps the newest arrival.
  EXPECT_THAT(c.Newest(c.alice, "", 1), ElementsAre(c.lost));
  // Only while the cursor is below its id.
  EXPECT_THAT(c.Page(c.lost, top, c.alice), IsEmpty());
}

TEST(FollowQueries, CompletionAnywhereHidesItForThatPersonOnly) {
  FeedCase c;
  auto& f = c.f;
  int64_t top = CatalogueFixture::Must(f.q().LatestArrivalID(f.ctx()));
  // Alice finishes episode 2 in the first library; the arrival stands for the second's copy.
  f.Watch(c.alice, "episode", c.a2.ID, true);
  // Bob only started it.
  f.Watch(c.bob, "episode", c.a2.ID, false);
  // Completion on a2 hides the arrival even though the arrival names b2.
  EXPECT_THAT(c.Page(0, top, c.alice), IsEmpty());
  EXPECT_THAT(c.Newest(c.alice), IsEmpty());
  // Bob's watch state is not completed, so he still sees it.
  EXPECT_THAT(c.Page(0, top, c.bob), ElementsAre(c.arrived));
  EXPECT_THAT(c.Newest(c.bob), ElementsAre(c.arrived));
}

TEST(FollowQueries, AFollowAfterAnArrivalNeverSeesIt) {
  FeedCase c;
  auto& f = c.f;
  int64_t carol = f.AddUser("carol");
  int64_t top = CatalogueFixture::Must(f.q().LatestArrivalID(f.ctx()));
  // Carol's since_arrival equals the top id, so every existing arrival is at or below it.
  f.Follow(carol, 600, top);
  EXPECT_THAT(c.Page(0, top, carol), IsEmpty());
  EXPECT_THAT(c.Newest(carol), IsEmpty());
  // A later arrival reaches her.
  auto s2 = f.AddSeason(c.show_a.ID, 2);
  auto e = c.WithFile(c.lib_a, s2, 1);
  int64_t next = f.AddArrival(600, 2, 1, e.ID, "2024-01-09T00:00:00.000Z");
  // up_to must rise to next, because the old top would cut it off.
  EXPECT_THAT(c.Page(0, next, carol), ElementsAre(next));
  EXPECT_THAT(c.Newest(carol), ElementsAre(next));
}

TEST(FollowQueries, FeedsUseTheFollowIndex) {
  FeedCase c;
  auto& f = c.f;
  // Each query run through FollowQueries built on rec leaves one plan behind, so two calls give
  // two plans.
  PlanRecorder rec(f.db().path());
  FollowQueries q(rec);
  ASSERT_TRUE(q.ListFollowedArrivals(f.ctx(), 0, 100, c.alice, "", 10));
  ASSERT_TRUE(q.ListNewestFollowedArrivals(f.ctx(), c.alice, "", 10));
  auto plans = rec.Plans();
  ASSERT_EQ(plans.size(), 2u);
  for (const auto& plan : plans) {
    // Follows drive; each reads only its show's arrivals above its bound.
    EXPECT_THAT(plan, ::testing::StartsWith("SEARCH sf "));
    EXPECT_THAT(plan, HasSubstr("SEARCH a USING INDEX episode_arrivals_follow_idx (tmdb_id=? AND id>?"));
  }
}

}  // namespace
}  // namespace pellucine::db
