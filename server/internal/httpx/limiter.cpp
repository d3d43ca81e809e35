#include "httpx/limiter.h"

#include <algorithm>
#include <chrono>

namespace pellucine::httpx {

namespace {

core::Duration IntervalOf(double per_second) {
  if (!(per_second > 0)) per_second = 1;
  return std::max(core::Duration(1), core::Duration(static_cast<int64_t>(1e9 / per_second)));
}

}  // namespace

Limiter::Limiter(double per_second, int burst, const core::WaitClock* clock)
    : clock_(clock ? *clock : core::SystemWaitClock::Instance()),
      interval_(IntervalOf(per_second)),
      tolerance_(interval_ * (std::max(burst, 1) - 1)) {}

// The bucket is kept as the time at which it will be full again (the
// generic cell rate algorithm): a request at now may go at once while that
// time is at most tolerance_ ahead, else at full_at - tolerance_; each
// request moves the time one interval on. Integer time keeps the
// arithmetic exact.
core::Status Limiter::Wait(const core::Context& ctx) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  core::Duration wait{};
  {
    std::lock_guard lock(mu_);
    const core::TimePoint now = clock_.Now();
    core::TimePoint at = std::max(full_at_, now);
    if (at - now > tolerance_) wait = std::chrono::duration_cast<core::Duration>(at - tolerance_ - now);
    full_at_ = at + std::chrono::duration_cast<core::TimePoint::duration>(interval_);
  }
  if (wait <= core::Duration::zero()) return {};
  if (clock_.Sleep(wait, ctx.StopToken())) return {};
  {
    std::lock_guard lock(mu_);
    full_at_ -= std::chrono::duration_cast<core::TimePoint::duration>(interval_);
  }
  return std::unexpected(ctx.Err().value_or(core::Error(core::kCanceled)));
}

}  // namespace pellucine::httpx
