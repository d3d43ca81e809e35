// A one-slot wake-up for a background loop that waits on a WaitClock: any
// number of Signal calls between two waits cost one wake-up, and a signal
// ends a wait under way at once. Signal never blocks.
#pragma once

#include <mutex>
#include <stop_token>
#include <utility>

#include "core/context.h"
#include "core/wait_clock.h"

namespace pellucine::core {

class Wake {
 public:
  // Leaves a wake-up pending (one at most) and ends a wait under way.
  void Signal() {
    std::lock_guard lock(mu_);
    pending_ = true;
    if (waiting_) waiting_->request_stop();
  }

  // Takes the pending wake-up; false when there was none.
  bool Take() {
    std::lock_guard lock(mu_);
    return std::exchange(pending_, false);
  }

  // Waits on clock until deadline, a pending wake-up or the end of ctx; true
  // when the deadline passed. A pending wake-up is left for Take.
  bool WaitUntil(const Context& ctx, const WaitClock& clock, TimePoint deadline) {
    std::stop_source wait;
    {
      std::lock_guard lock(mu_);
      if (pending_) return false;
      waiting_ = &wait;
    }
    bool passed;
    {
      std::stop_callback on_end(ctx.StopToken(), [&] { wait.request_stop(); });
      passed = clock.Sleep(deadline - clock.Now(), wait.get_token());
    }
    std::lock_guard lock(mu_);
    waiting_ = nullptr;
    return passed && !ctx.Done();
  }

 private:
  std::mutex mu_;
  bool pending_ = false;
  std::stop_source* waiting_ = nullptr;
};

}  // namespace pellucine::core
