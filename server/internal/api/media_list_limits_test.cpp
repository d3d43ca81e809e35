/*
 * Tests listFetchLimits on a fake clock, with requests marked as coming from an admin network or
 * from elsewhere, and with users built from an id. Of turns a status into the 429 detail and its
 * Retry-After header. The cases trace the bucket's worked numbers and check which kinds and which
 * people are counted. They also check a clock that steps back, the per-list cool-down, taking back
 * a refused refresh, pruning at 10,000 list ids, and how tooSoon rounds.
 */
#include "api/media_list_limits.h"

#include <gtest/gtest.h>

#include "api/problem.h"
#include "httpd/server.h"
#include "netguard/guard.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;

// A fixed start well past the clock's epoch, so a test can set the clock an hour before it.
const core::TimePoint kStart = core::TimePoint(std::chrono::hours(24 * 365 * 56));

// A request from an admin network (home) or from elsewhere.
httpd::Request From(bool admin_network) {
  httpd::Request r;
  netguard::Info info;
  info.Admin = admin_network;
  info.Trusted = admin_network;
  // effectiveAdmin reads this from the request: an admin user counts as admin only on a request
  // marked this way.
  r.SetValue(info);
  return r;
}

auth::User Person(int64_t id, bool admin = false) {
  auth::User u;
  u.ID = id;
  u.IsAdmin = admin;
  return u;
}

// The wait text and Retry-After of a refusal; empty for none.
struct Refusal {
  std::string detail;
  std::string retry;
};
Refusal Of(const core::Status& st) {
  if (st) return {};
  const auto* e = st.error().As<APIError>();
  // A status that is not an APIError comes back as a detail that fails the caller's comparison and
  // shows the message.
  if (!e) return {"not a problem: " + st.error().message(), ""};
  EXPECT_EQ(e->status, 429);
  std::string retry;
  for (const auto& [k, v] : e->headers)
    if (k == "Retry-After") retry = v;
  return {e->detail, retry};
}

class Limits : public ::testing::Test {
 protected:
  core::FakeClock clock{kStart};
  // Defaults: 20 tokens, one back every 5 minutes, and a 10-minute refresh cool-down.
  listFetchLimits limits{&clock};
  httpd::Request away = From(false);
  httpd::Request home = From(true);
};

TEST_F(Limits, TheMDBListBucketFollowsTheWorkedNumbers) {
  const auto ann = Person(1);
  // Twenty fetches empty the full bucket.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(limits.fetch(away, "mdblist", ann)) << i;
  struct Step {
    std::chrono::nanoseconds after;  // since the 20th fetch
    std::string detail;              // empty: goes ahead
    std::string retry;
  };
  const core::TimePoint twentieth = clock.Now();
  // Traced: at 0 s the bucket is empty, so the wait is 300 s. At 90.5 s it holds about 0.30
  // tokens, so the wait is 209.5 s, shown as 210. At 5 minutes one token has come back, so the
  // fetch goes ahead and leaves zero. At the same instant the next fetch waits 300 s again. At
  // 299.8 s after that the bucket holds 0.9993 tokens, and the 0.2 s left rounds up to 1.
  for (const auto& s : std::vector<Step>{
           {0s, "too many MDBList fetches from your lists; try again in 5m0s", "300"},
           {90500ms, "too many MDBList fetches from your lists; try again in 3m30s", "210"},
           {5min, "", ""},
           {5min, "too many MDBList fetches from your lists; try again in 5m0s", "300"},
           {5min + 299800ms, "too many MDBList fetches from your lists; try again in 1s", "1"},
       }) {
    // Set from the twentieth fetch, not advanced, so each step's after is measured from the same
    // point.
    clock.Set(twentieth + std::chrono::duration_cast<core::TimePoint::duration>(s.after));
    auto got = Of(limits.fetch(away, "mdblist", ann));
    EXPECT_EQ(got.detail, s.detail) << core::FormatDuration(s.after);
    EXPECT_EQ(got.retry, s.retry) << core::FormatDuration(s.after);
  }
  // Another person has a bucket of their own.
  EXPECT_TRUE(limits.fetch(away, "mdblist", Person(2)));
}

TEST_F(Limits, OnlyMDBListFetchesAndOnlyPeopleAwayFromAdminWorkAreCounted) {
  const auto ann = Person(1);
  for (int i = 0; i < 100; ++i) {
    for (const char* kind : {"tmdb", "library", "import", "watchlist"})
      ASSERT_TRUE(limits.fetch(away, kind, ann)) << kind << " " << i;
  }
  // A hundred rounds of the other kinds left the bucket full.
  EXPECT_TRUE(limits.fetch(away, "mdblist", ann)) << "the bucket was never touched";

  const auto root = Person(9, true);
  // Thirty is past the burst of 20; an admin on an admin network is never counted.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(limits.fetch(home, "mdblist", root)) << i;
  // The same admin off the admin networks is counted like anyone else.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(limits.fetch(away, "mdblist", root)) << i;
  EXPECT_EQ(Of(limits.fetch(away, "mdblist", root)).retry, "300");
  EXPECT_TRUE(limits.refresh(home, 5, root));
  EXPECT_TRUE(limits.refresh(home, 5, root)) << "an admin at home is never held back";
  // Refreshes at home are not recorded, so this first away refresh starts the cool-down.
  EXPECT_TRUE(limits.refresh(away, 5, root)) << "uncounted at home, so counted first now";
  // 600 s is the full 10-minute cool-down.
  EXPECT_EQ(Of(limits.refresh(away, 5, root)).retry, "600");
}

TEST_F(Limits, AClockSteppingBackAddsNothing) {
  const auto ann = Person(1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(limits.fetch(away, "mdblist", ann));
  // The time went back, so nothing is refilled, and last now sits an hour earlier.
  clock.Set(kStart - 1h);
  EXPECT_EQ(Of(limits.fetch(away, "mdblist", ann)).retry, "300");
  clock.Set(kStart - 1h + 5min);
  // Five minutes after the stepped-back time is one token.
  EXPECT_TRUE(limits.fetch(away, "mdblist", ann));
}

TEST_F(Limits, ARefreshWaitsTenMinutesPerList) {
  const auto ann = Person(1);
  ASSERT_TRUE(limits.refresh(away, 7, ann));
  clock.Advance(4min);
  // 4 minutes into the 10-minute cool-down leaves 6 minutes, or 360 s.
  auto second = Of(limits.refresh(away, 7, ann));
  EXPECT_EQ(second.detail, "this list was refreshed a moment ago; try again in 6m0s");
  EXPECT_EQ(second.retry, "360");
  EXPECT_TRUE(limits.refresh(away, 8, ann)) << "another list is not affected";
  clock.Advance(6min);
  EXPECT_TRUE(limits.refresh(away, 7, ann));
}

TEST_F(Limits, ARefreshWhoseFetchIsRefusedIsForgotten) {
  const auto ann = Person(1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(limits.fetch(away, "mdblist", ann));
  // The handler's order: the refresh is counted, the fetch refused, the count taken back.
  ASSERT_TRUE(limits.refresh(away, 7, ann));
  ASSERT_FALSE(limits.fetch(away, "mdblist", ann));
  limits.forget(7);
  // Five minutes gives the empty bucket one token again.
  clock.Advance(5min);
  EXPECT_TRUE(limits.refresh(away, 7, ann)) << "held back only by the bucket";
  EXPECT_TRUE(limits.fetch(away, "mdblist", ann));
}

TEST_F(Limits, TenThousandRefreshTimesPruneOnlyTheOldOnes) {
  const auto ann = Person(1);
  // Half of them 10 minutes old by the time the map is full, half younger.
  for (int64_t id = 1; id <= 5000; ++id) ASSERT_TRUE(limits.refresh(away, id, ann));
  clock.Advance(5min);
  // Ids 1–5000 were stamped at the start and 5001–10000 five minutes later; at 10 minutes the map
  // holds 10,000 keys.
  for (int64_t id = 5001; id <= 10000; ++id) ASSERT_TRUE(limits.refresh(away, id, ann));
  clock.Advance(5min);
  // Adding id 20000 finds the map full, so it prunes first and drops ids 1–5000, whose cool-down
  // has just ended.
  ASSERT_TRUE(limits.refresh(away, 20000, ann)) << "a new list prunes first";
  EXPECT_TRUE(limits.refresh(away, 1, ann)) << "old times were due anyway";
  // 5001 was refreshed 5 minutes ago, so 300 s of its cool-down remain.
  EXPECT_EQ(Of(limits.refresh(away, 5001, ann)).retry, "300") << "younger times stay";
  EXPECT_EQ(Of(limits.refresh(away, 10000, ann)).retry, "300");
}

TEST(TooSoon, RoundsTheWaitUpToWholeSeconds) {
  struct Case {
    std::chrono::nanoseconds wait;
    std::string text;
    std::string retry;
  };
  // Each wait is rounded up to whole seconds: 200 ms becomes 1 s, and 209.2 s becomes 210 s,
  // written as 3m30s.
  for (const auto& c : std::vector<Case>{{200ms, "1s", "1"},
                                         {45s, "45s", "45"},
                                         {209200ms, "3m30s", "210"},
                                         {600s, "10m0s", "600"},
                                         {3605s, "1h0m5s", "3605"}}) {
    auto got = Of(core::Fail(tooSoon("slow down", c.wait)));
    EXPECT_EQ(got.detail, "slow down; try again in " + c.text);
    EXPECT_EQ(got.retry, c.retry);
  }
}

}  // namespace
}  // namespace pellucine::api
