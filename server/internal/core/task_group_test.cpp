/*
 * Checks TaskGroup with real threads. Stop and a cancelled parent end tasks that wait on the
 * context, Wait follows one name while another task runs, a throwing task leaves the group usable,
 * and waiting on a name never started aborts.
 */
#include "core/task_group.h"

#include <gtest/gtest.h>

#include <atomic>

namespace pellucine::core {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, StopEndsTasksAndWaitSeesThem) {
  TaskGroup group;
  std::atomic<int> ended{0};
  for (const char* name : {"a", "b"}) {
    group.Start(name, [&](const Context& ctx) {
      ctx.Wait();
      ++ended;
    });
  }
  EXPECT_EQ(group.Running(), 2u);
  auto [short_deadline, cancel] = Context::WithTimeout(Context::Background(), 20ms);
  // Both tasks block until the group's context ends, so the 20 ms deadline runs out first and both
  // waits return false.
  EXPECT_FALSE(group.Wait("a", short_deadline));
  EXPECT_FALSE(group.WaitAll(short_deadline));
  group.Stop();
  EXPECT_TRUE(group.Wait("a", Context::Background()));
  EXPECT_TRUE(group.WaitAll());
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(group.Running(), 0u);
}

TEST(TaskGroupTest, WaitsForOneNameOnly) {
  TaskGroup group;
  auto [release, let_go] = Context::WithCancel(Context::Background());
  group.Start("quick", [](const Context&) {});
  group.Start("slow", [release = release](const Context&) { release.Wait(); });
  EXPECT_TRUE(group.Wait("quick", Context::Background()));
  // Only "slow" remains, blocked on release until let_go cancels it.
  EXPECT_EQ(group.Running(), 1u);
  group.JoinFinished();
  let_go();
  EXPECT_TRUE(group.WaitAll());
}

TEST(TaskGroupTest, ParentEndsTheTasks) {
  auto [parent, cancel] = Context::WithCancel(Context::Background());
  TaskGroup group(parent);
  group.Start("loop", [](const Context& ctx) { ctx.Wait(); });
  cancel();
  EXPECT_TRUE(group.WaitAll());
}

TEST(TaskGroupTest, AnExceptionEndsOnlyItsTask) {
  TaskGroup group;
  group.Start("thrower", [](const Context&) { throw std::runtime_error("boom"); });
  EXPECT_TRUE(group.WaitAll());
  std::atomic<bool> ran{false};
  group.Start("after", [&](const Context&) { ran = true; });
  EXPECT_TRUE(group.Wait("after", Context::Background()));
  EXPECT_TRUE(ran.load());
}

TEST(TaskGroupDeathTest, WaitingOnAnUnknownNameFailsLoudly) {
  // The threadsafe style re-runs the test in a fresh process, which matters because the group
  // already owns a thread when the death is expected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TaskGroup group;
  group.Start("known", [](const Context&) {});
  EXPECT_DEATH(group.Wait("unknown", Context::Background()), "never started");
}

}  // namespace
}  // namespace pellucine::core
