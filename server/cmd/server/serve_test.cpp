/*
 * Tests the serve pieces that are reachable without a running server. They cover joining a host
 * and port, when a play may step up in quality against a real upload limiter, and task-group waits
 * by name under deadlines. They also cover the one-time, in-order running of shut-down steps and
 * the busy check built from play and session counts.
 */
#include "serve.h"

#include "core/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "upload/limiter.h"

namespace pellucine::cmd {
namespace {

using namespace std::chrono_literals;

// A host holding a colon is bracketed so its port stays separable. An empty host gives only
// ":port".
TEST(JoinHostPortTest, Forms) {
  EXPECT_EQ(JoinHostPort("localhost", 27587), "localhost:27587");
  EXPECT_EQ(JoinHostPort("127.0.0.1", 27587), "127.0.0.1:27587");
  EXPECT_EQ(JoinHostPort("::1", 27587), "[::1]:27587");
  EXPECT_EQ(JoinHostPort("", 27587), ":27587");
}

TEST(UpgradeReadyTest, Cases) {
  struct Case {
    const char* name;
    int64_t bps;
    bool enforce;
    bool remote;
    int64_t reserved_by_others;
    int64_t need;
    bool want;
  };
  // The threshold is free bandwidth of at least 1.4 times the need. With a need of 1000000, a
  // limit of 1400000 passes and 1399999 fails. A limit of 3000000 with 2000000 reserved by "other"
  // leaves 1000000, which is also too little.
  std::vector<Case> cases = {
      {"local play", 1000, true, false, 0, 1000000, true},
      {"not enforcing", 1000, false, true, 0, 1000000, true},
      {"enforcing without a limit", 0, true, true, 0, 1000000, true},
      {"exactly 1.4 times free", 1400000, true, true, 0, 1000000, true},
      {"just under 1.4 times free", 1399999, true, true, 0, 1000000, false},
      {"others hold the room", 3000000, true, true, 2000000, 1000000, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh limiter per case, so reservations from one case never reach the next.
    upload::Limiter limiter(tc.bps, tc.enforce);
    if (tc.reserved_by_others > 0) {
      ASSERT_TRUE(limiter.Reserve("other", tc.reserved_by_others));
    }
    EXPECT_EQ(UpgradeReady(limiter, "play1", tc.remote, tc.need), tc.want);
  }
}

TEST(TasksTest, WaitsByNameUntilTheDeadline) {
  // The death test forks while the task threads are running, which needs the threadsafe style.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto [root, stop] = core::Context::WithCancel(core::Context::Background());
  std::atomic<bool> stubborn_may_end{false};
  core::TaskGroup tasks(root);
  tasks.Start("quick", [](const core::Context& ctx) { ctx.Wait(); });
  // Ignores its context and loops on the flag alone, so cancelling root cannot end it and only
  // setting the flag does.
  tasks.Start("stubborn", [&](const core::Context&) {
    while (!stubborn_may_end) std::this_thread::sleep_for(1ms);
  });
  // Cancelling root ends "quick", which is blocked in ctx.Wait.
  stop();
  auto [deadline, cancel] = core::Context::WithTimeout(core::Context::Background(), 200ms);
  EXPECT_TRUE(tasks.Wait("quick", deadline));
  // Waiting on a name that was never started aborts the process with a "never started" message
  // rather than returning.
  EXPECT_DEATH(tasks.Wait("no such task", deadline), "never started");
  EXPECT_FALSE(tasks.Wait("stubborn", deadline));
  // WaitAll fails by the same 200 ms deadline because "stubborn" is still looping.
  EXPECT_FALSE(tasks.WaitAll(deadline));
  // Once released, "stubborn" returns, so WaitAll under the longer 5 s deadline succeeds.
  stubborn_may_end = true;
  auto [later, cancel_later] = core::Context::WithTimeout(core::Context::Background(), 5s);
  EXPECT_TRUE(tasks.WaitAll(later));
  cancel();
  cancel_later();
}

TEST(ShutdownOrderTest, RunsEachStepOnceInTheOrderAdded) {
  std::vector<std::string> ran;
  {
    ShutdownOrder order;
    order.Add("tasks", [&] { ran.push_back("tasks"); });
    order.Add("scanner", [&] { ran.push_back("scanner"); });
    EXPECT_EQ(order.Names(), (std::vector<std::string>{"tasks", "scanner"}));
    order.Run();
    // Added after Run has already run the first two steps, so only a later Run or the destructor
    // reaches it.
    order.Add("database", [&] { ran.push_back("database"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"tasks", "scanner"}));
  }  // the step added after Run runs when the list goes
  // Each name appears once: the destructor ran only the step left over, not the two already done.
  EXPECT_EQ(ran, (std::vector<std::string>{"tasks", "scanner", "database"}));
}

TEST(BusyCheckTest, AnyPlayOrSessionMakesTheServerBusy) {
  struct Case {
    int plays, sessions;
    bool want;
  };
  for (auto c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 2, true}, Case{3, 1, true}}) {
    // The lambdas capture c by reference. They are safe only because busy() is called within the
    // same loop iteration.
    auto busy = BusyCheck({[&] { return c.plays; }, [&] { return c.sessions; }});
    EXPECT_EQ(busy(), c.want) << c.plays << " " << c.sessions;
  }
  // With neither source set, the check reports idle.
  EXPECT_FALSE(BusyCheck({})());
}

}  // namespace
}  // namespace pellucine::cmd
