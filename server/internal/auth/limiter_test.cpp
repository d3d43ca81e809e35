/*
 * Tests the limiters, error messages and admission caps against a fake clock started at a fixed
 * time, so every expected wait is an exact duration. The cases cover escalation and its cap, and
 * run staleness in both policy modes. They also cover key normalisation, the shared half of
 * clientLimit, eviction from a full map, rounding in ThrottledError and the release of admissions.
 */
#include "auth/limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellucine::auth {
namespace {

using namespace std::chrono_literals;

core::TimePoint T0() { return core::TimePoint(std::chrono::seconds(1'700'000'000)); }

TEST(LimiterTest, EscalatesFromBaseToMax) {
  core::FakeClock clock(T0());
  limiter l(policy{5, 30s, 15min, {}}, &clock);
  // With free 5, failures 1 to 5 cost nothing. The sixth locks for 30s, and each later failure
  // doubles the lock until the 15min cap applies (8min doubled would be 16min).
  const std::vector<Duration> want = {0s, 0s, 0s, 0s, 0s, 30s, 1min, 2min, 4min, 8min, 15min, 15min, 15min};
  for (size_t i = 0; i < want.size(); ++i) {
    l.fail("alice|192.0.2.1");
    EXPECT_EQ(l.wait("alice|192.0.2.1"), want[i]) << "failure " << i + 1;
  }
  clock.Advance(10min);
  // The last lock ran 15min from the last failure, so 10 minutes later 5 minutes remain.
  EXPECT_EQ(l.wait("alice|192.0.2.1"), 5min);
  EXPECT_EQ(l.wait("alice|192.0.2.2"), 0s);
}

TEST(LimiterTest, EscalatingRunGoesStaleAfterAnHourWithoutFailure) {
  core::FakeClock clock(T0());
  limiter l(policy{1, 30s, 15min, {}}, &clock);
  l.fail("k");
  l.fail("k");
  EXPECT_EQ(l.wait("k"), 30s);
  clock.Advance(1h);
  // A run goes stale only after more than an hour since its last failure, so at exactly 1h the run
  // goes on: excess 2 gives 1min.
  l.fail("k");  // exactly an hour: same run, third failure
  EXPECT_EQ(l.wait("k"), 1min);
  clock.Advance(1h + 1s);
  l.fail("k");  // a new run: first failure is free again
  EXPECT_EQ(l.wait("k"), 0s);
}

TEST(LimiterTest, WindowLocksUntilTheWindowEnds) {
  core::FakeClock clock(T0());
  limiter l(policy{50, {}, {}, 1h}, &clock);
  for (int i = 0; i < 50; ++i) {
    l.fail("alice");
    clock.Advance(1min);
  }
  EXPECT_EQ(l.wait("alice"), 0s);
  // Case and spaces fold to the same key. The lock ends at the first failure plus 1h, which is 10
  // minutes after this 51st failure at minute 50.
  l.fail("ALICE ");  // 51st, 50 minutes after the first
  EXPECT_EQ(l.wait(" Alice"), 10min);
  clock.Advance(10min);
  EXPECT_EQ(l.wait("alice"), 0s);
  // The window counts from the run's first failure, now 60 minutes ago, so this failure starts a
  // new run with one failure.
  l.fail("alice");  // the window is over: a new run
  EXPECT_EQ(l.wait("alice"), 0s);
}

TEST(LimiterTest, SucceedForgetsTheKey) {
  core::FakeClock clock(T0());
  // With free 0, the very first failure locks.
  limiter l(policy{0, 30s, 15min, {}}, &clock);
  l.fail("k");
  EXPECT_EQ(l.wait("k"), 30s);
  l.succeed("K");
  EXPECT_EQ(l.wait("k"), 0s);
  EXPECT_EQ(l.size(), 0u);
}

TEST(LimiterTest, LimitKeyTrimsAndLowerCases) {
  EXPECT_EQ(limitKey("  Alice\t"), "alice");
  EXPECT_EQ(limitKey("\xc3\x89mile"), "\xc3\x89mile");  // only ASCII letters fold
}

TEST(LimiterTest, ClientLimitSharedHalfAllowsMore) {
  core::FakeClock clock(T0());
  clientLimit cl(policy{20, 30s, 15min, {}}, &clock);
  // 104 failures is exactly the shared allowance of 20 * 5 + 4, so the 105th is the first to lock.
  for (int i = 0; i < 104; ++i) cl.fail("", "via 127.0.0.1");
  EXPECT_EQ(cl.wait("", "via 127.0.0.1"), 0s);
  cl.fail("", "via 127.0.0.1");
  EXPECT_EQ(cl.wait("", "via 127.0.0.1"), 30s);
  // A different own key is not affected by the shared half's lock.
  EXPECT_EQ(cl.wait("203.0.113.5 via 127.0.0.1", ""), 0s);

  for (int i = 0; i < 21; ++i) cl.fail("192.0.2.7", "");
  EXPECT_EQ(cl.wait("192.0.2.7", ""), 30s);
  cl.fail("192.0.2.7", "");
  // 22 failures is excess 2, which gives 1min; that is longer than the shared key's 30s, and wait
  // returns the longer of the two.
  EXPECT_EQ(cl.wait("192.0.2.7", "via 127.0.0.1"), 1min);
}

TEST(LimiterTest, PruneDropsStaleKeysFirst) {
  core::FakeClock clock(T0());
  limiter l(policy{5, 30s, 15min, {}}, &clock);
  l.fail("old");
  // Two hours without a failure makes "old" stale, so the prune run by inserting "new" removes it
  // instead of evicting a live key.
  clock.Advance(2h);
  for (size_t i = 1; i < limiter::kMaxKeys; ++i) l.fail("k" + std::to_string(i));
  ASSERT_EQ(l.size(), limiter::kMaxKeys);
  l.fail("new");
  EXPECT_EQ(l.size(), limiter::kMaxKeys);
  for (int i = 0; i < 5; ++i) l.fail("k1");
  EXPECT_EQ(l.wait("k1"), 30s);  // k1 kept its run
  for (int i = 0; i < 6; ++i) l.fail("old");
  EXPECT_EQ(l.wait("old"), 30s);  // a fresh run: "old" was pruned
}

TEST(LimiterTest, PruneDropsTheOldestWhenNothingIsStale) {
  core::FakeClock clock(T0());
  limiter l(policy{0, 30s, 15min, {}}, &clock);
  for (size_t i = 0; i < limiter::kMaxKeys; ++i) l.fail("k" + std::to_string(i));
  // All keys share one clock reading, so the seq counter decides: k0 now has the highest and k1
  // the lowest.
  l.fail("k0");  // k0 is now the latest; k1 the oldest (same time, lower counter)
  l.fail("new");
  EXPECT_EQ(l.size(), limiter::kMaxKeys);
  EXPECT_EQ(l.wait("k1"), 0s);
  // k0 has two failures with free 0, so excess 2 gives 1min.
  EXPECT_EQ(l.wait("k0"), 1min);
  EXPECT_EQ(l.wait("k2"), 30s);
  EXPECT_EQ(l.wait("new"), 30s);
}

TEST(ThrottledErrorTest, MessageAndRetryAfter) {
  struct Case {
    Duration wait;
    std::string what;
    std::string msg;
    int64_t secs;
  };
  const std::vector<Case> cases = {
      {2min, "", "too many failed sign-ins; try again in 2m0s", 120},
      {1400ms, "concurrent password checks", "too many concurrent password checks; try again in 1s", 2},
      {45s, "failed sign-in checks from this address", "too many failed sign-in checks from this address; try again in 45s", 45},
      {90s + 600ms, "", "too many failed sign-ins; try again in 1m31s", 91},
      {2500ms, "", "too many failed sign-ins; try again in 3s", 3},
      {1h, "", "too many failed sign-ins; try again in 1h0m0s", 3600},
      {0s, "", "too many failed sign-ins; try again in 0s", 0},
  };
  for (const auto& c : cases) {
    core::Error e = MakeThrottled(c.wait, c.what);
    EXPECT_EQ(e.message(), c.msg);
    EXPECT_TRUE(e.Is(kErrThrottled));
    ASSERT_NE(e.As<ThrottledError>(), nullptr);
    // Rounds up: 1400ms is 2 seconds and 90.6s is 91.
    EXPECT_EQ(e.As<ThrottledError>()->RetryAfterSeconds(), c.secs);
    // Still found through a wrapping context.
    EXPECT_NE(core::Error::Wrap("sign in", e).As<ThrottledError>(), nullptr);
  }
}

TEST(AdmissionTest, AtMostTwoPasswordHashesAndOnePerKey) {
  passwordAdmission pa;
  core::Context ctx;
  auto a = pa.admit(ctx, "alice|192.0.2.1");
  ASSERT_TRUE(a);
  auto same = pa.admit(ctx, "alice|192.0.2.1");
  ASSERT_FALSE(same);
  ASSERT_NE(same.error().As<ThrottledError>(), nullptr);
  EXPECT_EQ(same.error().As<ThrottledError>()->RetryAfter, 1s);
  EXPECT_EQ(same.error().message(), "too many concurrent password checks; try again in 1s");
  auto b = pa.admit(ctx, "");
  ASSERT_TRUE(b);
  auto third = pa.admit(ctx, "bob|192.0.2.2");
  EXPECT_FALSE(third);
  EXPECT_EQ(pa.active(), 2);
  a->Release();
  // The first release emptied the callback, so the second finds nothing to run.
  a->Release();  // a second release does nothing
  EXPECT_EQ(pa.active(), 1);
  auto again = pa.admit(ctx, "alice|192.0.2.1");
  EXPECT_TRUE(again);
  { Admission moved = std::move(*b); }
  // Moving b into the scoped Admission transfers its release, which runs when that scope closes
  // and drops the count from 2 to 1.
  EXPECT_EQ(pa.active(), 1);
}

TEST(AdmissionTest, EndedContextIsRefusedWithItsError) {
  passwordAdmission pa;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  cancel();
  auto got = pa.admit(ctx, "k");
  ASSERT_FALSE(got);
  // The context's own cancellation error is returned, and no slot is taken.
  EXPECT_TRUE(got.error().Is(core::kCanceled));
  EXPECT_EQ(pa.active(), 0);
}

TEST(AdmissionTest, SixteenChallengesAtOnce) {
  challengeAdmission ca;
  std::vector<Admission> held;
  for (int i = 0; i < 16; ++i) {
    auto a = ca.admit();
    ASSERT_TRUE(a);
    held.push_back(std::move(*a));
  }
  auto over = ca.admit();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "too many concurrent bot checks; try again in 1s");
  // Destroying one held admission frees a slot for the next admit.
  held.pop_back();
  EXPECT_TRUE(ca.admit());
}

}  // namespace
}  // namespace pellucine::auth
