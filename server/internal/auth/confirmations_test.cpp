/*
 * Tests the confirmation table at fixed time points: the ten-minute window and its exact end,
 * matching on both sign-in id and user, replacement by a newer record, and removal by sign-in or
 * by user.
 */
#include "auth/confirmations.h"

#include <gtest/gtest.h>

namespace pellucine::auth {
namespace {

using namespace std::chrono_literals;

TEST(ConfirmationsTest, HoldsTenMinutesPerSignIn) {
  const core::TimePoint t0(std::chrono::seconds(1'700'000'000));
  confirmations c;
  c.record("sign-a", 7, false, t0);
  auto got = c.lookup("sign-a", 7, t0 + 9min + 59s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Until, t0 + 10min);
  EXPECT_FALSE(got->ByPasskey);
  EXPECT_FALSE(c.lookup("sign-b", 7, t0 + 1min));  // another browser of the same person
  EXPECT_FALSE(c.lookup("sign-a", 8, t0 + 1min));  // another person
  // At exactly t0 + 10min the entry is pruned, because its end must be after now; this also
  // empties the table.
  EXPECT_FALSE(c.lookup("sign-a", 7, t0 + 10min));
  EXPECT_EQ(c.size(), 0u);
}

TEST(ConfirmationsTest, NewerReplacesOlder) {
  const core::TimePoint t0(std::chrono::seconds(1'700'000'000));
  confirmations c;
  c.record("s", 7, false, t0);
  c.record("s", 7, true, t0 + 5min);
  auto got = c.lookup("s", 7, t0 + 12min);
  ASSERT_TRUE(got);
  // The second record at t0 + 5min replaced the first, so the end moves to t0 + 15min and the
  // lookup at 12 minutes still succeeds.
  EXPECT_EQ(got->Until, t0 + 15min);
  EXPECT_TRUE(got->ByPasskey);
}

TEST(ConfirmationsTest, DropBySignInAndByUser) {
  const core::TimePoint t0(std::chrono::seconds(1'700'000'000));
  confirmations c;
  c.record("a", 1, false, t0);
  c.record("b", 1, false, t0);
  c.record("c", 2, false, t0);
  c.dropSignIn("a");
  EXPECT_FALSE(c.lookup("a", 1, t0));
  EXPECT_TRUE(c.lookup("b", 1, t0));
  c.dropUser(1);
  EXPECT_FALSE(c.lookup("b", 1, t0));
  EXPECT_TRUE(c.lookup("c", 2, t0));
}

}  // namespace
}  // namespace pellucine::auth
