/*
 * Implements the per-person MDBList token bucket, the per-list refresh cool-down and the 429
 * builder declared in the header. Both checks take the mutex only to read the clock and update a
 * map, and build the refusal after it is released. A map is pruned only when a new key would be
 * added while it already holds kPruneAt entries.
 */
#include "api/media_list_limits.h"

#include <algorithm>

#include <fmt/format.h>
#include <string>

#include "api/access.h"
#include "api/problem.h"
#include "core/text.h"
#include "httpd/server.h"
#include "netguard/guard.h"

namespace pellucine::api {

listFetchLimits::listFetchLimits(const core::Clock* clock, int burst, std::chrono::seconds every,
                                 std::chrono::seconds refresh_every)
    : burst_(burst),
      every_(every),
      refreshEvery_(refresh_every),
      now_(clock ? clock : &core::SystemClock::Instance()) {}

// The bucket refills linearly, one token per every_, capped at burst_. With the defaults (20
// tokens, 5 minutes), an empty bucket holds 90.5 / 300 ≈ 0.30 tokens 90.5 s later. A negative
// elapsed time counts as zero.
double listFetchLimits::tokensAt(const bucket& b, core::TimePoint now) const {
  const double secs = std::max(0.0, std::chrono::duration<double>(now - b.last).count());
  return std::min<double>(burst_, b.tokens + secs / std::chrono::duration<double>(every_).count());
}

core::Status listFetchLimits::fetch(const httpd::Request& r, std::string_view kind, const auth::User& user) {
  // Other kinds return before any bucket is created or touched.
  if (kind != "mdblist") return {};
  if (effectiveAdmin(r, user)) return {};
  std::chrono::nanoseconds wait{};
  {
    std::lock_guard lock(mu_);
    const core::TimePoint now = now_->Now();
    auto it = users_.find(user.ID);
    if (it == users_.end()) {
      if (users_.size() >= kPruneAt) {
        // A bucket that is full again is the same as a new one.
        std::erase_if(users_, [&](const auto& kv) { return tokensAt(kv.second, now) >= burst_; });
      }
      // A first fetch finds a full bucket.
      it = users_.emplace(user.ID, bucket{static_cast<double>(burst_), now}).first;
    }
    bucket& b = it->second;
    // last moves to now on refusals too, so the next refill counts from this call and tokens are
    // never counted twice.
    b.tokens = tokensAt(b, now);
    b.last = now;
    if (b.tokens >= 1) {
      b.tokens -= 1;
      return {};
    }
    // The wait until one whole token: an empty bucket waits (1 − 0) × 300 s = 300 s. At 0.3017
    // tokens it waits 209.5 s, which tooSoon rounds up to 210.
    wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>((1 - b.tokens) * std::chrono::duration<double>(every_).count()));
  }
  return core::Fail(tooSoon("too many MDBList fetches from your lists", wait));
}

core::Status listFetchLimits::refresh(const httpd::Request& r, int64_t list_id, const auth::User& user) {
  if (effectiveAdmin(r, user)) return {};
  std::chrono::nanoseconds wait{};
  {
    std::lock_guard lock(mu_);
    const core::TimePoint now = now_->Now();
    // Still inside the cool-down: the wait is what remains of it, so a refresh 4 minutes after the
    // last one waits 6.
    if (auto it = refreshed_.find(list_id); it != refreshed_.end() && it->second + refreshEvery_ > now) {
      wait = it->second + refreshEvery_ - now;
    } else {
      if (refreshed_.size() >= kPruneAt) {
        // Only times whose cool-down is over are dropped; they would let a refresh through anyway.
        std::erase_if(refreshed_, [&](const auto& kv) { return kv.second + refreshEvery_ <= now; });
      }
      // The refresh is counted here, before the caller does any work; forget takes it back.
      refreshed_[list_id] = now;
      return {};
    }
  }
  return core::Fail(tooSoon("this list was refreshed a moment ago", wait));
}

void listFetchLimits::forget(int64_t list_id) {
  std::lock_guard lock(mu_);
  refreshed_.erase(list_id);
}

core::Error tooSoon(std::string_view message, std::chrono::nanoseconds wait) {
  // Rounded up and kept at least 1 s, so Retry-After is never 0: 200 ms gives 1 and 209.2 s gives
  // 210.
  auto secs = std::chrono::ceil<std::chrono::seconds>(wait);
  if (secs < std::chrono::seconds(1)) secs = std::chrono::seconds(1);
  return TooManyRequests(fmt::format("{}; try again in {}", message, core::FormatDuration(secs)), secs);
}

}  // namespace pellucine::api
