// A token bucket for the requests of one outside service: a steady rate
// with a burst, starting full. Waits sleep through an injected clock and end
// early when the caller's context ends.
#pragma once

#include <mutex>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "core/wait_clock.h"

namespace pellucine::httpx {

class Limiter {
 public:
  // per_second tokens a second (above 0), at most burst (at least 1) saved up.
  // An absent clock is the system clock.
  Limiter(double per_second, int burst, const core::WaitClock* clock = nullptr);
  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  // Takes one token, waiting as long as needed; the context's error when it
  // ends first (the token is then given back).
  core::Status Wait(const core::Context& ctx);

 private:
  const core::WaitClock& clock_;
  const core::Duration interval_;   // time that earns one token
  const core::Duration tolerance_;  // how far ahead of the rate a burst may run
  std::mutex mu_;
  // When the bucket is full again; an empty time point means full from the start.
  core::TimePoint full_at_{};
};

}  // namespace pellucine::httpx
