/*
 * Tests the feed of new episodes, the Home row of followed episodes and the follow limit against a
 * catalogue fixture database. The Feed fixture gives one TV library and the user "ann". Arrive
 * builds show, season, episode and file as needed, links them and records an arrival at a chosen
 * time. Poll calls newEpisodes at the fixed kNow unless told otherwise. Tests follow shows with
 * f_.Follow before or after arrivals, and compare cursors with the arrival ids that Arrive returns
 * or Latest reads.
 */
#include "api/follows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "api/problem.h"
#include "events/bus.h"
#include "db/testing_fixture.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;

// Every arrival and poll time is set relative to this fixed instant, so the two-minute wait and
// the seven-day window fall at exact points.
const core::TimePoint kNow = db::ParseTime("2025-06-10T12:00:00.000Z");

// A TV library whose episodes arrive on demand, for one following person.
class Feed : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = f_.AddLibrary("tv", "Series", "/m/tv");
    user_ = f_.AddUser("ann");
  }

  // The show of that TMDB id in the library, made on first use.
  const db::Show& ShowOf(int64_t tmdb_id) {
    auto it = shows_.find(tmdb_id);
    if (it == shows_.end()) {
      // Shows are cached by TMDB id, so repeated arrivals of one TMDB id share a single show in
      // the library.
      it = shows_.emplace(tmdb_id, f_.AddShow(lib_.ID, tmdb_id, "Show " + std::to_string(tmdb_id))).first;
    }
    return it->second;
  }
  // An episode with a present file, arrived at that time; the arrival's id.
  int64_t Arrive(int64_t tmdb_id, int64_t season, int64_t number, core::TimePoint at, bool quiet = false) {
    const auto& show = ShowOf(tmdb_id);
    auto key = std::make_pair(show.ID, season);
    // Seasons are cached by show ID and season number for the same reason.
    if (!seasons_.contains(key)) seasons_[key] = f_.AddSeason(show.ID, season);
    auto ep = f_.AddEpisode(seasons_[key], number, "Episode " + std::to_string(number));
    auto file = f_.AddFile(lib_.ID, "/m/tv/" + std::to_string(tmdb_id) + "/" + std::to_string(season) + "x" +
                                        std::to_string(number) + ".mkv");
    f_.LinkEpisode(ep.ID, file.ID);
    // Recorded so a test can later change this file's status or compare a card's fileId with it.
    episodes_[ep.ID] = file.ID;
    last_episode_ = ep.ID;
    // quiet is passed straight to AddArrival; the skipping test shows that quiet arrivals are not
    // listed, though the cursor moves past them.
    return f_.AddArrival(tmdb_id, season, number, ep.ID, db::FormatTime(at), quiet);
  }
  NewEpisodes Poll(const std::string& after, core::TimePoint now = kNow) {
    auto got = newEpisodes(f_.ctx(), f_.q(), user_, after, now);
    // EXPECT rather than ASSERT: a failed poll is reported and an empty reply is returned, so the
    // test goes on.
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : NewEpisodes{};
  }
  // The newest arrival id overall: the value a cursor reaches when nothing stops it.
  std::string Latest() { return std::to_string(f_.q().LatestArrivalID(f_.ctx()).value()); }

  db::CatalogueFixture f_;
  db::Library lib_;
  int64_t user_ = 0;
  std::map<int64_t, db::Show> shows_;
  std::map<std::pair<int64_t, int64_t>, db::Season> seasons_;
  std::map<int64_t, int64_t> episodes_;  // file by episode
  int64_t last_episode_ = 0;
};

TEST_F(Feed, StartsFromNowAndHoldsArrivalsForTwoMinutes) {
  const int64_t before = Arrive(1, 1, 1, kNow - 1h);
  f_.Follow(user_, 1);
  auto first = Poll("");
  // The arrival made before the follow sits at the starting cursor, so it is never listed.
  EXPECT_EQ(first.cursor, std::to_string(before));
  EXPECT_TRUE(first.shows.empty());

  // One arrival is 3 minutes old, the next only 1: the first is listed and
  // the cursor stops just below the second.
  const int64_t ready = Arrive(1, 1, 2, kNow - 3min);
  const int64_t waiting = Arrive(1, 1, 3, kNow - 1min);
  auto next = Poll(first.cursor);
  ASSERT_EQ(next.shows.size(), 1u);
  ASSERT_EQ(next.shows[0].episodes.size(), 1u);
  EXPECT_EQ(next.shows[0].episodes[0].number, 2);
  EXPECT_EQ(next.shows[0].episodes[0].arrivedAt, kNow - 3min);
  // ready and waiting were made one after the other, so waiting - 1 equals ready: the cursor sits
  // on the last listed arrival.
  EXPECT_EQ(next.cursor, std::to_string(waiting - 1));
  EXPECT_EQ(next.cursor, std::to_string(ready));
  // A device starting now is held just below the waiting one too.
  EXPECT_EQ(Poll("").cursor, std::to_string(waiting - 1));

  // Once it is 2 minutes old it comes, and the cursor reaches the newest.
  auto later = Poll(next.cursor, kNow + 2min);
  // Two minutes later the wait edge is kNow itself, and the arrival at kNow - 1min is older than
  // that, so it is listed and nothing stops the cursor.
  ASSERT_EQ(later.shows.size(), 1u);
  EXPECT_EQ(later.shows[0].open.number, 3);
  EXPECT_EQ(later.cursor, Latest());
  // Polling from the newest id takes the at-or-beyond branch and lists nothing.
  EXPECT_TRUE(Poll(later.cursor, kNow + 2min).shows.empty());
}

TEST_F(Feed, AFullReplyStopsBelowTheRowItLeftOut) {
  f_.Follow(user_, 1);
  int64_t last = 0;
  // 201 arrivals of one show, one more than kFeedArrivals, all an hour old.
  for (int64_t n = 1; n <= 201; ++n) last = Arrive(1, 1, n, kNow - 1h);
  auto full = Poll("0");
  ASSERT_EQ(full.shows.size(), 1u);
  // The 201st row is fetched only to stop the reply: 200 are counted, five are named, and the
  // cursor is one below the last.
  EXPECT_EQ(full.shows[0].count, 200);
  EXPECT_EQ(full.shows[0].episodes.size(), 5u);
  EXPECT_EQ(full.cursor, std::to_string(last - 1));
  auto rest = Poll(full.cursor);
  ASSERT_EQ(rest.shows.size(), 1u);
  EXPECT_EQ(rest.shows[0].count, 1);
  EXPECT_EQ(rest.shows[0].open.number, 201);
  EXPECT_EQ(rest.cursor, std::to_string(last));
}

TEST_F(Feed, FiftyShowsAReply) {
  std::vector<int64_t> ids;
  for (int64_t tmdb = 1; tmdb <= 60; ++tmdb) {
    f_.Follow(user_, tmdb);
    // Each show gets one arrival in TMDB order, so arrival ids rise with the TMDB id.
    ids.push_back(Arrive(tmdb, 1, 1, kNow - 1h));
  }
  auto first = Poll("0");
  ASSERT_EQ(first.shows.size(), 50u);
  // The show with the newest arrival first.
  EXPECT_EQ(first.shows.front().show.tmdbId, 50);
  EXPECT_EQ(first.shows.back().show.tmdbId, 1);
  // The 51st show's row stops the reply, and its id minus one is the cursor, so it starts the next
  // reply.
  EXPECT_EQ(first.cursor, std::to_string(ids[50] - 1));
  auto rest = Poll(first.cursor);
  ASSERT_EQ(rest.shows.size(), 10u);
  EXPECT_EQ(rest.shows.front().show.tmdbId, 60);
  EXPECT_EQ(rest.shows.back().show.tmdbId, 51);
  EXPECT_EQ(rest.cursor, std::to_string(ids.back()));
}

TEST_F(Feed, GroupsListEarliestFirstWithSpecialsLast) {
  f_.Follow(user_, 1);
  f_.Follow(user_, 2);
  Arrive(1, 0, 1, kNow - 1h);
  Arrive(1, 3, 2, kNow - 1h);
  // Relies on episode ids being consecutive: the S0E1 special was made just before S3E2.
  const int64_t special = last_episode_ - 1;
  Arrive(1, 3, 1, kNow - 1h);
  const int64_t opened = last_episode_;
  // Eight of another show, later: listed first, five of them named.
  for (int64_t n = 8; n >= 1; --n) Arrive(2, 1, n, kNow - 30min);

  // Show 2's arrivals have the larger ids, so its group comes first; they were made from 8 down to
  // 1, yet the sort names 1 to 5.
  auto got = Poll("0");
  ASSERT_EQ(got.shows.size(), 2u);
  const auto& eight = got.shows[0];
  EXPECT_EQ(eight.show.tmdbId, 2);
  EXPECT_EQ(eight.count, 8);
  ASSERT_EQ(eight.episodes.size(), 5u);
  for (int64_t i = 0; i < 5; ++i) EXPECT_EQ(eight.episodes[i].number, i + 1);

  const auto& mixed = got.shows[1];
  EXPECT_EQ(mixed.show.tmdbId, 1);
  EXPECT_EQ(mixed.show.title, "Show 1");
  EXPECT_EQ(mixed.count, 3);
  ASSERT_EQ(mixed.episodes.size(), 3u);
  EXPECT_EQ(std::make_pair(mixed.episodes[0].season, mixed.episodes[0].number), std::make_pair(int64_t{3}, int64_t{1}));
  EXPECT_EQ(std::make_pair(mixed.episodes[1].season, mixed.episodes[1].number), std::make_pair(int64_t{3}, int64_t{2}));
  EXPECT_EQ(mixed.episodes[2].season, 0);
  EXPECT_EQ(mixed.episodes[2].id, special);
  EXPECT_EQ(mixed.open.episodeId, opened);
  EXPECT_EQ(mixed.open.season, 3);
  EXPECT_EQ(mixed.open.number, 1);
  // The JSON has no stillPath because it is empty, and arrivedAt is kNow - 1h written without
  // milliseconds.
  EXPECT_EQ(ToJSON(mixed.episodes[0]),
            R"({"id":)" + std::to_string(opened) +
                R"(,"season":3,"number":1,"title":"Episode 1","arrivedAt":"2025-06-10T11:00:00Z"})");
}

TEST_F(Feed, SkipsWhatCannotBeListedAndMovesPastIt) {
  f_.Follow(user_, 1);
  Arrive(1, 1, 1, kNow - 1h);
  // Each arrival here is unlistable for its own reason (finished, quiet, file missing, older than
  // seven days, quiet); only number 5 remains.
  f_.Watch(user_, "episode", last_episode_, true);  // finished
  Arrive(1, 1, 2, kNow - 1h, /*quiet=*/true);
  Arrive(1, 1, 3, kNow - 1h);
  f_.SetFileStatus(episodes_[last_episode_], "missing");  // file gone
  Arrive(1, 1, 4, kNow - 8 * 24h);                        // older than the window
  const int64_t listed = Arrive(1, 1, 5, kNow - 1h);
  Arrive(1, 1, 6, kNow - 1h, /*quiet=*/true);

  auto got = Poll("0");
  ASSERT_EQ(got.shows.size(), 1u);
  EXPECT_EQ(got.shows[0].count, 1);
  EXPECT_EQ(got.shows[0].open.number, 5);
  EXPECT_EQ(got.cursor, Latest());
  // The cursor still reaches the last, quiet arrival, past the listed one.
  EXPECT_GT(std::stoll(got.cursor), listed);
}

TEST_F(Feed, CursorsThatAreNotOnesAndCursorsBeyondTheNewest) {
  f_.Follow(user_, 1);
  Arrive(1, 1, 1, kNow - 1h);
  // readCursor refuses each of these: letters, a minus, a fraction, a leading space or plus, a hex
  // prefix, and a number past int64.
  for (std::string bad : {"x", "-1", "1.5", " 1", "+1", "0x1", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    auto got = newEpisodes(f_.ctx(), f_.q(), user_, bad, kNow);
    ASSERT_FALSE(got);
    const APIError* e = AsAPIError(got.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, 422);
    EXPECT_EQ(e->detail, "after is a cursor from an earlier reply");
  }
  // With one arrival the newest id is 1. Each of these is at or beyond it, including "007" read as
  // 7, and the cursor comes back as "1".
  for (std::string beyond : {"1", "2", "1000", "007"}) {
    SCOPED_TRACE(beyond);
    auto got = Poll(beyond);
    EXPECT_EQ(got.cursor, "1");
    EXPECT_TRUE(got.shows.empty());
  }
  // Another person who follows nothing sees nothing, from the same cursor.
  const int64_t bob = f_.AddUser("bob");
  // From "0" the scan covers id 1 but finds nothing of bob's, so the cursor still moves to the
  // newest.
  auto other = newEpisodes(f_.ctx(), f_.q(), bob, "0", kNow);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->shows.empty());
  EXPECT_EQ(other->cursor, "1");
}

TEST_F(Feed, TheHomeRowHoldsTheTwentyNewestWithTheirTallestFile) {
  f_.Follow(user_, 1);
  int64_t finished = 0;
  for (int64_t n = 1; n <= 22; ++n) {
    // Episode n arrives 30 - n hours before kNow, so higher numbers are newer: 22 is 8 hours old.
    Arrive(1, 1, n, kNow - std::chrono::hours(30 - n));
    if (n == 21) finished = last_episode_;
  }
  const int64_t newest = last_episode_;
  // The newest episode has a taller copy beside its first file.
  auto tall = db::CatalogueFixture::FileParams(lib_.ID, "/m/tv/1/1x22.2160p.mkv");
  tall.Height = 2160;
  const auto tall_file = f_.AddFile(tall);
  f_.LinkEpisode(newest, tall_file.ID);
  f_.Watch(user_, "episode", finished, true);
  Arrive(1, 1, 23, kNow - 8 * 24h);                    // too old

  // Episode 21 is finished and drops out, and 23 is too old; that leaves 21 eligible, and the
  // limit of 20 cuts episode 1.
  auto got = followedEpisodes(f_.ctx(), f_.q(), user_, kNow);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 20u);
  EXPECT_EQ(got->front().episodeNumber, 22);
  EXPECT_EQ(got->at(1).episodeNumber, 20);
  EXPECT_EQ(got->back().episodeNumber, 2);
  for (const auto& card : *got) {
    SCOPED_TRACE(card.episodeNumber);
    EXPECT_TRUE(card.isNew);
    EXPECT_FALSE(card.watched);
    EXPECT_TRUE(card.hasFile);
    // The taller file linked to episode 22 is the one its card names; the other cards keep the
    // file Arrive made.
    EXPECT_EQ(card.fileId, card.episodeNumber == 22 ? tall_file.ID : episodes_[card.episodeId]);
  }
  // addedAt 04:00Z is kNow - 8h, and keys whose values are empty or zero, such as airDate,
  // stillPath and runtime, are absent.
  EXPECT_EQ(ToJSON(got->front()),
            R"({"episodeId":)" + std::to_string(newest) + R"(,"showId":)" + std::to_string(ShowOf(1).ID) +
                R"(,"showTitle":"Show 1","seasonNumber":1,"episodeNumber":22,"title":"Episode 22","overview":"",)"
                R"("hasFile":true,"fileId":)" + std::to_string(tall_file.ID) +
                R"(,"addedAt":"2025-06-10T04:00:00Z","isNew":true,"watched":false,"showTmdbId":1})");
  // Nobody else follows it.
  EXPECT_TRUE(followedEpisodes(f_.ctx(), f_.q(), f_.AddUser("bob"), kNow)->empty());
}

TEST_F(Feed, TwoFollowsAtTheLimitAddOne) {
  // 499 follows, one below kMaxFollows, so exactly one more fits.
  for (int64_t tmdb = 1000; tmdb < 1000 + kMaxFollows - 1; ++tmdb) f_.Follow(user_, tmdb);
  auto bus = std::make_shared<events::Bus>();
  auto sub = bus->Subscribe();
  // No Clock is set, so these follows are stamped by the system clock.
  FollowDeps deps{FollowAreaQueries(f_.db())};
  deps.Bus = bus;
  std::atomic<int> added{0}, refused{0};
  std::vector<std::thread> threads;
  for (int64_t tmdb : {1, 2}) {
    // The show is copied into the capture on this thread, so the worker threads never touch the
    // fixture's show map.
    threads.emplace_back([&, show = ShowOf(tmdb)] {
      auto got = addFollow(f_.ctx(), deps, user_, show);
      if (got && *got) ++added;
      const APIError* e = got ? nullptr : AsAPIError(got.error());
      if (e && e->status == 409 &&
          e->detail == "you follow 500 shows, the most one person may; stop following one to follow another") {
        ++refused;
      }
    });
  }
  for (auto& t : threads) t.join();
  // The shared transaction lets exactly one through; the other sees 500 follows and gets 409.
  EXPECT_EQ(added.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(f_.q().CountShowFollows(f_.ctx(), user_).value(), kMaxFollows);

  // One event, to the person alone.
  auto e = sub.queue->TryReceive();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Type, "follows.changed");
  ASSERT_TRUE(e->To);
  EXPECT_EQ(e->To->UserID, user_);
  EXPECT_TRUE(e->To->Private);
  EXPECT_EQ((*e->Data)["following"], true);
  EXPECT_FALSE(sub.queue->TryReceive());
}

}  // namespace
}  // namespace pellucine::api
