/*
 * Tests the activity tracker against a recording fake of the playback engine, a bus subscription
 * and a manual clock, sometimes over a migrated test database. Env builds one tracker per case and
 * wires in the fake sessions, the event recorder and an end hook that collects ended play ids. Its
 * Begin and Beat helpers send starts and heartbeats with a fixed file item and device. Recorded
 * adds a database with one user and a zero minimum play, so every recorded play keeps its row.
 * Tests of the background loop run Run on a thread under a cancellable context and step the clock
 * one sleep at a time.
 */
#include "activity/tracker.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "db/stmt.h"
#include "db/testdb.h"
#include "events/bus.h"

namespace pellucine::activity {
namespace {

using namespace std::chrono_literals;

// The playback engine as the tracker sees it, recording what it is asked.
class FakeSessions final : public Sessions {
 public:
  // Only the session id "s1" is known. It reports speed 1.5 and position 42000 ms with no
  // preparation, which the Live test reads back through Transcode.
  std::optional<SessionInfo> Get(const std::string& id) override {
    std::lock_guard lock(mu);
    if (id != "s1") return std::nullopt;
    return SessionInfo{1.5, 42000, nullptr};
  }
  // Each engine call is kept as text, such as "release <id> 1", so a test can compare the whole
  // ordered list of calls.
  void ReleasePlay(const std::string& play, int64_t user) override {
    std::lock_guard lock(mu);
    calls.push_back("release " + play + " " + std::to_string(user));
  }
  void Stop(const std::string& id) override {
    std::lock_guard lock(mu);
    calls.push_back("stop " + id);
  }
  void StopPlay(const std::string& play, int64_t user) override {
    std::lock_guard lock(mu);
    calls.push_back("stopplay " + play + " " + std::to_string(user));
  }
  // Returns a copy taken under the lock, because the tracker may call in from the Run thread while
  // the test reads.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }

 private:
  std::mutex mu;
  std::vector<std::string> calls;
};

// Every event the tracker publishes, in order.
class Recorder {
 public:
  // Subscribes when constructed, so only events published after this point are seen.
  explicit Recorder(events::Bus& bus) : sub_(bus.Subscribe()) {}
  ~Recorder() { sub_.unsubscribe(); }
  // Drains the queue without blocking. Each event is handed out once, so a later Take or Of sees
  // only newer events.
  std::vector<events::Event> Take() {
    std::vector<events::Event> out;
    while (auto e = sub_.queue->TryReceive()) out.push_back(std::move(*e));
    return out;
  }
  // Drains every pending event and keeps only those of the given type. Events of other types taken
  // by this call are gone for later calls.
  std::vector<events::Event> Of(const std::string& type) {
    std::vector<events::Event> out;
    for (auto& e : Take()) {
      if (e.Type == type) out.push_back(std::move(e));
    }
    return out;
  }

 private:
  events::Subscription sub_;
};

// A whole second, so byte buckets line up with the test's steps.
core::TimePoint kStart = core::TimePoint{} + std::chrono::seconds(1'750'000'000);

struct Env {
  core::ManualClock clock{kStart};
  std::shared_ptr<events::Bus> bus = std::make_shared<events::Bus>();
  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  // Ids passed to the end hook, in the order the tracker ended them. endedMu guards the list
  // because the hook can run on the Run thread.
  std::vector<std::string> ended;
  std::mutex endedMu;
  // Declared before tracker, so the subscription exists before the tracker can publish anything
  // and is destroyed only after the tracker.
  Recorder events{*bus};
  std::unique_ptr<Tracker> tracker;

  // The tracker gets the UTC zone, the manual clock and no upgrade check. A null database leaves
  // it tracking plays without a play store.
  explicit Env(Config cfg = {}, db::DB* database = nullptr) {
    tracker = std::make_unique<Tracker>(
        database, bus, core::Logger(), sessions, date::locate_zone("UTC"), &clock,
        [this](const std::string& id) {
          std::lock_guard lock(endedMu);
          ended.push_back(id);
        },
        nullptr, cfg);
  }

  // Builds a "file" item whose ItemID equals the file id and a device keyed by the user. An empty
  // ip leaves the address invalid, which Live counts as remote. Returns "" after flagging a failed
  // Begin.
  std::string Begin(int64_t user, int64_t file = 10, int64_t duration = 0, const std::string& ip = "",
                    bool record = true) {
    PlayStart s;
    s.UserID = user;
    s.UserName = "user" + std::to_string(user);
    s.FileID = file;
    s.DurationMs = duration;
    s.RecordHistory = record;
    s.Device = DeviceFrom("dev-" + std::to_string(user), "", "", "", "", "");
    s.Item.Type = "file";
    s.Item.ItemID = file;
    s.Item.Title = "A file";
    if (!ip.empty()) s.IP = *netguard::ParseAddr(ip);
    auto id = tracker->Begin(core::Context(), s);
    EXPECT_TRUE(id) << id.error().message();
    return id ? *id : "";
  }

  // Sets only the state and position; every other Beat field keeps its default. The default user 1
  // and file 10 match Begin's defaults.
  core::Result<std::optional<Directive>> Beat(const std::string& id, const std::string& state, int64_t pos,
                                              int64_t user = 1, int64_t file = 10) {
    activity::Beat b;
    b.State = state;
    b.PositionMs = pos;
    return tracker->Heartbeat(core::Context(), id, user, file, b);
  }

  // The pointer points into the given vector and is valid only while that vector lives.
  const LivePlay* Find(const std::vector<LivePlay>& plays, const std::string& id) {
    for (const auto& p : plays) {
      if (p.ID == id) return &p;
    }
    return nullptr;
  }
};

// A tracker over a migrated database with one person, keeping every play.
struct Recorded {
  // Declared before env, so the tracker is destroyed before the database it writes to.
  db::TestDB t;
  int64_t user = 0;
  std::unique_ptr<Env> env;
  // MinPlay of zero makes even a one-second recorded play keep its row, as the comparison play in
  // the history test relies on.
  Recorded() {
    auto u = t.q().CreateUser(t.ctx(), "ann", "x", 0);
    EXPECT_TRUE(u);
    user = u ? u->ID : 0;
    Config cfg;
    cfg.MinPlay = 0s;
    env = std::make_unique<Env>(cfg, &t.db());
  }
};

// The gap between heartbeats is credited to the beat's state, capped at 20 s when playing and 60 s
// when idle. A 50 s playing gap gives 20000 and a 15 s one gives 15000. A 50 s pause gives 50000
// and a 90 s pause is capped at 60000.
TEST(Tracker, CreditsCapTheGapBetweenHeartbeats) {
  struct Case {
    std::string state;
    std::chrono::seconds gap;
    int64_t played, paused;
  };
  const Case cases[] = {
      {"playing", 50s, 20000, 0},
      {"paused", 50s, 0, 50000},
      {"paused", 90s, 0, 60000},
      {"playing", 15s, 15000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state + " " + std::to_string(c.gap.count()));
    Env env;
    auto id = env.Begin(1);
    ASSERT_TRUE(env.Beat(id, c.state, 1000));  // takes the state; the time so far is buffering
    env.clock.Advance(c.gap);
    ASSERT_TRUE(env.Beat(id, c.state, 2000));
    auto [plays, sum] = env.tracker->Live(1, false);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].PlayedMs, c.played);
    EXPECT_EQ(plays[0].PausedMs, c.paused);
  }
}

// 598000 of a known 600000 is within 2 s, so the reason is "ended". The same position with no
// duration stays "stopped". Closing at 100000 stays "closed", while closing at 600000 becomes
// "ended".
TEST(Tracker, StopReportsEndThePlayWithTheirReason) {
  struct Case {
    const char* name;
    int64_t duration, pos;
    std::string state, reason;
  };
  const Case cases[] = {
      {"within 2 s of a known end", 600000, 598000, "stopped", "ended"},
      {"same position, no duration", 0, 598000, "stopped", "stopped"},
      {"closed short of the end", 600000, 100000, "closed", "closed"},
      {"closed at the end", 600000, 600000, "closed", "ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto id = env.Begin(1, 10, c.duration);
    env.clock.Advance(3s);
    auto d = env.Beat(id, c.state, c.pos);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->has_value());
    EXPECT_EQ(env.tracker->Playing(), 0);
    auto stops = env.events.Of("activity.stopped");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ((*stops[0].Data)["reason"], c.reason);
    EXPECT_EQ((*stops[0].Data)["positionMs"], c.pos);
    EXPECT_EQ(env.ended, std::vector<std::string>{id});
    // A stop reported by the player only releases the engine's hold on the play; it does not ask
    // the engine to stop it.
    EXPECT_EQ(env.sessions->Calls(), std::vector<std::string>{"release " + id + " 1"});
    // The id is gone without a note: it is no longer known.
    EXPECT_TRUE(env.Beat(id, "playing", 1).error().Is(kErrNoSuchPlay));
  }
}

// Terminate asks the engine to stop the play, then releases it, and leaves a note. Through that
// note a heartbeat gets a stop directive with the message, and Known, CheckStream and
// ContinueWithSwitch answer kErrTerminated.
TEST(Tracker, TerminateStopsThePlayAndLeavesANote) {
  Env env;
  auto id = env.Begin(1);
  ASSERT_TRUE(env.tracker->Terminate(core::Context(), id, "Maintenance"));
  auto d = env.Beat(id, "playing", 5000);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->has_value());
  EXPECT_EQ((*d)->Action, "stop");
  EXPECT_EQ((*d)->Message, "Maintenance");
  // A terminated id refuses bytes, while an id never seen accepts them (see the guard test).
  EXPECT_FALSE(env.tracker->AddBytes(id, 100));
  // The play already left the running set, so a second Terminate finds nothing to stop even though
  // the note remains.
  EXPECT_TRUE(env.tracker->Terminate(core::Context(), id, "again").error().Is(kErrNoSuchPlay));
  auto known = env.tracker->Known(id, 1, 10);
  ASSERT_FALSE(known);
  ASSERT_TRUE(known.error().Is(kErrTerminated));
  EXPECT_EQ(known.error().message(), "this play was stopped by the server's admin: Maintenance");
  ASSERT_NE(known.error().As<TerminatedError>(), nullptr);
  EXPECT_EQ(known.error().As<TerminatedError>()->Message, "Maintenance");
  EXPECT_TRUE(env.tracker->CheckStream(id, 1, 10).error().Is(kErrTerminated));
  EXPECT_TRUE(env.tracker->ContinueWithSwitch(core::Context(), id, 1, 10, 0, 0, {}, 0).error().Is(kErrTerminated));
  auto stops = env.events.Of("activity.stopped");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ((*stops[0].Data)["reason"], "terminated");
  EXPECT_EQ((*stops[0].Data)["message"], "Maintenance");
  EXPECT_EQ(env.sessions->Calls(), (std::vector<std::string>{"stopplay " + id + " 1", "release " + id + " 1"}));
}

// A running play is matched on id, user and file together. The same id with another user or
// another file is refused by every guard and by heartbeats.
TEST(Tracker, GuardsTellRunningPlaysFromOthers) {
  Env env;
  auto id = env.Begin(1, 10);
  EXPECT_TRUE(env.tracker->Known(id, 1, 10));
  EXPECT_TRUE(env.tracker->CheckStream(id, 1, 10));
  for (auto [user, file] : {std::pair{2, 10}, std::pair{1, 11}}) {
    EXPECT_TRUE(env.tracker->Known(id, user, file).error().Is(kErrNoSuchPlay));
    EXPECT_TRUE(env.tracker->CheckStream(id, user, file).error().Is(kErrNoSuchPlay));
    EXPECT_TRUE(env.Beat(id, "playing", 1, user, file).error().Is(kErrNoSuchPlay));
    EXPECT_FALSE(env.tracker->WatchedAt(id, user, file));
  }
  // An id that is not running: a direct stream may go on, a guard refuses.
  EXPECT_TRUE(env.tracker->CheckStream("0123456789abcdef", 1, 10));
  EXPECT_TRUE(env.tracker->Known("0123456789abcdef", 1, 10).error().Is(kErrNoSuchPlay));
  // Bytes for a play that is not running and has no note are accepted.
  EXPECT_TRUE(env.tracker->AddBytes("0123456789abcdef", 10));
  EXPECT_TRUE(env.tracker->Terminate(core::Context(), "0123456789abcdef", "").error().Is(kErrNoSuchPlay));
  // No switch has been negotiated, so any generation is stale.
  EXPECT_TRUE(env.tracker->ContinueWithSwitch(core::Context(), id, 1, 10, 0, 0, {}, 3).error().Is(kErrStaleSwitch));
}

// The loop starts when the clock reads kStart, and the heartbeat comes 10 s later. Reaps fall
// every 15 s after the start. The eighth, at 120 s, is 110 s after the heartbeat, so the play
// stays. The ninth, at 135 s, is 125 s after it, so the play ends. The stop time stored is the
// last heartbeat, not the reap time.
TEST(Tracker, ThePlayTimesOutAtItsLastHeartbeatByTheFirstReapAfter120s) {
  Recorded r;
  Env& env = *r.env;
  db::TestDB& t = r.t;
  const int64_t user = r.user;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  std::jthread loop([&, c = ctx] { env.tracker->Run(c); });
  // Waits for the loop's first sleep so that the first Advance wakes it instead of racing its
  // start.
  env.clock.WaitForSleepers(1);
  int sleeps = env.clock.SleepCalls();

  auto id = env.Begin(user, 0);
  env.clock.Advance(10s);
  ASSERT_TRUE(env.Beat(id, "playing", 5000, user, 0));
  core::TimePoint last = env.clock.Now();
  // Reaps come every 15 s after the loop's start: the one at 120 s is 110 s
  // after the heartbeat, the one at 135 s is past the silence.
  for (int i = 1; i <= 9; i++) {
    env.clock.Advance(i == 1 ? 5s : 15s);
    // Waiting for the next sleep call means the reap woken by this advance has finished before
    // Playing is read.
    env.clock.WaitForSleepCalls(++sleeps + 0);
    if (i < 9) {
      EXPECT_EQ(env.tracker->Playing(), 1) << "reap " << i;
    }
  }
  EXPECT_EQ(env.tracker->Playing(), 0);
  cancel();
  loop.join();
  auto stops = env.events.Of("activity.stopped");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ((*stops[0].Data)["reason"], "timeout");
  // Concatenating stopped_at and end_reason checks both columns in one value.
  auto row = db::One<std::string>(t.db(), t.ctx(), "SELECT stopped_at || ' ' || end_reason FROM plays WHERE public_id = ?",
                                  {id});
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(*row, db::FormatTime(last) + " timeout");
}

// The start publishes "activity.started". The beat that moves buffering to playing publishes an
// update. The same state 1 s later does not, the change to paused does, and a repeat 4 s later
// does not. Another 5 s after that update, the repeat is published with position 3000, giving
// three updates.
TEST(Tracker, UpdatesArePublishedAtMostEveryFiveSecondsUnlessTheStateChanges) {
  Env env;
  auto id = env.Begin(1);
  EXPECT_EQ(env.events.Of("activity.started").size(), 1u);
  env.clock.Advance(1s);
  ASSERT_TRUE(env.Beat(id, "playing", 1000));  // buffering -> playing
  env.clock.Advance(1s);
  ASSERT_TRUE(env.Beat(id, "playing", 2000));  // nothing new, 1 s later
  env.clock.Advance(1s);
  ASSERT_TRUE(env.Beat(id, "paused", 3000));   // changed
  env.clock.Advance(4s);
  ASSERT_TRUE(env.Beat(id, "paused", 3000));   // 4 s since the last
  env.clock.Advance(1s);
  ASSERT_TRUE(env.Beat(id, "paused", 3000));   // 5 s since the last
  auto updates = env.events.Of("activity.updated");
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ((*updates[0].Data)["state"], "playing");
  EXPECT_EQ((*updates[1].Data)["state"], "paused");
  EXPECT_EQ((*updates[2].Data)["positionMs"], 3000);
}

// Without the household setting each event is addressed to its user, with Anywhere set and Private
// unset. With the setting the event carries no recipient.
TEST(Tracker, EventsGoToThePersonUnlessTheHouseholdSeesAll) {
  for (bool household : {false, true}) {
    Config cfg;
    cfg.Household = household;
    Env env(cfg);
    env.Begin(7);
    auto started = env.events.Of("activity.started");
    ASSERT_EQ(started.size(), 1u);
    if (household) {
      EXPECT_FALSE(started[0].To);
    } else {
      ASSERT_TRUE(started[0].To);
      EXPECT_EQ(started[0].To->UserID, 7);
      EXPECT_TRUE(started[0].To->Anywhere);
      EXPECT_FALSE(started[0].To->Private);
    }
  }
}

// A mapped IPv4 address is shown in its plain form and classed as local. Another person's address
// is shown only to an admin, while their network is always shown. Plays come oldest first, and
// mine began 1 s earlier.
TEST(Tracker, LiveShowsPlaysByViewerAndHidesOtherPeoplesAddresses) {
  struct Case {
    const char* name;
    bool household, admin;
    size_t count;
    bool other_ip;
  };
  const Case cases[] = {
      {"own plays only", false, false, 1, false},
      {"household", true, false, 2, false},
      {"admin", false, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    cfg.Household = c.household;
    Env env(cfg);
    auto mine = env.Begin(1, 10, 0, "::ffff:192.168.1.20");
    env.clock.Advance(1s);
    auto theirs = env.Begin(2, 11, 0, "203.0.113.9");
    auto [plays, sum] = env.tracker->Live(1, c.admin);
    ASSERT_EQ(plays.size(), c.count);
    EXPECT_EQ(sum.Streams, static_cast<int64_t>(c.count));
    EXPECT_EQ(sum.Direct, static_cast<int64_t>(c.count));
    const LivePlay* own = env.Find(plays, mine);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->IP, "192.168.1.20");
    EXPECT_EQ(own->Network, "local");
    if (c.count == 2) {
      EXPECT_EQ(plays[0].ID, mine);  // oldest first
      const LivePlay* other = env.Find(plays, theirs);
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(other->IP, c.other_ip ? "203.0.113.9" : "");
      EXPECT_EQ(other->Network, "remote");
    }
  }
}

// Live asks the engine about the stream's session id for transcode figures. Empty reasons still
// serialise as an empty array.
TEST(Tracker, LiveAsksTheEngineAboutTheStreamsSession) {
  Env env;
  PlayStart s;
  s.UserID = 1;
  s.FileID = 10;
  s.RecordHistory = false;
  s.Stream.Mode = "transcode";
  s.Stream.SessionID = "s1";
  ASSERT_TRUE(env.tracker->Begin(core::Context(), s));
  auto [plays, sum] = env.tracker->Live(1, false);
  ASSERT_EQ(plays.size(), 1u);
  ASSERT_TRUE(plays[0].Transcode);
  EXPECT_EQ(plays[0].Transcode->Speed, 1.5);
  EXPECT_EQ(plays[0].Transcode->PositionMs, 42000);
  EXPECT_EQ(sum.Transcode, 1);
  nlohmann::ordered_json j = plays[0];
  EXPECT_EQ(j["stream"]["reasons"], nlohmann::ordered_json::array());
  EXPECT_EQ(j["transcode"]["speed"], 1.5);
}

// Three 3000-byte sends, one per second, give 9000 bytes over 3 s, so 9000*8/3 = 24000 bps. After
// 40 s more, only the new 300 bytes fall in the 30 s window, so 300*8/30 = 80 bps.
TEST(Tracker, BandwidthEarlyInAPlayDividesBySecondsPlayed) {
  Env env;
  auto id = env.Begin(1);
  for (int i = 0; i < 3; i++) {
    env.clock.Advance(1s);
    EXPECT_TRUE(env.tracker->AddBytes(id, 3000));
  }
  auto [plays, sum] = env.tracker->Live(1, false);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].BytesSent, 9000);
  EXPECT_EQ(plays[0].Bandwidth, 9000 * 8 / 3);
  EXPECT_EQ(sum.Bandwidth.Remote, 9000 * 8 / 3);  // no address counts as remote
  // Later the window is 30 s: bytes older than that drop out.
  env.clock.Advance(40s);
  EXPECT_TRUE(env.tracker->AddBytes(id, 300));
  std::tie(plays, sum) = env.tracker->Live(1, false);
  EXPECT_EQ(plays[0].Bandwidth, 300 * 8 / 30);
}

// The mark keeps the upload generation (4 here) and ends once exactly 35 s have passed. A mark for
// an id that is not running changes nothing.
TEST(Tracker, ServerPacingMarkLastsThirtyFiveSeconds) {
  Env env;
  auto id = env.Begin(1);
  env.tracker->MarkServerPaced(id, 4);
  env.tracker->MarkServerPaced("ffffffffffffffff", 5);  // not running: ignored
  auto [plays, sum] = env.tracker->Live(1, false);
  EXPECT_TRUE(plays[0].ServerPaced);
  EXPECT_EQ(plays[0].UploadGeneration, 4u);
  env.clock.Advance(35s);
  std::tie(plays, sum) = env.tracker->Live(1, false);
  EXPECT_FALSE(plays[0].ServerPaced);
}

// With RecordHistory off the play is still counted and its events are published, but it writes no
// play row and no device row. The recorded comparison play leaves one row after 1 s.
TEST(Tracker, PlayWithoutHistoryIsTrackedButLeavesNoRow) {
  Recorded r;
  Env& env = *r.env;
  db::TestDB& t = r.t;
  const int64_t user = r.user;
  auto id = env.Begin(user, 0, 0, "", false);
  EXPECT_EQ(env.tracker->Playing(), 1);
  EXPECT_EQ(env.events.Of("activity.started").size(), 1u);
  env.clock.Advance(30s);
  ASSERT_TRUE(env.Beat(id, "playing", 1000, user, 0));
  env.clock.Advance(20s);
  ASSERT_TRUE(env.Beat(id, "stopped", 21000, user, 0));
  EXPECT_EQ(*db::One<int64_t>(t.db(), t.ctx(), "SELECT COUNT(*) FROM plays"), 0);
  EXPECT_EQ(*db::One<int64_t>(t.db(), t.ctx(), "SELECT COUNT(*) FROM devices"), 0);
  // A recorded one for comparison.
  auto kept = env.Begin(user, 0);
  env.clock.Advance(1s);
  ASSERT_TRUE(env.Beat(kept, "stopped", 0, user, 0));
  EXPECT_EQ(*db::One<int64_t>(t.db(), t.ctx(), "SELECT COUNT(*) FROM plays"), 1);
}

// User 99 has no row, so Begin fails with kErrNoRows before the play is added or any event is
// published.
TEST(Tracker, BeginRefusesAnUnknownUser) {
  db::TestDB t;
  Env env({}, &t.db());
  PlayStart s;
  s.UserID = 99;
  auto id = env.tracker->Begin(core::Context(), s);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().Is(db::kErrNoRows));
  EXPECT_EQ(env.tracker->Playing(), 0);
  EXPECT_TRUE(env.events.Take().empty());
}

// ForgetUser ends only user 2's plays. It calls the end hook and the engine's StopPlay but
// publishes nothing, and it raises the version. It then leaves a note reading "Account deleted.".
// Each Advance wakes the loop once, so one reap sees the note at 59 min and the next at 61 min,
// when it is past an hour.
TEST(Tracker, ForgetUserEndsPlaysSilentlyAndNotesThemForAnHour) {
  Env env;
  auto gone = env.Begin(2, 10);
  auto stays = env.Begin(3, 10);
  env.events.Take();
  uint64_t before = env.tracker->Version();
  env.tracker->ForgetUser(2);
  EXPECT_GT(env.tracker->Version(), before);
  EXPECT_EQ(env.tracker->Playing(), 1);
  EXPECT_TRUE(env.events.Take().empty());
  EXPECT_EQ(env.ended, std::vector<std::string>{gone});
  EXPECT_EQ(env.sessions->Calls(), std::vector<std::string>{"stopplay " + gone + " 2"});
  auto known = env.tracker->Known(gone, 2, 10);
  ASSERT_FALSE(known);
  ASSERT_NE(known.error().As<TerminatedError>(), nullptr);
  EXPECT_EQ(known.error().As<TerminatedError>()->Message, "Account deleted.");
  EXPECT_TRUE(env.tracker->Known(stays, 3, 10));

  // The note goes with the first reap after an hour.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  std::jthread loop([&, c = ctx] { env.tracker->Run(c); });
  env.clock.WaitForSleepers(1);
  int sleeps = env.clock.SleepCalls();
  env.clock.Advance(59min);
  env.clock.WaitForSleepCalls(sleeps + 1);
  EXPECT_TRUE(env.tracker->Known(gone, 2, 10).error().Is(kErrTerminated));
  env.clock.Advance(2min);
  env.clock.WaitForSleepCalls(sleeps + 2);
  EXPECT_TRUE(env.tracker->Known(gone, 2, 10).error().Is(kErrNoSuchPlay));
  cancel();
  loop.join();
}

// One SetConfig raises the version by exactly one.
TEST(Tracker, SettingsChangesRaiseTheVersion) {
  Env env;
  uint64_t v = env.tracker->Version();
  Config cfg;
  cfg.RetentionDays = 9;
  env.tracker->SetConfig(cfg);
  EXPECT_EQ(env.tracker->Config().RetentionDays, 9);
  EXPECT_EQ(env.tracker->Version(), v + 1);
}

// Two calls must differ, and each result is 16 lowercase hex digits.
TEST(NewPlayID, IsSixteenHexDigits) {
  auto a = NewPlayID();
  auto b = NewPlayID();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace pellucine::activity
