/*
 * Tests the quality ladder by feeding hand-built sample sequences and checking both the change
 * returned and the state left behind. Samples are on a one-hour file, so the near-end rule applies
 * only where a test sets the duration to 0. Playing gives a 1080 stream already past its first
 * frame, and later samples measure their buffer ratio against it. Cases chain the returned
 * AutoState into the next call, as callers must.
 */
#include "playback/quality.h"

#include <gtest/gtest.h>

namespace pellucine::playback {
namespace {

using namespace std::chrono_literals;

TEST(QualityTest, StartStep) {
  struct Case {
    bool local;
    int64_t measured, proven, file;
    std::string step, reason;
  } cases[] = {
      {true, 500000, 0, 30000000, "original", "on the local network"},
      {false, 0, 0, 30000000, "original", "no measurement yet"},
      {false, 9000000, 0, 6000000, "original", "measured 9.0 Mbps"},
      {false, 12000000, 0, 30000000, "1080", "measured 12.0 Mbps"},
      {false, 6000000, 0, 5000000, "720", "measured 6.0 Mbps"},
      {false, 500000, 0, 30000000, "360", "measured 0.5 Mbps"},
      {false, 0, 30000000, 25000000, "original", "measured 30.0 Mbps"},
      {false, 3100000, 0, 0, "original", "measured 3.1 Mbps"},
  };
  // 9 Mb/s clears 1.4× a 6 Mb/s file. With a 5 Mb/s file, 2160 and 1080 are not below the file's
  // rate, so 720 is picked. 0.5 Mb/s fits nothing and gets 360. A proven 30 Mb/s covers 25 Mb/s,
  // and the reason shows the larger figure.
  for (const auto& c : cases) {
    auto [step, reason] = StartStep(c.local, c.measured, c.proven, c.file);
    EXPECT_EQ(step.ID, c.step) << c.measured << " " << c.file;
    EXPECT_EQ(reason, c.reason);
  }
}

// Capping keeps the tighter profile limits, takes the step's bit rate where the profile has none,
// and leaves fields such as hdr alone.
TEST(QualityTest, StepsAndCaps) {
  EXPECT_EQ(StepByID("nope").ID, "original");
  EXPECT_EQ(StepByID("").ID, "original");
  EXPECT_EQ(StepByID("480").MaxWidth, 854);
  Profile p;
  p.maxWidth = 1280;
  p.maxHeight = 720;
  p.hdr = true;
  Profile capped = StepByID("1080").Cap(p);
  EXPECT_EQ(capped.maxWidth, 1280);
  EXPECT_EQ(capped.maxHeight, 720);
  EXPECT_EQ(capped.maxBitrate, 8000000);
  EXPECT_TRUE(capped.hdr);
  Profile same = StepByID("original").Cap(p);
  EXPECT_EQ(same.maxWidth, 1280);
  EXPECT_EQ(same.maxBitrate, 0);
}

core::TimePoint T(std::chrono::milliseconds ms) { return core::TimePoint(ms); }

AutoSample Sample(std::chrono::milliseconds at, std::string state, int64_t pos, int64_t buffered) {
  AutoSample s;
  s.At = T(at);
  s.State = std::move(state);
  s.PositionMs = pos;
  s.BufferedMs = buffered;
  s.DurationMs = 3600000;
  return s;
}

// A stream at 1080 (8 Mb/s) decided at 1000 s, its first frame at 1001 s.
AutoState Playing() {
  // The 1001 s sample becomes prev, with 10 s buffered at position 0.
  AutoState st = AutoState{}.NewStream("1080", 8000000, T(1000s));
  st = NextStep(st, Sample(1001s, "playing", 0, 10000)).first;
  return st;
}

// 8 s is the exact boundary: 7.9 s waits and 8 s steps down.
TEST(QualityTest, SlowToStart) {
  AutoState st = AutoState{}.NewStream("1080", 8000000, T(0s));
  EXPECT_FALSE(NextStep(st, Sample(7900ms, "buffering", 0, 0)).second);
  auto change = NextStep(st, Sample(8s, "buffering", 0, 0)).second;
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Reason, "slow to start");
  EXPECT_EQ(change->To, "720");  // no estimate: one step down
}

TEST(QualityTest, StallsStepDown) {
  AutoState st = Playing();
  AutoSample s = Sample(1006s, "buffering", 5000, 0);
  s.Stalls = 3;
  st.stalls = 2;
  // A counted stall 5 s after the first frame falls inside the 10 s grace period.
  auto [early, none] = NextStep(st, s);  // 5 s after the first frame
  EXPECT_FALSE(none);

  AutoState later = Playing();
  later.stalls = 2;
  later.lastStall = T(956s);  // 60 s before
  AutoSample s2 = Sample(1016s, "buffering", 15000, 0);
  s2.Stalls = 3;
  // The buffer fell from 10 s to 0 over 15 s of play, a ratio of 1/3, so observe derives about 2.7
  // Mb/s and the reason carries a measurement.
  auto change = NextStep(later, s2).second;
  ASSERT_TRUE(change);
  EXPECT_EQ(change->Reason.substr(0, 9), "stalled, ");

  // A single stall with a good estimate: no change until 4 s of buffering.
  AutoState one = Playing();
  one.Estimate = 20000000;
  AutoSample a = Sample(1016s, "buffering", 15000, 0);
  a.Stalls = 1;
  // The 1/3 ratio pulls the 20 Mb/s estimate only to about 10.9 Mb/s, still above 8 Mb/s. So this
  // stall only opens a 4 s timer, which b at 1020 s closes.
  auto [st2, c1] = NextStep(one, a);
  EXPECT_FALSE(c1);
  AutoSample b = Sample(1020s, "buffering", 15000, 0);
  b.Stalls = 1;
  auto c2 = NextStep(st2, b).second;
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->Reason.substr(0, 7), "stalled");
}

TEST(QualityTest, DrainingAndHealthySamples) {
  auto run = [](bool healthy) {
    AutoState st = Playing();
    std::optional<StepChange> last;
    int64_t pos = 10000;
    for (int i = 0; i < 4; ++i) {
      // Every 4 s of wall time 4 s play, and the buffer shrinks by 2 s: ratio 0.5.
      AutoSample s = Sample(std::chrono::milliseconds(1011000 + 4000 * i), "playing", pos, healthy ? 12000 : 8000);
      // Either way the buffer drains; healthy samples keep 10 s or more and a
      // fresh throughput of twice the stream's rate.
      s.BufferedMs = (healthy ? 16000 : 8000) - 2000 * i;
      if (healthy) {
        s.ThroughputBps = 16000000;
        s.ThroughputAgeMs = 2000;
      }
      pos += 4000;
      auto r = NextStep(st, s);
      st = r.first;
      if (r.second) last = r.second;
    }
    return last;
  };
  // Unhealthy samples give a ratio of 0.8, then 0.5, so the third sample at 1019 s reaches three
  // draining samples with 18 s played. Healthy samples reset the count each time.
  auto drained = run(false);
  ASSERT_TRUE(drained);
  EXPECT_EQ(drained->Reason.substr(0, 15), "buffer draining");
  EXPECT_FALSE(run(true));
}

TEST(QualityTest, StepDownTargets) {
  AutoState st = Playing();
  st.Estimate = 3000000;
  // 20 s buffered gives no new figure, so the set 3 Mb/s, below 8 Mb/s, forces the drop and picks
  // 480.
  auto change = NextStep(st, Sample(1015s, "buffering", 14000, 20000)).second;
  ASSERT_TRUE(change);
  EXPECT_EQ(change->To, "480");
  EXPECT_EQ(change->Reason, "stalled, measured 3.0 Mbps");

  AutoState slow = Playing();
  slow.Estimate = 3000000;
  AutoSample s = Sample(1015s, "buffering", 14000, 20000);
  s.TranscodeSpeed = 0.7;
  // A 0.7x transcode ignores the estimate and drops one step.
  auto server = NextStep(slow, s).second;
  ASSERT_TRUE(server);
  EXPECT_EQ(server->To, "720");
  EXPECT_TRUE(server->Server);
  EXPECT_EQ(server->Reason, "stalled, the server transcodes at 0.7x");

  // At 360 no step lies below 1 Mb/s, so a repeated stall only sets Floor.
  AutoState floor = AutoState{}.NewStream("360", 1000000, T(1000s));
  floor = NextStep(floor, Sample(1001s, "playing", 0, 0)).first;
  floor.lastStall = T(1000s);  // so this stall repeats one
  auto [after, none] = NextStep(floor, Sample(1015s, "buffering", 14000, 20000));
  EXPECT_FALSE(none);
  EXPECT_TRUE(after.Floor);

  AutoState abr = Playing();
  abr.PlayerABR = true;
  abr.lastStall = T(1000s);
  auto [abr_after, abr_change] = NextStep(abr, Sample(1015s, "buffering", 14000, 20000));
  EXPECT_FALSE(abr_change);
  EXPECT_FALSE(abr_after.Floor);
}

TEST(QualityTest, PausesAndJumps) {
  AutoState st = Playing();
  st.draining = 2;
  auto paused = NextStep(st, Sample(1005s, "paused", 4000, 5000)).first;
  EXPECT_EQ(paused.draining, 0);
  // 30 s in 5 s exceeds 2 × 5 s + 5 s, so this is a seek.
  AutoState j = Playing();
  j.draining = 2;
  j.openStall = T(1001s);
  auto jumped = NextStep(j, Sample(1006s, "playing", 30000, 5000)).first;  // 30 s ahead in 5 s
  EXPECT_EQ(jumped.draining, 0);
  EXPECT_EQ(jumped.openStall, core::TimePoint{});
}

TEST(QualityTest, Recovery) {
  // The next step is original needing 6 Mb/s; 9.6 Mb/s is exactly 1.6× that, the least that
  // passes. 200 s is past 180 s from the decision.
  AutoState st = AutoState{}.NewStream("720", 4000000, T(0s));
  st.OriginalBps = 6000000;
  st = NextStep(st, Sample(1s, "playing", 0, 30000)).first;
  auto good = [](std::chrono::milliseconds at, int64_t pos) {
    AutoSample s = Sample(at, "playing", pos, 30000);
    s.ThroughputBps = 9600000;
    s.ThroughputAgeMs = 1000;
    return s;
  };
  auto [s1, c1] = NextStepWithRecovery(st, good(200s, 199000));
  EXPECT_FALSE(c1);
  EXPECT_EQ(s1.recoverySince, T(200s));
  auto [s2, c2] = NextStepWithRecovery(s1, good(230s, 229000));
  EXPECT_FALSE(c2);
  // A broken condition restarts the wait.
  AutoSample weak = good(240s, 239000);
  weak.ThroughputBps = 5000000;
  auto [s3, c3] = NextStepWithRecovery(s2, weak);
  EXPECT_FALSE(c3);
  EXPECT_EQ(s3.recoverySince, core::TimePoint{});
  auto [s4, c4] = NextStepWithRecovery(s3, good(250s, 249000));
  EXPECT_FALSE(c4);
  // 250 s plus 60 s completes the wait.
  auto [s5, c5] = NextStepWithRecovery(s4, good(310s, 309000));
  ASSERT_TRUE(c5);
  EXPECT_EQ(c5->To, "original");
  EXPECT_EQ(c5->NeedBps, 6000000);
  EXPECT_EQ(c5->Reason, "connection recovered, measured 9.6 Mbps");

  // A step that failed within 10 minutes is not tried again.
  AutoState failed = s4.MarkFailure("original", T(100s));
  // Failed at 100 s, so 310 s is still inside the 600 s block.
  EXPECT_FALSE(NextStepWithRecovery(failed, good(310s, 309000)).second);
}

TEST(QualityTest, LiveWindow) {
  AutoState st = AutoState{}.NewStream("720", 4000000, T(0s));
  st = NextStep(st, Sample(1s, "playing", 0, 30000)).first;
  // With duration 0 the near-end rule never applies. 20 Mb/s clears 1.6× the 8.256 Mb/s that 1080
  // needs, so only the buffer window decides whether the wait starts.
  auto sample = [](int64_t buffered) {
    AutoSample s = Sample(200s, "playing", 199000, buffered);
    s.DurationMs = 0;
    s.ThroughputBps = 20000000;
    s.ThroughputAgeMs = 1000;
    return s;
  };
  struct Case {
    int64_t segment, enough, short_of;
  } cases[] = {{1000, 4000, 3999}, {6000, 12000, 11999}, {0, 20000, 19999}, {90000, 20000, 19999}};
  // 2 × 1000 ms is raised to 4 s; 0 and 90 s segments fall back to 20 s.
  for (const auto& c : cases) {
    EXPECT_NE(NextLiveStepWithRecovery(c.segment, st, sample(c.enough)).first.recoverySince, core::TimePoint{})
        << c.segment;
    EXPECT_EQ(NextLiveStepWithRecovery(c.segment, st, sample(c.short_of)).first.recoverySince, core::TimePoint{})
        << c.segment;
  }
}

}  // namespace
}  // namespace pellucine::playback
