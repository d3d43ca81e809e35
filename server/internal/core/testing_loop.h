// For tests of background loops driven by a ManualClock: the loop's Run on a
// thread of its own, cancelled and joined when the test's scope ends, and
// the next wait the loop sleeps for.
#pragma once

#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "core/context.h"
#include "core/wait_clock.h"

namespace pellucine::core {

class RunningLoop {
 public:
  // Runs r.Run(ctx) until the end of the scope.
  template <class Runner>
  explicit RunningLoop(Runner& r) : thread_([&r, this] { r.Run(ctx_); }) {}
  ~RunningLoop() {
    cancel_();
    thread_.join();
  }
  RunningLoop(const RunningLoop&) = delete;
  RunningLoop& operator=(const RunningLoop&) = delete;

 private:
  std::pair<Context, CancelFunc> pair_ = Context::WithCancel(Context::Background());
  Context& ctx_ = pair_.first;
  CancelFunc& cancel_ = pair_.second;
  std::thread thread_;
};

// Moves the clock to the earliest sleeper's deadline; how far it moved.
inline Duration NextWait(ManualClock& clock) {
  auto before = clock.Now();
  EXPECT_TRUE(clock.AdvanceToNextDeadline());
  return clock.Now() - before;
}

}  // namespace pellucine::core
