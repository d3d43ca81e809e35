/*
 * Checks the probe back-off of Troubles across growing failure counts, and that folders found
 * reachable again are handed on once.
 */
#include "scanner/troubles.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pellucine::scanner {
namespace {

using namespace std::chrono_literals;

TEST(Troubles, ProbesThatFailedForTheMachineWaitLongerEachTime) {
  Troubles t;
  const core::TimePoint t0 = core::TimePoint{} + 1000h;
  const std::string f = "/m/a.mkv";
  EXPECT_FALSE(t.ProbeWaits(f, t0));
  // Failure number -> how long the next probe waits.
  const std::vector<std::pair<int, core::Duration>> waits = {
      {1, 0s}, {2, 1min}, {3, 2min}, {4, 4min}, {7, 32min}, {8, 60min}, {20, 60min},
  };
  int failures = 0;
  // Failures build up from row to row: each row adds just enough to reach its own count n.
  for (const auto& [n, wait] : waits) {
    SCOPED_TRACE(n);
    while (failures < n) {
      t.ProbeFailed(f, t0);
      ++failures;
    }
    // Only the first failure leaves the next probe free at once.
    EXPECT_EQ(t.ProbeWaits(f, t0), wait > 0s);
    if (wait > 0s) {
      // One second before the wait ends, the probe still waits.
      EXPECT_TRUE(t.ProbeWaits(f, t0 + wait - 1s));
    }
    // The wait ends exactly at t0 + wait.
    EXPECT_FALSE(t.ProbeWaits(f, t0 + wait));
    // The back-off of one file does not touch any other file.
    EXPECT_FALSE(t.ProbeWaits("/m/b.mkv", t0));
  }
  t.ProbeRan(f);
  EXPECT_FALSE(t.ProbeWaits(f, t0));
  t.ProbeFailed(f, t0);
  // After ProbeRan a single failure waits nothing again, as at the start.
  EXPECT_FALSE(t.ProbeWaits(f, t0)) << "a probe that ran starts the count again";
}

TEST(Troubles, FoldersReachableAgainAreHandedOnOnce) {
  Troubles t;
  t.Reachable("/m");
  EXPECT_TRUE(t.TakeReachableAgain().empty()) << "never unreachable";
  t.Unreachable("/m");
  t.Unreachable("/t");
  t.Reachable("/m");
  // /m goes unreachable twice but comes back once since the last take, and /t never comes back, so
  // only one "/m" is queued.
  t.Unreachable("/m");
  t.Reachable("/m");
  EXPECT_EQ(t.TakeReachableAgain(), std::vector<std::string>{"/m"});
  EXPECT_TRUE(t.TakeReachableAgain().empty());
  t.SawMountPoint("/m");
  EXPECT_TRUE(t.WasMountPoint("/m"));
  EXPECT_FALSE(t.WasMountPoint("/t"));
}

}  // namespace
}  // namespace pellucine::scanner
