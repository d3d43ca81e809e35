/*
 * Tests the offline access rules against FakeStore, a map-backed store that satisfies
 * SettingsStore and can be made to fail reads, and tests the Transfers table under a FakeClock
 * advanced by hand. The clock starts at a fixed Unix second, so pruning ages and bandwidth windows
 * can be computed exactly.
 */
#include "offline/offline.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace pellucine::offline {
namespace {

using core::Context;
using std::chrono::seconds;

class FakeStore {
 public:
  // Returns an error when fail is set, else the stored value or the given default: the three
  // outcomes Access has to handle.
  core::Result<std::string> Get(const Context&, const std::string& key, const std::string& def) {
    if (fail) return core::Fail("database is locked");
    auto it = values.find(key);
    return it == values.end() ? def : it->second;
  }
  core::Status Set(const Context&, const std::string& key, const std::string& value) {
    values[key] = value;
    return {};
  }
  std::map<std::string, std::string> values;
  bool fail = false;
};

// The stored rule is case-sensitive: "Everyone" falls back to admins, and so does a failed read
// even when "everyone" is stored.
TEST(AccessTest, StoredRuleOrAdmins) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    bool fail;
    const char* want;
  } cases[] = {
      {nullptr, false, "admins"}, {"everyone", false, "everyone"}, {"none", false, "none"},
      {"admins", false, "admins"}, {"Everyone", false, "admins"},  {"everyone", true, "admins"},
  };
  for (const auto& c : cases) {
    FakeStore s;
    if (c.stored) s.values["offline.access"] = c.stored;
    s.fail = c.fail;
    EXPECT_EQ(Access(Context::Background(), &s), c.want) << (c.stored ? c.stored : "(none)");
  }
  EXPECT_EQ(Access(Context::Background(), static_cast<FakeStore*>(nullptr)), "admins");
}

TEST(AccessTest, SetAccessAcceptsOnlyTheThreeRules) {
  FakeStore s;
  for (const char* ok : {"everyone", "admins", "none"}) {
    EXPECT_TRUE(SetAccess(Context::Background(), s, ok));
    EXPECT_EQ(s.values["offline.access"], ok);
  }
  // The refused "Admins" leaves the last stored value, "none" from the loop, untouched.
  auto st = SetAccess(Context::Background(), s, "Admins");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "access is none, admins or everyone");
  EXPECT_TRUE(st.error().Is(kErrBadAccess));
  EXPECT_EQ(s.values["offline.access"], "none");
}

TEST(AccessTest, Allowed) {
  EXPECT_TRUE(Allowed("everyone", false));
  EXPECT_TRUE(Allowed("admins", true));
  EXPECT_FALSE(Allowed("admins", false));
  EXPECT_FALSE(Allowed("none", true));
  EXPECT_FALSE(Allowed("bogus", true));
}

// Fifty ids in a row are expected to be distinct, which 80 random bits make near certain.
TEST(NewIDTest, SixteenBase32Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = NewID();
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 16u);
    for (char c : *id) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

Info Rec(const std::string& record, int64_t user) {
  Info i;
  i.Record = record;
  i.UserID = user;
  i.Item = "Film " + record;
  return i;
}

TEST(TransfersTest, ProgressNeverGoesBackOrAboveOne) {
  core::FakeClock clock(core::TimePoint{} + seconds(1700000000));
  Transfers t(&clock);
  // 0.3 after 0.5 keeps 0.5, and 1.7 is capped at 1.0; the three reports of 10 bytes sum to 30.
  for (auto [p, want] : {std::pair{0.5, 0.5}, {0.3, 0.5}, {1.7, 1.0}}) {
    t.Add(10, p, Rec("a", 1));
    EXPECT_EQ(t.List(0).at(0).Progress, want);
  }
  EXPECT_EQ(t.List(0).at(0).BytesSent, 30);
}

TEST(TransfersTest, UnseenForAMinuteDropsOut) {
  core::FakeClock clock(core::TimePoint{} + seconds(1700000000));
  Transfers t(&clock);
  t.Add(1, 0, Rec("old", 1));
  clock.Advance(seconds(2));
  t.Add(1, 0, Rec("recent", 1));
  clock.Advance(seconds(59));  // old: 61 s, recent: 59 s
  auto list = t.List(0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Record, "recent");
  // Forget removes the entry at once, without waiting for the minute to pass.
  t.Forget("recent");
  EXPECT_TRUE(t.List(0).empty());
}

TEST(TransfersTest, ListFiltersByUserAndOrdersByStart) {
  core::FakeClock clock(core::TimePoint{} + seconds(1700000000));
  Transfers t(&clock);
  t.Add(1, 0, Rec("b", 7));
  clock.Advance(seconds(1));
  t.Add(1, 0, Rec("a", 8));
  clock.Advance(seconds(1));
  t.Add(1, 0, Rec("c", 7));
  // Same second as c, but b keeps its first StartedAt, so b lists first and c last.
  t.Add(1, 0, Rec("b", 7));  // a later report keeps its start
  auto all = t.List(0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].Record, "b");
  EXPECT_EQ(all[1].Record, "a");
  EXPECT_EQ(all[2].Record, "c");
  auto mine = t.List(7);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].Record, "b");
  EXPECT_EQ(mine[1].Record, "c");
  EXPECT_EQ(mine[0].Item, "Film b");
}

TEST(TransfersTest, BandwidthOverTheTransfersOwnWindow) {
  core::FakeClock clock(core::TimePoint{} + seconds(1700000000));
  Transfers t(&clock);
  for (int i = 0; i < 10; ++i) {
    t.Add(1000000, 0, Rec("x", 1));
    clock.Advance(seconds(1));
  }
  // Ten reports of 1,000,000 bytes over 10 s: window 10, and 10,000,000 bytes times 8 over 10
  // gives 8,000,000 bit/s.
  EXPECT_EQ(t.List(0).at(0).Bandwidth, 8000000);
  // Forty seconds on, with a report every second: averaged over 30 s, of
  // which the current second has no report yet.
  for (int i = 0; i < 40; ++i) {
    t.Add(500000, 0, Rec("x", 1));
    clock.Advance(seconds(1));
  }
  // List runs 50 s after the start, so the window is capped at 30; the slots for seconds 21 to 50
  // count, second 50 has no report, leaving 29 reports of 500,000 bytes: 29 * 500,000 * 8 / 30 =
  // 3,866,666 bit/s.
  EXPECT_EQ(t.List(0).at(0).Bandwidth, 29 * 500000 * 8 / 30);
}

}  // namespace
}  // namespace pellucine::offline
