// Retrying work that SQLite refused as busy.
#pragma once

#include <chrono>
#include <functional>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"

namespace pellucine::db {

// The waits of RetryBusy; tests drive a fake one instead of sleeping.
class RetryTimer {
 public:
  virtual ~RetryTimer() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  // Waits for d or until ctx ends; false when ctx ended first.
  virtual bool Sleep(const core::Context& ctx, core::Duration d) = 0;
  // The real clock.
  static RetryTimer& System();
};

// Calls fn again while it fails with SQLite busy, waiting 50 ms, then twice as
// long each time (at most 1 s), until the budget (counted from the first busy
// result) is spent or the context ends. Returns fn's last result, or the
// context's error when it ended during a wait. A budget of zero or less makes
// the first busy result final.
core::Status RetryBusy(const core::Context& ctx, core::Duration budget, const std::function<core::Status()>& fn,
                       RetryTimer& timer = RetryTimer::System());

}  // namespace pellucine::db
