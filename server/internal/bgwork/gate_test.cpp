/*
 * Exercises Gate::Wait, Gate::Run, Sleep and the disk helpers with fake clocks, so no test waits
 * in real time. RecordingClock returns from every sleep at once and logs the requested durations.
 * core::ManualClock is used to step time forward while Run works on another thread. PauseLog
 * records each state Wait reports, so a test can compare the order of playing, lowDisk and open
 * checks. Each interruption test drives time tick by tick and matches sleep-call counts to Run's
 * one-second ticker and the gate's Poll interval.
 */
#include "bgwork/gate.h"

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pellucine::bgwork {
namespace {

using core::Context;
using std::chrono::seconds;

// Records what was asked of it and never waits.
class RecordingClock final : public core::WaitClock {
 public:
  // Time never moves; only the requested durations matter to these tests.
  core::TimePoint Now() const override { return {}; }
  // Returning true reports the full wait as elapsed, so a closed gate re-checks immediately.
  bool Sleep(std::chrono::nanoseconds d, std::stop_token) const override {
    std::lock_guard lock(mu);
    asked.push_back(d);
    return true;
  }
  mutable std::mutex mu;
  mutable std::vector<std::chrono::nanoseconds> asked;
};

// Locked because Pause may be called from Run's thread while the test thread reads.
struct PauseLog {
  std::mutex mu;
  std::vector<std::pair<std::string, uint64_t>> calls;
  void operator()(const std::string& r, uint64_t f) {
    std::lock_guard lock(mu);
    calls.emplace_back(r, f);
  }
  std::vector<std::pair<std::string, uint64_t>> Get() {
    std::lock_guard lock(mu);
    return calls;
  }
};

// With no Busy, Dir or Check the gate is always open, and a plain job error is returned without a
// restart.
TEST(GateTest, EmptyGateRunsTheJobOnceAndReturnsItsError) {
  Gate g;
  int runs = 0;
  auto st = g.Run(Context::Background(), [&](const Context&) -> core::Status {
    ++runs;
    return core::Fail("job failed");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "job failed");
  EXPECT_EQ(runs, 1);
}

// Free reports zero bytes, which would close either gate if it were consulted; both opening shows
// it never was.
TEST(GateTest, DiskIsMeasuredOnlyWithDirAndMinFree) {
  int measured = 0;
  auto free = [&](const std::string&) -> core::Result<uint64_t> {
    ++measured;
    return 0;
  };
  Gate no_min{.Dir = "/data", .MinFree = 0, .Free = free};
  Gate no_dir{.Dir = "", .MinFree = 100, .Free = free};
  EXPECT_TRUE(no_min.Wait(Context::Background()));
  EXPECT_TRUE(no_dir.Wait(Context::Background()));
  EXPECT_EQ(measured, 0);
}

TEST(GateTest, NonPositivePollWaitsOneSecond) {
  RecordingClock clock;
  int busy_checks = 0;
  PauseLog log;
  // Busy is true for the first two checks and false for the third, giving two 1 s sleeps and three
  // Pause reports.
  Gate g{.Busy = [&] { return ++busy_checks <= 2; }, .Poll = -seconds(5), .Pause = std::ref(log), .Clock = &clock};
  ASSERT_TRUE(g.Wait(Context::Background()));
  EXPECT_EQ(clock.asked, (std::vector<std::chrono::nanoseconds>{seconds(1), seconds(1)}));
  auto calls = log.Get();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, "playing");
  EXPECT_EQ(calls[1].first, "playing");
  EXPECT_EQ(calls[2].first, "");  // an open gate reports the empty reason
}

TEST(GateTest, LowDiskReportsTheMeasuredBytes) {
  RecordingClock clock;
  uint64_t free_now = 500;
  PauseLog log;
  Gate g{.Dir = "/data",
         .MinFree = 1000,
         .Free = [&](const std::string& dir) -> core::Result<uint64_t> {
           EXPECT_EQ(dir, "/data");
           uint64_t f = free_now;
           free_now = 5000;
           return f;
         },
         .Poll = seconds(30),
         .Pause = std::ref(log),
         .Clock = &clock};
  ASSERT_TRUE(g.Wait(Context::Background()));
  auto calls = log.Get();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("lowDisk"), uint64_t{500}));
  EXPECT_EQ(calls[1], std::make_pair(std::string(""), uint64_t{0}));
  // Exactly one sleep of the configured Poll happens between the two checks.
  EXPECT_EQ(clock.asked, std::vector<std::chrono::nanoseconds>{seconds(30)});
}

TEST(GateTest, CheckAndFreeErrorsEndTheWait) {
  // Check runs before Busy, so its error ends the wait even though Busy would keep the gate
  // closed.
  Gate check{.Busy = [] { return true; }, .Check = [] { return core::Status(core::Fail("database closed")); }};
  auto st = check.Run(Context::Background(), [](const Context&) -> core::Status { return {}; });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "database closed");
  // A failing Free ends the wait with its own error instead of being treated as low disk.
  Gate free{.Dir = "/x", .MinFree = 1, .Free = [](const std::string&) -> core::Result<uint64_t> { return core::Fail("statfs failed"); }};
  EXPECT_EQ(free.Wait(Context::Background()).error().message(), "statfs failed");
}

TEST(GateTest, BusyAtStartDelaysTheJob) {
  core::ManualClock clock;
  std::atomic<bool> busy{true};
  PauseLog log;
  std::atomic<int> runs{0};
  Gate g{.Busy = [&] { return busy.load(); }, .Poll = seconds(5), .Pause = std::ref(log), .Clock = &clock};
  std::jthread runner([&] {
    EXPECT_TRUE(g.Run(Context::Background(), [&](const Context&) -> core::Status {
      ++runs;
      return {};
    }));
  });
  // The first sleep is Wait's 5 s poll; advancing it leads to a second busy check and a second
  // sleep.
  clock.WaitForSleepCalls(1);
  clock.Advance(seconds(5));
  clock.WaitForSleepCalls(2);
  EXPECT_EQ(runs.load(), 0);
  // Opening the gate before the next advance lets the third check pass, and the job runs once.
  busy = false;
  clock.Advance(seconds(5));
  runner.join();
  EXPECT_EQ(runs.load(), 1);
  auto calls = log.Get();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].first, "playing");
  EXPECT_EQ(calls[1].first, "playing");
  EXPECT_EQ(calls[2].first, "");
}

TEST(GateTest, ClosingGateInterruptsAndRestartsTheJob) {
  core::ManualClock clock;
  std::atomic<bool> busy{false};
  std::atomic<int> runs{0};
  std::latch first_started(1);
  std::optional<core::Error> first_cause;
  Gate g{.Busy = [&] { return busy.load(); }, .Poll = seconds(2), .Clock = &clock};
  std::jthread runner([&] {
    // The first run blocks until its context ends and returns that error. Because the error
    // carries kErrForegroundWork, Run restarts it; the second run's error ends Run.
    auto st = g.Run(Context::Background(), [&](const Context& job_ctx) -> core::Status {
      if (++runs == 1) {
        first_started.count_down();
        job_ctx.Wait();
        first_cause = job_ctx.Cause();
        return std::unexpected(*job_ctx.Err());
      }
      return core::Fail("second run done");
    });
    EXPECT_EQ(st.error().message(), "second run done");
  });
  first_started.wait();
  // The first sleep call here is Run's one-second re-check, not Wait's Poll.
  clock.WaitForSleepCalls(1);  // the one-second ticker
  clock.Advance(seconds(1));   // gate still open
  clock.WaitForSleepCalls(2);
  busy = true;
  // This tick finds Busy true, cancels the first run and moves to Wait, whose 2 s poll is the
  // third sleep call.
  clock.Advance(seconds(1));   // the next tick sees the gate closed
  clock.WaitForSleepCalls(3);  // back to waiting, Poll of 2 s
  EXPECT_EQ(runs.load(), 1);
  ASSERT_TRUE(first_cause);
  EXPECT_TRUE(first_cause->Is(kErrForegroundWork));
  EXPECT_EQ(first_cause->message(), "foreground work started");
  busy = false;
  // Advancing by the 2 s Poll reopens the gate and starts the second run.
  clock.Advance(seconds(2));
  runner.join();
  EXPECT_EQ(runs.load(), 2);
}

TEST(GateTest, LowDiskDuringTheJobInterruptsIt) {
  core::ManualClock clock;
  std::atomic<uint64_t> free{10000};
  std::atomic<int> runs{0};
  std::latch started(1);
  // Poll is unset, so the closed gate is polled every 1 s.
  Gate g{.Dir = "/d", .MinFree = 1000,
         .Free = [&](const std::string&) -> core::Result<uint64_t> { return free.load(); }, .Clock = &clock};
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::jthread runner([&, ctx = ctx] {
    auto st = g.Run(ctx, [&](const Context& job_ctx) -> core::Status {
      if (++runs == 1) started.count_down();
      job_ctx.Wait();
      return std::unexpected(*job_ctx.Err());
    });
    EXPECT_TRUE(st.error().Is(core::kCanceled));
  });
  started.wait();
  clock.WaitForSleepCalls(1);
  // Free space of 10 is below MinFree of 1000, so the next tick interrupts the job.
  free = 10;
  clock.Advance(seconds(1));
  clock.WaitForSleepCalls(2);  // waiting on the closed gate
  EXPECT_EQ(runs.load(), 1);
  // The caller's cancel ends the Wait on the closed gate, and Run returns kCanceled without a
  // second run.
  cancel();
  runner.join();
}

TEST(GateTest, CancellingTheCallerCancelsTheJobFirst) {
  std::atomic<bool> job_returned{false};
  std::latch started(1);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // An empty gate uses the system clock; the caller's cancel wakes Run's one-second sleep early.
  Gate g;
  std::jthread canceller([&, cancel = cancel] {
    started.wait();
    cancel();
  });
  auto st = g.Run(ctx, [&](const Context& job_ctx) -> core::Status {
    started.count_down();
    job_ctx.Wait();
    job_returned = true;
    return {};
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::kCanceled));
  // The job's own success is discarded in favour of the caller's error, and the job has already
  // returned because Run joined it.
  EXPECT_TRUE(job_returned.load());
}

TEST(GateTest, SleepWithAnEndedContextReturnsAtOnce) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  core::ManualClock clock;
  auto st = Sleep(ctx, std::chrono::hours(1), &clock);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::kCanceled));
  // An ended context returns before the clock is asked to sleep at all.
  EXPECT_EQ(clock.SleepCalls(), 0);
  core::ManualClock other;
  // The clock is advanced only after Sleep has started, so Sleep sees its full 3 s elapse and
  // succeeds.
  std::jthread advancer([&] {
    other.WaitForSleepCalls(1);
    other.Advance(seconds(3));
  });
  EXPECT_TRUE(Sleep(Context::Background(), seconds(3), &other));
}

TEST(DiskTest, FreeAndTotalBytes) {
  testsupport::TempDir dir;
  auto free = FreeBytes(dir.path());
  auto total = TotalBytes(dir.path());
  ASSERT_TRUE(free && total);
  EXPECT_GT(*total, 0u);
  EXPECT_LE(*free, *total);
  // statvfs on a path that doesn't exist makes FreeBytes fail.
  EXPECT_FALSE(FreeBytes((dir.path() / "missing").string()));
}

}  // namespace
}  // namespace pellucine::bgwork
