/*
 * Tests Map against a FakeClock. The cases cover expiry exactly at the expiry time, time-to-live
 * values that never expire, eviction of the oldest write when full, and reads that do not reorder.
 * They also cover updates moving an entry to the back, the insertion sweep that stops at the first
 * live front entry, Add that does not extend a live entry, and Delete and Clear.
 */
#include "memo/map.h"

#include <gtest/gtest.h>

namespace pellucine::memo {
namespace {

using std::chrono::seconds;

class MapTest : public ::testing::Test {
 protected:
  core::FakeClock clock{core::TimePoint{} + std::chrono::hours(1000)};
};

TEST_F(MapTest, GetReturnsLiveValuesOnly) {
  Map<std::string, int> m(seconds(10), 10, &clock);
  m.Set("a", 1);
  EXPECT_EQ(m.Get("a"), 1);
  EXPECT_EQ(m.Get("b"), std::nullopt);
  clock.Advance(seconds(9));
  EXPECT_EQ(m.Get("a"), 1);
  clock.Advance(seconds(1));  // expiry equal to now: expired
  EXPECT_EQ(m.Get("a"), std::nullopt);
  EXPECT_EQ(m.Len(), 0);  // the read removed it
}

TEST_F(MapTest, ZeroTTLKeepsEntriesUntilTheBoundEvicts) {
  // A max of 2 with a zero time to live: the entry outlives a year, but the third Set evicts key
  // 1, the oldest write.
  Map<int64_t, int> m(core::Duration::zero(), 2, &clock);
  m.Set(1, 10);
  clock.Advance(std::chrono::hours(24 * 365));
  EXPECT_EQ(m.Get(1), 10);
  m.Set(2, 20);
  m.Set(3, 30);
  EXPECT_EQ(m.Get(1), std::nullopt);
  EXPECT_EQ(m.Len(), 2);
}

TEST_F(MapTest, SetForWithoutPositiveTTLNeverExpires) {
  Map<std::string, int> m(seconds(1), 10, &clock);
  m.SetFor("zero", 1, core::Duration::zero());
  // A negative time to live, like zero, stores the entry with no expiry.
  m.SetFor("neg", 2, -seconds(5));
  m.SetFor("short", 3, seconds(2));
  clock.Advance(seconds(100));
  EXPECT_EQ(m.Get("zero"), 1);
  EXPECT_EQ(m.Get("neg"), 2);
  EXPECT_EQ(m.Get("short"), std::nullopt);
}

TEST_F(MapTest, FullMapEvictsTheOldestWriteEvenIfJustRead) {
  Map<std::string, int> m(core::Duration::zero(), 3, &clock);
  m.Set("a", 1);
  m.Set("b", 2);
  m.Set("c", 3);
  EXPECT_EQ(m.Get("a"), 1);  // reading does not refresh its place
  m.Set("d", 4);
  EXPECT_EQ(m.Get("a"), std::nullopt);
  EXPECT_EQ(m.Get("b"), 2);
  EXPECT_EQ(m.Len(), 3);
}

TEST_F(MapTest, UpdatingAKeyMovesItToTheBackWithoutEvicting) {
  Map<std::string, int> m(core::Duration::zero(), 3, &clock);
  m.Set("a", 1);
  m.Set("b", 2);
  m.Set("c", 3);
  // Rewriting a held key replaces its value and moves it to the back without adding an entry, so
  // nothing is evicted.
  m.Set("a", 10);
  EXPECT_EQ(m.Len(), 3);
  EXPECT_EQ(m.Get("a"), 10);
  m.Set("d", 4);  // now b is the oldest write
  EXPECT_EQ(m.Get("b"), std::nullopt);
  EXPECT_EQ(m.Get("a"), 10);
}

TEST_F(MapTest, InsertSweepsExpiredEntriesFromTheFrontOnly) {
  Map<std::string, int> m(seconds(10), 10, &clock);
  m.Set("old", 1);
  m.SetFor("forever", 2, core::Duration::zero());
  m.Set("later", 3);
  // Eleven seconds pass the 10-second life of "old" and "later"; "forever" has none.
  clock.Advance(seconds(11));
  EXPECT_EQ(m.Len(), 3);  // expired entries still count until removed
  m.Set("new", 4);
  // "old" went from the front; the sweep stopped at "forever", so the expired
  // "later" behind it is still held.
  EXPECT_EQ(m.Len(), 3);
  // Reading the expired "later" removes it, which drops Len from 3 to 2.
  EXPECT_EQ(m.Get("later"), std::nullopt);
  EXPECT_EQ(m.Len(), 2);
}

// Added at 0, the entry expires at 10. At 6 it is live, so Add refuses. At 10 it is expired and is
// replaced with expiry 20, so at 19 it is still live.
TEST_F(MapTest, AddDoesNotExtendALiveEntry) {
  Map<std::string, Empty> s(seconds(10), 10, &clock);
  EXPECT_TRUE(s.Add("k"));
  clock.Advance(seconds(6));
  EXPECT_FALSE(s.Add("k"));
  clock.Advance(seconds(4));
  EXPECT_TRUE(s.Add("k"));  // expired: replaced, and its life restarts
  clock.Advance(seconds(9));
  EXPECT_FALSE(s.Add("k"));
}

TEST_F(MapTest, DeleteAndClear) {
  Map<std::string, int> m(seconds(10), 10, &clock);
  // Deleting an absent key and clearing an empty map are both no-ops.
  m.Delete("absent");
  m.Clear();
  EXPECT_EQ(m.Len(), 0);
  m.Set("a", 1);
  m.Set("b", 2);
  m.Delete("a");
  EXPECT_EQ(m.Get("a"), std::nullopt);
  EXPECT_EQ(m.Len(), 1);
  m.Clear();
  EXPECT_EQ(m.Len(), 0);
}

}  // namespace
}  // namespace pellucine::memo
