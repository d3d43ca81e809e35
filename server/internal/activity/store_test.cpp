/*
 * Tests how finished plays are kept, grouped, rolled up per day and month, deleted, trimmed and
 * recovered. Each test builds a Store fixture: a test database with one user and a Tracker driven
 * by a manual clock that starts at kNoon. Store::Run plays a movie the way a player would, with a
 * start, "playing" heartbeats and a "stopped" beat, and the test then reads the resulting rows
 * with SQL. Because the clock is manual, elapsed play time is exact, and the day and month
 * roll-ups fall on known local dates in the tracker's zone.
 */
#include <date/tz.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "activity/tracker.h"
#include "db/stmt.h"
#include "db/testdb.h"

namespace pellucine::activity {
namespace {

using namespace std::chrono_literals;

// 2024-06-14T12:00:00Z, a Friday.
const core::TimePoint kNoon = core::TimePoint{} + std::chrono::seconds(1'718'366'400);

// A bare item of type "file" for plays that are started straight through Begin rather than through
// Run.
Item fileItem(int64_t id) {
  Item i;
  i.Type = "file";
  i.ItemID = id;
  i.Title = "f";
  return i;
}

// A tracker over a migrated database, and plays driven through it the way a
// player drives them: a start, reports, a stop.
struct Store {
  db::TestDB t;
  core::ManualClock clock{kNoon};
  int64_t user = 0;
  std::unique_ptr<Tracker> tracker;

  // Builds the user first, because the tracker's Begin fails for a user id that has no row. The
  // zone sets which local day, hour and weekday a play is filed under.
  explicit Store(Config cfg = {}, const char* zone = "UTC") {
    auto u = t.q().CreateUser(t.ctx(), "ann", "x", 0);
    EXPECT_TRUE(u);
    user = u ? u->ID : 0;
    tracker = std::make_unique<Tracker>(&t.db(), nullptr, core::Logger(), nullptr, date::locate_zone(zone), &clock,
                                        nullptr, nullptr, cfg);
  }

  struct Play {
    int64_t item = 1;
    int64_t start = 0;        // start position
    int64_t end = 0;          // position at stop
    int64_t played_ms = 0;    // time spent playing
    int64_t watched_at = 0;   // 0: none
  };
  // Plays from now; the clock ends at the play's stop. Gives the row id, or
  // 0 when the play left no row.
  int64_t Run(const Play& p) {
    // Each play is a movie whose movie id equals its item id, so repeated runs of the same item
    // can join one group.
    PlayStart s;
    s.UserID = user;
    s.UserName = "ann";
    s.FileID = 0;
    s.Item.Type = "movie";
    s.Item.ItemID = p.item;
    s.Item.MovieID = p.item;
    s.Item.Title = "Film " + std::to_string(p.item);
    s.PositionMs = p.start;
    s.WatchedAtMs = p.watched_at;
    s.Device = DeviceFrom("", "", "", "", "", "curl/8");
    s.Stream.Mode = "direct";
    auto id = tracker->Begin(t.ctx(), s);
    EXPECT_TRUE(id) << id.error().message();
    if (!id) return 0;
    // The first beat reports the start position, and apply takes the first reported position as
    // the play's start.
    EXPECT_TRUE(beat(*id, "playing", p.start));
    int64_t left = p.played_ms;
    // Advances time in steps of at most 20 s, as a player's periodic beats would. Each step
    // reports -1, which leaves the position alone, except the last, which reports the end
    // position. For example, 130000 ms gives six 20000 ms steps and one 10000 ms step.
    while (left > 0) {
      int64_t step = std::min<int64_t>(left, 20000);
      clock.Advance(std::chrono::milliseconds(step));
      left -= step;
      EXPECT_TRUE(beat(*id, "playing", left == 0 ? p.end : -1));
    }
    // With no time played there is no loop, so one beat still moves the position to the end before
    // the stop.
    if (p.played_ms == 0) {
      EXPECT_TRUE(beat(*id, "playing", p.end));
    }
    EXPECT_TRUE(beat(*id, "stopped", p.end));
    // The row is looked up by public id, so a play that was dropped at its stop gives 0.
    auto row = db::One<int64_t>(t.db(), t.ctx(), "SELECT id FROM plays WHERE public_id = ?", {*id});
    return row ? *row : 0;
  }
  core::Status beat(const std::string& id, const std::string& state, int64_t pos) {
    Beat b;
    b.State = state;
    b.PositionMs = pos;
    auto r = tracker->Heartbeat(t.ctx(), id, user, 0, b);
    // Keeps only the failure; a returned directive does not matter to these tests.
    if (!r) return std::unexpected(r.error());
    return {};
  }
  // Moves the clock to t, backwards too.
  void At(core::TimePoint t) { clock.Advance(t - clock.Now()); }
  // Returns -1 when the query yields no value, alongside a failed expectation.
  int64_t Int(const std::string& sql, db::Args args = {}) {
    auto v = db::One<int64_t>(t.db(), t.ctx(), sql, args);
    EXPECT_TRUE(v) << sql << ": " << v.error().message();
    return v ? *v : -1;
  }
  std::string Text(const std::string& sql, db::Args args = {}) {
    auto v = db::One<std::string>(t.db(), t.ctx(), sql, args);
    EXPECT_TRUE(v) << sql << ": " << v.error().message();
    return v ? *v : "";
  }
  // "plays/played_ms" of a day's roll-up for the user, "-" when there is no row.
  std::string Daily(const std::string& day) {
    auto v = db::One<std::string>(t.db(), t.ctx(),
                                  "SELECT plays || '/' || played_ms FROM activity_daily WHERE local_day = ? AND user_id = ?",
                                  {day, user});
    return v ? *v : "-";
  }
  std::string Monthly(const std::string& month) {
    auto v = db::One<std::string>(
        t.db(), t.ctx(), "SELECT plays || '/' || played_ms FROM activity_monthly WHERE local_month = ? AND user_id = ?",
        {month, user});
    return v ? *v : "-";
  }
};

// A play is kept if it reached 120000 ms of playing, one millisecond more than the shortest case
// that is dropped, or if its position reached its watched-at mark.
TEST(PlayStore, MinimumPlayDecidesWhatStays) {
  struct Case {
    const char* name;
    int64_t played, watched_at, end;
    bool stays;
  };
  const Case cases[] = {
      {"one ms short", 119999, 0, 119999, false},
      {"exactly the minimum", 120000, 0, 120000, true},
      {"completed in 5 s", 5000, 4000, 5000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    uint64_t v = s.tracker->Version();
    // The completed case plays 5 s and ends at 5000, which is past its watched-at mark of 4000.
    int64_t row = s.Run({.item = 1, .start = 0, .end = c.end, .played_ms = c.played, .watched_at = c.watched_at});
    EXPECT_EQ(row != 0, c.stays);
    EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays"), c.stays ? 1 : 0);
    EXPECT_EQ(s.Daily("2024-06-14"), c.stays ? "1/" + std::to_string(c.played) : "-");
    // An end always raises the version; a kept play raises it once more.
    EXPECT_EQ(s.tracker->Version(), v + (c.stays ? 2 : 1));
    if (c.stays) {
      // A stop reported before the end of a play with unknown duration keeps "stopped" as its
      // reason.
      EXPECT_EQ(s.Text("SELECT end_reason || ' ' || state FROM plays"), "stopped stopped");
      EXPECT_EQ(s.Int("SELECT played_ms FROM plays"), c.played);
    }
  }
}

// The first play stops at 600000. A resumed play joins its group if it starts no earlier than 30 s
// before that position, so 570000 joins and 569999 does not. Starting later, as at 900000, also
// joins.
TEST(PlayStore, AResumedPlayJoinsItsGroupWithin30Seconds) {
  struct Case {
    int64_t start;
    bool joins;
  };
  for (auto c : {Case{570000, true}, Case{569999, false}, Case{900000, true}}) {
    SCOPED_TRACE(c.start);
    Store s;
    int64_t first = s.Run({.item = 1, .start = 0, .end = 600000, .played_ms = 130000});
    s.clock.Advance(1h);
    int64_t second = s.Run({.item = 1, .start = c.start, .end = c.start + 1000, .played_ms = 125000});
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // Joining moves the group's latest mark from the first play to the second.
    EXPECT_EQ(s.Int("SELECT group_latest FROM plays WHERE id = ?", {first}), c.joins ? 0 : 1);
    EXPECT_EQ(s.Int("SELECT group_id FROM plays WHERE id = ?", {second}), c.joins ? first : second);
    EXPECT_EQ(s.Int("SELECT group_count FROM plays WHERE id = ?", {second}), c.joins ? 2 : 1);
    EXPECT_EQ(s.Int("SELECT group_played_ms FROM plays WHERE id = ?", {second}), c.joins ? 255000 : 125000);
    // A joined group counts as one play on its day, with both plays' time summed: 130000 + 125000
    // = 255000.
    EXPECT_EQ(s.Daily("2024-06-14"), c.joins ? "1/255000" : "2/255000");
  }
}

TEST(PlayStore, PlaysThatAreNotResumedStayAlone) {
  struct Case {
    const char* name;
    bool group;
    int64_t watched_at;
  };
  // Neither a disabled grouping setting nor a previous play that reached its watched-at mark lets
  // the next play join, so both stay latest.
  const Case cases[] = {{"grouping off", false, 0}, {"previous play completed", true, 500000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    cfg.Group = c.group;
    Store s(cfg);
    s.Run({.item = 1, .start = 0, .end = 600000, .played_ms = 130000, .watched_at = c.watched_at});
    int64_t second = s.Run({.item = 1, .start = 600000, .end = 700000, .played_ms = 125000});
    EXPECT_EQ(s.Int("SELECT group_count FROM plays WHERE id = ?", {second}), 1);
    EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays WHERE group_latest = 1"), 2);
  }
}

TEST(PlayStore, RollUpsCountAGroupOnItsNewestDayAndFollowADelete) {
  Store s;
  // The two plays fall on consecutive days but still form one group.
  int64_t first = s.Run({.item = 1, .start = 0, .end = 600000, .played_ms = 130000});
  s.clock.Advance(24h);
  int64_t second = s.Run({.item = 1, .start = 600000, .end = 700000, .played_ms = 140000});
  // The group's play is counted only on the day of its newest member, while each day keeps its own
  // played time. The month sums both: 130000 + 140000 = 270000.
  EXPECT_EQ(s.Daily("2024-06-14"), "0/130000");
  EXPECT_EQ(s.Daily("2024-06-15"), "1/140000");
  EXPECT_EQ(s.Monthly("2024-06"), "1/270000");

  // The first list names play rows and the second names groups.
  auto n = s.tracker->Delete(s.t.ctx(), {second}, {});
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 1);
  // Deleting the newest member makes the first play latest again, so its day counts the play once
  // more.
  EXPECT_EQ(s.Int("SELECT group_latest FROM plays WHERE id = ?", {first}), 1);
  EXPECT_EQ(s.Daily("2024-06-14"), "1/130000");
  EXPECT_EQ(s.Daily("2024-06-15"), "-");
  EXPECT_EQ(s.Monthly("2024-06"), "1/130000");
}

TEST(PlayStore, DeletingAGroupsFirstMemberHandsTheGroupOn) {
  Store s;
  int64_t first = s.Run({.item = 1, .start = 0, .end = 600000, .played_ms = 130000});
  // Each play starts where the previous one stopped, so all three join one group.
  int64_t second = s.Run({.item = 1, .start = 600000, .end = 700000, .played_ms = 121000});
  int64_t third = s.Run({.item = 1, .start = 700000, .end = 800000, .played_ms = 122000});
  ASSERT_EQ(s.Int("SELECT group_count FROM plays WHERE id = ?", {third}), 3);
  auto n = s.tracker->Delete(s.t.ctx(), {first}, {});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1);
  // The second play becomes the group's id, and the group's count, time and start time are
  // recomputed from the two plays that remain: 121000 + 122000 = 243000.
  EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays WHERE group_id = ?", {second}), 2);
  EXPECT_EQ(s.Int("SELECT group_count FROM plays WHERE id = ?", {third}), 2);
  EXPECT_EQ(s.Int("SELECT group_played_ms FROM plays WHERE id = ?", {third}), 243000);
  EXPECT_EQ(s.Int("SELECT group_latest FROM plays WHERE id = ?", {second}), 0);
  EXPECT_EQ(s.Text("SELECT group_started_at FROM plays WHERE id = ?", {third}),
            s.Text("SELECT started_at FROM plays WHERE id = ?", {second}));
  // A whole group by its id; nothing at all for empty lists.
  EXPECT_EQ(*s.tracker->Delete(s.t.ctx(), {}, {}), 0);
  // Deleting by group id removes both remaining rows, and the day's roll-up goes with them.
  EXPECT_EQ(*s.tracker->Delete(s.t.ctx(), {}, {second}), 2);
  EXPECT_EQ(s.Daily("2024-06-14"), "-");
}

TEST(PlayStore, DeleteLeavesRunningPlaysAlone) {
  Store s;
  PlayStart p;
  p.UserID = s.user;
  p.Item = fileItem(5);
  ASSERT_TRUE(s.tracker->Begin(s.t.ctx(), p));
  int64_t open = s.Int("SELECT id FROM plays");
  // A play that has not stopped is not deleted even when its row id is named.
  EXPECT_EQ(*s.tracker->Delete(s.t.ctx(), {open}, {}), 0);
  EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays"), 1);
}

// Runs the same trim with and without trimming statistics. The stopped play from 2024-05-01 is
// deleted, the running play from that day stays, and the roll-ups before the cutoff are removed
// only when TrimStats is set.
TEST(PlayStore, TrimKeepsRollUpsUnlessToldAndCountsWhatItDeletes) {
  for (bool trim_stats : {false, true}) {
    SCOPED_TRACE(trim_stats);
    Store s;
    // 2024-05-01 and 2024-05-20, then today 2024-06-14 with retention 30:
    // the cutoff is 2024-05-15.
    s.At(kNoon - 44 * 24h);
    s.Run({.item = 1, .end = 1000, .played_ms = 130000});
    PlayStart open;  // a running play of that old day
    open.UserID = s.user;
    open.Item = fileItem(9);
    ASSERT_TRUE(s.tracker->Begin(s.t.ctx(), open));
    s.At(kNoon - 25 * 24h);
    s.Run({.item = 2, .end = 1000, .played_ms = 121000});
    s.At(kNoon);
    Config cfg;
    cfg.RetentionDays = 30;
    cfg.TrimStats = trim_stats;
    s.tracker->SetConfig(cfg);
    // 2024-06-14 minus 30 days gives 2024-05-15.
    EXPECT_EQ(s.tracker->trimCutoff(30), "2024-05-15");

    // Counting before the trim must give the same number the trim then deletes.
    auto counted = s.tracker->CountOlderThan(s.t.ctx(), 30);
    ASSERT_TRUE(counted) << counted.error().message();
    auto trimmed = s.tracker->Trim(s.t.ctx());
    ASSERT_TRUE(trimmed) << trimmed.error().message();
    EXPECT_EQ(*trimmed, 1);
    EXPECT_EQ(*counted, *trimmed);
    EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays WHERE stopped_at IS NULL"), 1);
    EXPECT_EQ(s.Daily("2024-05-01"), trim_stats ? "-" : "1/130000");
    EXPECT_EQ(s.Daily("2024-05-20"), "1/121000");
    // Without TrimStats the month keeps both plays, 130000 + 121000 = 251000. With it, only the
    // play of May 20 remains.
    EXPECT_EQ(s.Monthly("2024-05"), trim_stats ? "1/121000" : "2/251000");
  }
}

TEST(PlayStore, NoRetentionTrimsNothing) {
  Store s;
  // A play from 400 days ago is kept under the default Config, which trims nothing.
  s.At(kNoon - 400 * 24h);
  s.Run({.item = 1, .end = 1000, .played_ms = 130000});
  s.At(kNoon);
  EXPECT_EQ(*s.tracker->Trim(s.t.ctx()), 0);
  EXPECT_EQ(*s.tracker->CountOlderThan(s.t.ctx(), 0), 0);
  EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays"), 1);
}

TEST(PlayStore, LocalDayIsTakenInTheTrackersZone) {
  Store s({}, "America/New_York");
  // 03:30 UTC on the 15th is 23:30 on Friday the 14th in New York (EDT).
  s.At(kNoon + 15h + 30min);
  s.Run({.item = 1, .end = 1000, .played_ms = 121000});
  // The weekday is 5 for Friday, taken in New York time rather than in UTC.
  EXPECT_EQ(s.Text("SELECT local_day || ' ' || local_hour || ' ' || local_weekday FROM plays"), "2024-06-14 23 5");
  EXPECT_EQ(s.Daily("2024-06-14"), "1/121000");
  EXPECT_EQ(s.Daily("2024-06-15"), "-");
}

TEST(PlayStore, InsertRecordsDeviceItemAndStream) {
  Store s;
  PlayStart p;
  p.UserID = s.user;
  p.UserName = "ann";
  p.FileID = 0;
  p.Device = DeviceFrom("tv-1", "Living room", "", "", "", "");
  p.Item.Type = "episode";
  p.Item.ItemID = 7;
  p.Item.ShowID = 3;
  p.Item.EpisodeID = 7;
  p.Item.LibraryID = 2;
  p.Item.Title = "Pilot";
  p.Item.ShowTitle = "Show";
  p.Item.SeasonNumber = 1;
  p.Item.EpisodeNumber = 1;
  p.Stream.Mode = "transcode";
  p.Stream.Quality = "auto";
  p.Stream.Step = "720";
  p.Stream.Output.Height = 720;
  auto id = s.tracker->Begin(s.t.ctx(), p);
  ASSERT_TRUE(id) << id.error().message();
  // With no IP given the ip column is empty. Reasons are stored as an empty array, and the stream
  // column holds only the output's fields.
  EXPECT_EQ(s.Text("SELECT state || ' ' || mode || ' ' || reasons || ' ' || stream || ' ' || ip FROM plays"),
            R"(buffering transcode [] {"height":720} )");
  EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays WHERE media_file_id IS NULL AND device_id IS NOT NULL"), 1);
  EXPECT_EQ(s.Text("SELECT name || '|' || last_ip FROM devices"), "Living room|");
  EXPECT_EQ(s.Text("SELECT title || '|' || show_title FROM history_items"), "Pilot|Show");
  // A substring of the title is enough to find the item in the full-text index.
  EXPECT_EQ(s.Int("SELECT COUNT(*) FROM history_items_fts WHERE history_items_fts MATCH 'ilo'"), 1);
  // Quality "auto" turns automatic quality on, so the auto column is written even though there are
  // no switches yet.
  EXPECT_EQ(s.Text("SELECT auto FROM plays"), R"({"on":true,"step":"720","floor":false,"switches":[]})");
  // Plays are counted by library: the item's library 2 has one, library 3 has none.
  EXPECT_EQ(*s.tracker->CountLibraryPlays(s.t.ctx(), 2), 1);
  EXPECT_EQ(*s.tracker->CountLibraryPlays(s.t.ctx(), 3), 0);

  // A restarted play that brings no stream takes the earlier play's.
  PlayStart again = p;
  // An empty stream mode is what makes Begin look up the previous play's stream.
  again.Stream = {};
  again.PreviousPlayID = *id;
  auto next = s.tracker->Begin(s.t.ctx(), again);
  ASSERT_TRUE(next);
  auto [plays, sum] = s.tracker->Live(s.user, false);
  ASSERT_EQ(plays.size(), 2u);
  for (const auto& lp : plays) {
    EXPECT_EQ(lp.Stream.Mode, "transcode");
    EXPECT_EQ(lp.Stream.Step, "720");
    EXPECT_EQ(lp.Stream.Output.Height, 720);
  }

  // Someone else naming that play as the one they restart takes nothing of it.
  auto bob = s.t.q().CreateUser(s.t.ctx(), "bob", "x", 0);
  ASSERT_TRUE(bob);
  PlayStart other = again;
  // The previous play belongs to ann, so bob's play does not inherit its stream and falls back to
  // direct.
  other.UserID = bob->ID;
  other.UserName = "bob";
  auto theirs = s.tracker->Begin(s.t.ctx(), other);
  ASSERT_TRUE(theirs) << theirs.error().message();
  auto [bobs, bob_sum] = s.tracker->Live(bob->ID, false);
  ASSERT_EQ(bobs.size(), 1u);
  // A play that brings no stream of its own counts as direct.
  EXPECT_EQ(bobs[0].Stream.Mode, "direct");
  EXPECT_EQ(bobs[0].Stream.Step, "");
  EXPECT_EQ(s.Text("SELECT mode || '|' || stream FROM plays WHERE public_id = '" + *theirs + "'"), "direct|{}");
}

TEST(PlayStore, RecoverClosesOpenPlaysAtTheirLastSighting) {
  // One config is shared, so the fresh tracker judges the minimum play the same way as the first.
  Config cfg;
  Store s(cfg);
  PlayStart p;
  p.UserID = s.user;
  p.Item = fileItem(5);
  ASSERT_TRUE(s.tracker->Begin(s.t.ctx(), p));
  // Two open plays of the same item, neither of them stopped.
  ASSERT_TRUE(s.tracker->Begin(s.t.ctx(), p));
  // As a previous run left them: one played long enough, one not.
  ASSERT_TRUE(db::Exec(s.t.db(), s.t.ctx(),
                       "UPDATE plays SET played_ms = 200000, last_seen_at = '2024-06-14T12:05:00.000Z' "
                       "WHERE id = (SELECT MIN(id) FROM plays)"));
  // A second tracker over the same database stands in for a restart. Its Recover handles the open
  // rows that the first tracker still holds only in memory.
  auto fresh = std::make_unique<Tracker>(&s.t.db(), nullptr, core::Logger(), nullptr, date::locate_zone("UTC"),
                                         &s.clock, nullptr, nullptr, cfg);
  ASSERT_TRUE(fresh->Recover(s.t.ctx()));
  // Only the play with 200000 ms survives. It is closed at its last sighting with reason
  // "timeout", and the play that was too short is dropped.
  EXPECT_EQ(s.Text("SELECT stopped_at || ' ' || end_reason FROM plays"), "2024-06-14T12:05:00.000Z timeout");
  EXPECT_EQ(s.Int("SELECT COUNT(*) FROM plays"), 1);
  EXPECT_EQ(s.Daily("2024-06-14"), "1/200000");
}

}  // namespace
}  // namespace pellucine::activity
