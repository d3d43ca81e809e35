/*
 * Retries a call while SQLite reports it busy, sleeping between tries on a RetryTimer whose real
 * form waits on the steady clock and the caller's context.
 */
#include "db/busy.h"

#include <algorithm>

#include "db/errors.h"

namespace pellucine::db {

namespace {
class SystemTimer final : public RetryTimer {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  bool Sleep(const core::Context& ctx, core::Duration d) override { return !ctx.WaitFor(d); }
};
}  // namespace

RetryTimer& RetryTimer::System() {
  static SystemTimer timer;
  return timer;
}

core::Status RetryBusy(const core::Context& ctx, core::Duration budget, const std::function<core::Status()>& fn,
                       RetryTimer& timer) {
  using namespace std::chrono_literals;
  // Doubling from 50 ms gives 50, 100, 200, 400 and 800 ms, then 1 s for every later wait.
  core::Duration wait = 50ms;
  std::optional<std::chrono::steady_clock::time_point> start;
  for (;;) {
    auto result = fn();
    if (result || !IsBusy(result.error())) return result;
    // The budget clock starts at the first busy result, so time fn spent before that is not
    // counted.
    if (!start) start = timer.Now();
    core::Duration left = budget - (timer.Now() - *start);
    if (left <= core::Duration::zero()) return result;
    // The last wait is cut to what is left: with 120 ms, the waits are 50 and 70 ms, and the third
    // busy result is returned.
    if (!timer.Sleep(ctx, std::min(wait, left))) {
      return std::unexpected(ctx.Err().value_or(core::Error(core::kCanceled)));
    }
    wait = std::min<core::Duration>(wait * 2, 1s);
  }
}

}  // namespace pellucine::db
