/*
 * Checks that cancellation spreads to children with its cause, that deadlines fire from the timer
 * thread in order, that deadlines are inherited, and that Wait wakes when another thread cancels.
 */
#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pellucine::core {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenWithCause) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  auto [child, cancel_child] = Context::WithCancel(parent);
  // The detached context shares no state with parent, so cancelling parent leaves it live.
  Context detached = Context::WithoutCancel(parent);
  std::atomic<int> fired = 0;
  // reg must stay alive for the whole test; destroying it would unregister the callback.
  auto reg = child.OnDone([&] { ++fired; });
  EXPECT_FALSE(child.Done());
  cancel(Error("shutting down"));
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(child.Err()->Is(kCanceled));
  EXPECT_EQ(child.Cause()->message(), "shutting down");
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(detached.Done());
  // The first cancellation wins, so the cause stays "shutting down".
  cancel();  // a second cancel changes nothing
  EXPECT_EQ(child.Cause()->message(), "shutting down");
  // A child of an ended context starts ended.
  auto [late, c3] = Context::WithCancel(parent);
  EXPECT_TRUE(late.Done());
}

TEST(ContextTest, DeadlineEndsWithoutPolling) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  std::atomic<bool> fired = false;
  auto reg = ctx.OnDone([&] { fired = true; });
  // WaitFor waits until the callbacks have run, so fired is already true when it returns.
  EXPECT_TRUE(ctx.WaitFor(5s));
  EXPECT_TRUE(ctx.Err()->Is(kDeadlineExceeded));
  EXPECT_EQ(ctx.Err()->message(), "context deadline exceeded");
  EXPECT_TRUE(fired.load());
  EXPECT_TRUE(ctx.StopToken().stop_requested());
}

TEST(ContextTest, EarlierDeadlineFiresBeforeALaterOne) {
  // The 1h entry sits after the 20ms one in the timer's queue and must not fire with it.
  auto [late, c1] = Context::WithTimeout(Context::Background(), 1h);
  auto [soon, c2] = Context::WithTimeout(Context::Background(), 20ms);
  EXPECT_TRUE(soon.WaitFor(5s));
  EXPECT_FALSE(late.Done());
}

TEST(ContextTest, ChildInheritsEarlierDeadline) {
  auto [parent, c1] = Context::WithTimeout(Context::Background(), 1h);
  // The child asks for 2h but keeps its parent's 1h deadline.
  auto [child, c2] = Context::WithTimeout(parent, 2h);
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  // A negative timeout gives a deadline in the past, so the context ends at creation.
  auto [past, c3] = Context::WithTimeout(Context::Background(), -1s);
  EXPECT_TRUE(past.Done());
}

TEST(ContextTest, WaitWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  // The thread joins on scope exit, after Wait has returned.
  std::jthread t([c = cancel] { c(); });
  ctx.Wait();
  EXPECT_TRUE(ctx.Done());
}

}  // namespace
}  // namespace pellucine::core
