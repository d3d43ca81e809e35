/*
 * Drives RetryBusy with a fake timer that moves its own clock by each wait, so the tests check the
 * exact wait sequence, the budget cut, early returns and cancellation without sleeping; one test
 * uses the real timer.
 */
#include "db/busy.h"

#include <gtest/gtest.h>

#include "db/errors.h"

namespace pellucine::db {
namespace {

using namespace std::chrono_literals;

// Records the waits and moves its clock by each one, without sleeping.
class FakeTimer final : public RetryTimer {
 public:
  std::chrono::steady_clock::time_point Now() override { return now; }
  bool Sleep(const core::Context& ctx, core::Duration d) override {
    waits.push_back(d);
    now += d;
    if (on_sleep) on_sleep();
    // on_sleep runs before this check, so a cancel made there ends this very wait and RetryBusy
    // returns the context's error.
    return !ctx.Done();
  }
  std::chrono::steady_clock::time_point now{};
  std::vector<core::Duration> waits;
  std::function<void()> on_sleep;
};

// A busy error; the tests below rely on IsBusy recognizing it.
core::Status Busy() { return std::unexpected(MakeSqliteError(5, "database is locked")); }

TEST(RetryBusy, WaitsLongerEachTimeUntilSuccess) {
  FakeTimer timer;
  int calls = 0;
  auto st = RetryBusy(core::Context(), 10s, [&]() -> core::Status { return ++calls <= 3 ? Busy() : core::Status{}; },
                      timer);
  EXPECT_TRUE(st);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(timer.waits, (std::vector<core::Duration>{50ms, 100ms, 200ms}));
}

TEST(RetryBusy, WaitIsCappedAtOneSecond) {
  FakeTimer timer;
  int calls = 0;
  (void)RetryBusy(core::Context(), 4s, [&]() -> core::Status { return ++calls, Busy(); }, timer);
  // With 4 s, waits of 50+100+200+400+800+1000+1000 ms add up to 3550 ms, so the last wait is the
  // 450 ms left.
  EXPECT_EQ(timer.waits, (std::vector<core::Duration>{50ms, 100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms, 450ms}));
}

TEST(RetryBusy, BudgetCutsTheLastWaitAndReturnsTheBusyError) {
  FakeTimer timer;
  int calls = 0;
  auto st = RetryBusy(core::Context(), 120ms, [&]() -> core::Status { return ++calls, Busy(); }, timer);
  ASSERT_FALSE(st);
  EXPECT_TRUE(IsBusy(st.error()));
  // Busy results come at 0, 50 and 120 ms, and the third one finds no budget left.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(timer.waits, (std::vector<core::Duration>{50ms, 70ms}));
}

TEST(RetryBusy, OtherErrorsAndZeroBudgetReturnAtOnce) {
  FakeTimer timer;
  int calls = 0;
  auto st = RetryBusy(core::Context(), 1s, [&]() -> core::Status { return ++calls, core::Fail("boom"); }, timer);
  EXPECT_EQ(st.error().message(), "boom");
  st = RetryBusy(core::Context(), 0s, [&]() -> core::Status { return ++calls, Busy(); }, timer);
  EXPECT_TRUE(IsBusy(st.error()));
  // One call in each run: the first run's error is not busy, and the second run has no budget.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(timer.waits.empty());
}

TEST(RetryBusy, ContextEndingDuringAWaitReturnsItsError) {
  FakeTimer timer;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context());
  timer.on_sleep = [&] { cancel(); };
  auto st = RetryBusy(ctx, 10s, [&]() -> core::Status { return Busy(); }, timer);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::kCanceled));
  // Only one wait: the cancel inside it stops the loop before another call.
  EXPECT_EQ(timer.waits.size(), 1u);
}

TEST(RetryBusy, RealTimerWaits) {
  int calls = 0;
  auto start = std::chrono::steady_clock::now();
  auto st = RetryBusy(core::Context(), 1s, [&]() -> core::Status { return ++calls == 1 ? Busy() : core::Status{}; });
  EXPECT_TRUE(st);
  // One busy result means one real 50 ms wait before the second call succeeds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace pellucine::db
