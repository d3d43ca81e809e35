#include "memo/group.h"

namespace pellucine::memo {

Group::Group() {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  life_ = std::move(ctx);
  end_life_ = std::move(cancel);
}

// Ending the group's life cancels the flights still running; threads_, the
// last member, joins them as it goes.
Group::~Group() { end_life_(); }

size_t Group::InFlight() const {
  std::lock_guard lock(mu_);
  return flights_.size();
}

std::pair<core::Context, core::CancelFunc> Group::FlightContext() const {
  if (Timeout > core::Duration::zero()) {
    return core::Context::WithTimeout(life_, std::chrono::duration_cast<core::Context::Clock::duration>(Timeout));
  }
  return core::Context::WithCancel(life_);
}

}  // namespace pellucine::memo
