/*
 * Tests the upload Limiter: how wrapped writers are paced against a bits-per-second line, the
 * per-key reservation table, the snapshot counters and their JSON form, and how a waiting write
 * reacts to a policy update or a cancelled context. Most tests drive a ManualClock, so waits
 * happen in virtual time. VirtualTime runs several paced writers on threads and moves the clock
 * forward only when all of them are blocked on it. WindowWriter is the sink: it records each piece
 * it receives and counts bytes only inside a time window, so rates can be measured after the
 * initial burst. Each Wrap returns a writer plus an end function that the test calls to close the
 * flow.
 */
#include "upload/limiter.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pellucine::upload {
namespace {

using core::Context;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Rates here are bits per second in decimal megabits, so 20 * kMbit is 20,000,000 bits per second.
constexpr int64_t kMbit = 1000000;

// Runs paced writers in virtual time: whenever every running writer is
// blocked on the clock, the clock jumps to the earliest deadline.
class VirtualTime {
 public:
  explicit VirtualTime(core::ManualClock& c) : clock_(c) {}
  // Every thread refers to locals of Run by reference. That is sound only because all threads are
  // joined before Run returns: the writers are joined first, then the driver.
  void Run(std::vector<std::function<void()>> writers) {
    std::atomic<int> running{static_cast<int>(writers.size())};
    std::jthread driver([&](std::stop_token st) {
      while (!st.stop_requested()) {
        int r = running.load();
        // The clock jumps only when the count of threads blocked on the clock equals the count of
        // writers still running. Time therefore moves only when no writer can go on without it.
        if (r > 0 && clock_.Blocked() == r) {
          clock_.AdvanceToNextDeadline();
        } else {
          std::this_thread::yield();
        }
      }
    });
    std::vector<std::jthread> threads;
    for (auto& w : writers) {
      // Each writer decrements running when it finishes, so the driver stops waiting for that
      // writer to block.
      threads.emplace_back([&running, w = std::move(w)] {
        w();
        --running;
      });
    }
    // Destroying the jthreads joins every writer. The driver jthread is destroyed at the end of
    // Run, which requests stop and joins it.
    threads.clear();
  }

 private:
  core::ManualClock& clock_;
};

// Counts bytes written while the clock lies inside [from, to).
class WindowWriter final : public core::Writer {
 public:
  WindowWriter(const core::Clock& c, core::TimePoint from, core::TimePoint to) : clock_(c), from_(from), to_(to) {}
  // Every piece is accepted whole and its size recorded. The byte count grows only when Now()
  // falls inside [from, to), so a window with from == to never counts anything.
  core::Result<size_t> Write(std::string_view p) override {
    auto now = clock_.Now();
    if (now >= from_ && now < to_) counted += static_cast<int64_t>(p.size());
    pieces.push_back(p.size());
    return p.size();
  }
  int64_t counted = 0;
  std::vector<size_t> pieces;

 private:
  const core::Clock& clock_;
  core::TimePoint from_, to_;
};

// Writes through w until the clock reaches end.
void WriteUntil(Writer& w, const core::Clock& c, core::TimePoint end) {
  // The loop only ends if the clock moves. On a ManualClock it depends on the writer blocking, so
  // that VirtualTime can advance the time.
  const std::string chunk(Writer::kPiece, 'x');
  while (c.Now() < end) ASSERT_TRUE(w.Write(chunk));
}

// Neither a zero rate nor a limit that is not enforced paces anything. Available reports 0,
// reservations of any size succeed, and a 1 MiB write goes through without sleeping. Delivered
// bytes are still counted.
TEST(LimiterTest, NoLimitOrNoEnforcementPassesAndStillCounts) {
  struct Case {
    int64_t bps;
    bool enforce;
  } cases[] = {{0, true}, {10 * kMbit, false}};
  for (const auto& c : cases) {
    core::ManualClock clock;
    Limiter l(c.bps, c.enforce, &clock);
    clock.Advance(seconds(2));
    EXPECT_EQ(l.Available("a"), 0);
    EXPECT_TRUE(l.Reserve("a", 50 * kMbit));
    EXPECT_TRUE(l.Reserve("b", 50 * kMbit));
    core::StringWriter sink;
    auto [w, end] = l.Wrap(sink, Context::Background(), "a", false);
    ASSERT_EQ(w->Write(std::string(1 << 20, 'x')).value(), 1u << 20);  // no clock movement needed
    end();
    auto s = l.Snapshot();
    EXPECT_EQ(s.DeliveredBytes, 1 << 20);
    // The clock moved 2 s before the write, so the average is taken over 2 s: 1048576 * 8 / 2 =
    // 4,194,304 bits per second.
    EXPECT_EQ(s.DeliveredBps, (1 << 20) * 8 / 2);
    EXPECT_EQ(s.PacedBytes, 0);
    EXPECT_EQ(clock.SleepCalls(), 0);
  }
}

TEST(LimiterTest, WriteIsCutIntoPieces) {
  Limiter l(20 * kMbit, true);
  // With empty default time points the window is empty. Only the piece sizes matter here, and the
  // remaining bytes wait in real time on the system clock.
  WindowWriter sink(core::SystemClock::Instance(), {}, {});
  auto [w, end] = l.Wrap(sink, Context::Background(), "k", false);
  // The bucket starts full, so the first 32768 bytes pass without waiting.
  ASSERT_EQ(w->Write(std::string(100000, 'x')).value(), 100000u);
  // 100000 bytes split into six pieces of 16384 bytes (98304) plus a remainder of 1696. After the
  // 32768-byte burst, 67232 bytes at 20 Mbit/s need about 27 ms of real waiting.
  EXPECT_EQ(sink.pieces, (std::vector<size_t>{16384, 16384, 16384, 16384, 16384, 16384, 1696}));
  end();
}

TEST(LimiterTest, ReservationTable) {
  Limiter l(10 * kMbit, true);
  auto first = l.Reserve("one", 6 * kMbit);
  ASSERT_TRUE(first);
  // Available for a key is the line minus the other keys' reservations: 10 − 6 = 4 Mbit for "two".
  // "one" sees the full 10 because its own share is left out.
  EXPECT_EQ(l.Available("two"), 4 * kMbit);
  EXPECT_EQ(l.Available("one"), 10 * kMbit);
  // 5 Mbit is more than the 4 still free, so the request is refused with kErrNoRoom.
  auto refused = l.Reserve("two", 5 * kMbit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "remote upload limit cannot carry another stream");
  EXPECT_TRUE(refused.error().Is(kErrNoRoom));
  // A request exactly equal to what is free is accepted.
  auto second = l.Reserve("two", 4 * kMbit);
  ASSERT_TRUE(second);
  (*second)();
  // Re-reserving an existing key replaces its share (6 → 9) instead of adding to it, so
  // ReservedBps reads 9, not 15.
  auto again = l.Reserve("one", 9 * kMbit);  // its own reservation doesn't count
  ASSERT_TRUE(again);
  EXPECT_EQ(l.Snapshot().ReservedBps, 9 * kMbit);
  (*again)();  // brings back the 6 Mbit/s reservation
  EXPECT_EQ(l.Snapshot().ReservedBps, 6 * kMbit);
  l.Release("one");
  EXPECT_EQ(l.Snapshot().ReservedBps, 0);
  EXPECT_FALSE(l.Reserve("alone", 11 * kMbit));  // more than the whole line
  auto gen = l.Snapshot().Generation;
  (*first)();  // after Release: nothing
  EXPECT_EQ(l.Snapshot().Generation, gen);
  // Per the final check, neither the empty-key reservation nor the zero-rate one adds to
  // ReservedBps.
  auto empty = l.Reserve("", 5 * kMbit);
  ASSERT_TRUE(empty);
  auto zero = l.Reserve("z", 0);
  ASSERT_TRUE(zero);
  EXPECT_EQ(l.Snapshot().ReservedBps, 0);
}

TEST(LimiterTest, GenerationAndPolicyRevision) {
  Limiter l(10 * kMbit, true);
  auto s0 = l.Snapshot();
  ASSERT_TRUE(l.Reserve("a", kMbit));
  core::StringWriter sink;
  auto [w, end] = l.Wrap(sink, Context::Background(), "f", true);
  auto s1 = l.Snapshot();
  // Reserve and Wrap each raise Generation by one, while PolicyRevision stays the same. The true
  // flag in Wrap makes the flow count as a download, not a view.
  EXPECT_EQ(s1.Generation, s0.Generation + 2);
  EXPECT_EQ(s1.PolicyRevision, s0.PolicyRevision);
  EXPECT_EQ(s1.ActiveDownloads, 1);
  EXPECT_EQ(s1.ActiveViews, 0);
  // Update raises both Generation and PolicyRevision by one and replaces the configured rate and
  // enforcement.
  l.Update(20 * kMbit, false);
  auto s2 = l.Snapshot();
  EXPECT_EQ(s2.Generation, s1.Generation + 1);
  EXPECT_EQ(s2.PolicyRevision, s1.PolicyRevision + 1);
  EXPECT_EQ(s2.ConfiguredBps, 20 * kMbit);
  EXPECT_FALSE(s2.Enforcing);
  end();
  // A second call to end does nothing: ActiveDownloads drops once and Generation rises only once.
  end();  // once only
  EXPECT_EQ(l.Snapshot().ActiveDownloads, 0);
  EXPECT_EQ(l.Snapshot().Generation, s2.Generation + 1);
}

TEST(LimiterTest, UpdateWakesAWaitingWriter) {
  core::ManualClock clock;
  Limiter l(kMbit, true, &clock);
  core::StringWriter sink;
  auto [w, end] = l.Wrap(sink, Context::Background(), "k", false);
  std::jthread writer([&, &w = w] { EXPECT_TRUE(w->Write(std::string(3 * Writer::kPiece, 'x'))); });
  // At 1 Mbit the burst lets two pieces through and the third blocks. WaitForSleepers returns once
  // the writer is asleep on the clock.
  clock.WaitForSleepers(1);  // the third piece waits for tokens
  l.Update(0, false);        // no clock movement: the change alone wakes it
  writer.join();
  EXPECT_EQ(sink.str().size(), 3 * Writer::kPiece);
  end();
}

TEST(LimiterTest, CancelledRequestEndsAWaitingWrite) {
  core::ManualClock clock;
  Limiter l(kMbit, true, &clock);
  core::StringWriter sink;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto [w, end] = l.Wrap(sink, ctx, "k", false);
  std::jthread canceller([&, cancel = cancel] {
    clock.WaitForSleepers(1);
    cancel();
  });
  // The first two pieces reach the sink. Cancelling while the third waits ends the Write with
  // kCanceled, and Written reports only the two pieces delivered.
  auto r = w->Write(std::string(3 * Writer::kPiece, 'x'));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::kCanceled));
  EXPECT_EQ(w->Written(), static_cast<int64_t>(2 * Writer::kPiece));
  end();
}

TEST(LimiterTest, SnapshotAveragingWindow) {
  // The clock starts well past the epoch, so the averaging window is worked out away from zero
  // time.
  core::ManualClock clock(core::TimePoint{} + seconds(1700000000));
  Limiter l(0, false, &clock);
  core::StringWriter sink;
  auto [w, end] = l.Wrap(sink, Context::Background(), "k", false);
  clock.Advance(seconds(1));
  ASSERT_TRUE(w->Write(std::string(1000, 'x')));
  // Only 1 s has passed since the Limiter started, so the average covers that second: 1000 bytes *
  // 8 = 8000 bits per second.
  EXPECT_EQ(l.Snapshot().DeliveredBps, 8000);  // one second after start: over 1 s
  for (int i = 0; i < 59; ++i) {
    clock.Advance(seconds(1));
    ASSERT_TRUE(w->Write(std::string(3000, 'x')));
  }
  // A minute in: the last 30 seconds, 3000 bytes each.
  EXPECT_EQ(l.Snapshot().DeliveredBps, 3000 * 8);
  nlohmann::ordered_json j = l.Snapshot();
  // The JSON keys keep a fixed order: configuredBps first, then reservedBps, and policyRevision
  // last.
  EXPECT_EQ(j.dump().substr(0, 32), R"({"configuredBps":0,"reservedBps")");
  EXPECT_EQ(j.back(), j["policyRevision"]);
  end();
}

// Rates in virtual time over two seconds, after the initial burst.
struct RateCase {
  const char* name;
  // Each entry is one flow, wrapped as a download when true and as a view when false. want_mbit
  // gives the expected rate for the flow at the same index.
  std::vector<bool> downloads;  // one flow per entry
  std::vector<double> want_mbit;
};

// On a 20 Mbit line, one view takes the whole line, a view beside a download gets 18 against 2,
// and two downloads split it evenly.
TEST(LimiterTest, FlowsShareTheLine) {
  const RateCase cases[] = {
      {"one view", {false}, {20}},
      {"view and download", {false, true}, {18, 2}},
      {"two downloads", {true, true}, {10, 10}},
  };
  for (const auto& c : cases) {
    core::ManualClock clock;
    Limiter l(20 * kMbit, true, &clock);
    const auto t0 = clock.Now();
    std::vector<std::unique_ptr<WindowWriter>> sinks;
    std::vector<std::unique_ptr<Writer>> writers;
    std::vector<std::function<void()>> ends;
    for (size_t i = 0; i < c.downloads.size(); ++i) {
      // Bytes are counted only from t0+1s to t0+3s, so the full bucket spent at the start does not
      // inflate the rate.
      sinks.push_back(std::make_unique<WindowWriter>(clock, t0 + seconds(1), t0 + seconds(3)));
      auto [w, end] = l.Wrap(*sinks.back(), Context::Background(), "flow" + std::to_string(i), c.downloads[i]);
      writers.push_back(std::move(w));
      ends.push_back(std::move(end));
    }
    std::vector<std::function<void()>> jobs;
    for (auto& w : writers) jobs.push_back([&, wp = w.get()] { WriteUntil(*wp, clock, t0 + seconds(3)); });
    VirtualTime(clock).Run(std::move(jobs));
    for (size_t i = 0; i < sinks.size(); ++i) {
      // The window is 2 s long: bytes * 8 / 2 / 1e6 gives Mbit/s. Each expected value allows 10%
      // either way.
      double mbit = static_cast<double>(sinks[i]->counted) * 8 / 2 / 1e6;
      EXPECT_NEAR(mbit, c.want_mbit[i], c.want_mbit[i] * 0.1) << c.name << " flow " << i;
    }
    for (auto& e : ends) e();
    // A positive WaitNanos shows the writers really waited on the limiter, not only on the test's
    // clock.
    EXPECT_GT(l.Snapshot().WaitNanos, 0) << c.name;
  }
}

}  // namespace
}  // namespace pellucine::upload
