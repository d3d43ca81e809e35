/*
 * Implements the failure limiters and the admission caps. A limiter keeps one attempt record per
 * normalised key under a mutex. fail counts failures and sets lockedUntil to the window's end or
 * to an escalating delay, wait reports the time left, and succeed forgets the key. clientLimit
 * sends each failure to an own-key limiter and to a more lenient shared-key one. The admission
 * classes count running work and return an Admission whose callback undoes the count.
 */
#include "auth/limiter.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.h"

namespace pellucine::auth {
namespace {

constexpr Duration kStaleAfter = std::chrono::hours(1);

}  // namespace

std::string ThrottledError::Message() const {
  // Half a second rounds away from zero.
  const auto half = std::chrono::milliseconds(500);
  // For example 1400ms rounds to 1s and 2500ms to 3s; a negative wait rounds the same way, so
  // -1400ms gives -1s.
  const auto rounded = RetryAfter >= Duration::zero() ? std::chrono::floor<std::chrono::seconds>(RetryAfter + half)
                                                      : std::chrono::ceil<std::chrono::seconds>(RetryAfter - half);
  return fmt::format("too many {}; try again in {}", What.empty() ? "failed sign-ins" : What,
                     core::FormatDuration(rounded));
}

int64_t ThrottledError::RetryAfterSeconds() const {
  // Rounds up, so 1400ms gives 2, and the Retry-After never ends before the lock does.
  return std::chrono::ceil<std::chrono::seconds>(RetryAfter).count();
}

core::Error MakeThrottled(Duration retry_after, std::string what) {
  ThrottledError t{retry_after, std::move(what)};
  std::string msg = t.Message();
  return core::Error::Typed(std::move(t), std::move(msg), &kErrThrottled);
}

std::string limitKey(std::string_view text) {
  return core::AsciiLower(core::Trim(text));
}

limiter::limiter(policy p, const core::Clock* clock)
    : p_(p), clock_(clock ? clock : &core::SystemClock::Instance()) {}

bool limiter::stale(const attempt& a, TimePoint now) const {
  // With a window, a run ends once the window since its first failure is over; without one, it
  // ends after more than an hour with no failure.
  if (p_.window > Duration::zero()) return now - a.first >= p_.window;
  return now - a.last > kStaleAfter;
}

Duration limiter::wait(std::string_view key) const {
  const std::string k = limitKey(key);
  std::lock_guard lock(mu_);
  auto it = byID_.find(k);
  if (it == byID_.end()) return Duration::zero();
  const auto left = it->second.lockedUntil - clock_->Now();
  return left > Duration::zero() ? std::chrono::duration_cast<Duration>(left) : Duration::zero();
}

void limiter::fail(std::string_view key) {
  std::lock_guard lock(mu_);
  const TimePoint now = clock_->Now();
  const std::string k = limitKey(key);
  auto it = byID_.find(k);
  if (it == byID_.end()) {
    // Only a new key can grow the map, so pruning runs just before an insert would pass kMaxKeys.
    if (byID_.size() >= kMaxKeys) prune(now);
    it = byID_.emplace(k, attempt{}).first;
    it->second.first = now;
  } else if (stale(it->second, now)) {
    it->second = attempt{};
    it->second.first = now;
  }
  attempt& a = it->second;
  a.failures++;
  a.last = now;
  // The counter breaks ties between keys whose last failures share one clock reading, so prune
  // picks a single oldest key.
  a.seq = ++seq_;

  const int excess = a.failures - p_.free;
  if (excess <= 0) return;
  if (p_.window > Duration::zero()) {
    a.lockedUntil = a.first + p_.window;
    return;
  }
  Duration d = p_.max;
  if (excess <= 10) {
    // Doubles from base for each failure past the free count: with base 30s, excess 1 gives 30s, 2
    // gives 1min and 5 gives 8min; above 10 the shift is skipped and max is used.
    const Duration scaled = p_.base * (int64_t{1} << (excess - 1));
    if (scaled < p_.max) d = scaled;
  }
  a.lockedUntil = now + d;
}

void limiter::succeed(std::string_view key) {
  const std::string k = limitKey(key);
  std::lock_guard lock(mu_);
  byID_.erase(k);
}

size_t limiter::size() const {
  std::lock_guard lock(mu_);
  return byID_.size();
}

void limiter::prune(TimePoint now) {
  auto oldest = byID_.end();
  for (auto it = byID_.begin(); it != byID_.end();) {
    if (stale(it->second, now)) {
      it = byID_.erase(it);
      continue;
    }
    if (oldest == byID_.end() || it->second.last < oldest->second.last ||
        (it->second.last == oldest->second.last && it->second.seq < oldest->second.seq)) {
      oldest = it;
    }
    ++it;
  }
  // If no entry was stale the map is still full, so the key whose last failure is oldest is
  // evicted to make room.
  if (byID_.size() >= kMaxKeys && oldest != byID_.end()) byID_.erase(oldest);
}

clientLimit::clientLimit(policy own, const core::Clock* clock)
    : own_(own, clock), shared_(policy{own.free * 5 + 4, own.base, own.max, own.window}, clock) {}

Duration clientLimit::wait(std::string_view own_key, std::string_view shared_key) const {
  Duration d = Duration::zero();
  if (!own_key.empty()) d = std::max(d, own_.wait(own_key));
  if (!shared_key.empty()) d = std::max(d, shared_.wait(shared_key));
  return d;
}

void clientLimit::fail(std::string_view own_key, std::string_view shared_key) {
  if (!own_key.empty()) own_.fail(own_key);
  if (!shared_key.empty()) shared_.fail(shared_key);
}

core::Result<Admission> passwordAdmission::admit(const core::Context& ctx, std::string_view key) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  std::string k(key);
  {
    std::lock_guard lock(mu_);
    // A second check for a key that is already being hashed is refused even when a slot is free.
    if (active_ >= kMaxActive || (!k.empty() && keys_.contains(k))) {
      return core::Fail(MakeThrottled(std::chrono::seconds(1), "concurrent password checks"));
    }
    active_++;
    if (!k.empty()) keys_.insert(k);
  }
  // The key is captured by value, so the release can still erase it after the caller's view is
  // gone.
  return Admission([this, k = std::move(k)] {
    std::lock_guard lock(mu_);
    active_--;
    if (!k.empty()) keys_.erase(k);
  });
}

int passwordAdmission::active() const {
  std::lock_guard lock(mu_);
  return active_;
}

core::Result<Admission> challengeAdmission::admit() {
  {
    std::lock_guard lock(mu_);
    if (active_ >= kMaxActive) {
      return core::Fail(MakeThrottled(std::chrono::seconds(1), "concurrent bot checks"));
    }
    active_++;
  }
  return Admission([this] {
    std::lock_guard lock(mu_);
    active_--;
  });
}

}  // namespace pellucine::auth
