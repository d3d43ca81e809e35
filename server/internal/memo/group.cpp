#include "memo/group.h"

namespace pellucine::memo {

Group::Group() {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  life_ = std::move(ctx);
  end_life_ = std::move(cancel);
}

Group::~Group() {
  end_life_();
  std::list<Thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  // Joining happens outside mu_: a finishing flight takes it to unregister.
  for (auto& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

size_t Group::InFlight() const {
  std::lock_guard lock(mu_);
  return flights_.size();
}

void Group::ReapLocked() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->finished->load()) {
      // The flight has handed over its outcome; only the thread's exit remains.
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

std::pair<core::Context, core::CancelFunc> Group::FlightContext() const {
  if (Timeout > core::Duration::zero()) {
    return core::Context::WithTimeout(life_, std::chrono::duration_cast<core::Context::Clock::duration>(Timeout));
  }
  return core::Context::WithCancel(life_);
}

}  // namespace pellucine::memo
