// Failure limiters against password and check guessing, and the admission caps
// on costly work (password hashes, outgoing sign-in checks).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/text.h"

namespace pellucine::auth {

using core::Duration;
using core::TimePoint;

// The only answer to a wrong name or a wrong password.
inline constexpr core::Code kErrInvalidLogin{"invalid name or password"};
// Code of every ThrottledError.
inline constexpr core::Code kErrThrottled{"throttled"};

// A refusal with a wait. An empty What means failed sign-ins.
struct ThrottledError {
  Duration RetryAfter{};
  std::string What;

  // "too many <what>; try again in <wait rounded to the second>".
  std::string Message() const;
  // The wait in whole seconds, rounded up, for a Retry-After header.
  int64_t RetryAfterSeconds() const;
};
core::Error MakeThrottled(Duration retry_after, std::string what);

struct policy {
  int free = 0;
  Duration base{};
  Duration max{};
  // Above zero: a fixed window instead of escalation.
  Duration window{};
};

struct attempt {
  int failures = 0;
  TimePoint first{};
  TimePoint last{};
  TimePoint lockedUntil{};
  uint64_t seq = 0;
};

// The key form of any text: trimmed and lower-cased (ASCII).
std::string limitKey(std::string_view text);

class limiter {
 public:
  static constexpr size_t kMaxKeys = 10000;

  explicit limiter(policy p, const core::Clock* clock = nullptr);

  // How long the key is still locked; zero when it isn't.
  Duration wait(std::string_view key) const;
  // Records one failure and locks the key when the policy says so.
  void fail(std::string_view key);
  // Forgets the key.
  void succeed(std::string_view key);

  size_t size() const;

 private:
  bool stale(const attempt& a, TimePoint now) const;
  void prune(TimePoint now);

  policy p_;
  const core::Clock* clock_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, attempt> byID_;
  uint64_t seq_ = 0;
};

// One limiter keyed by a client's own key and one keyed by the key its whole
// group shares; the shared half allows free * 5 + 4 failures.
class clientLimit {
 public:
  explicit clientLimit(policy own, const core::Clock* clock = nullptr);

  // The longer of the two waits; an empty key skips its half.
  Duration wait(std::string_view own_key, std::string_view shared_key) const;
  void fail(std::string_view own_key, std::string_view shared_key);

 private:
  limiter own_;
  limiter shared_;
};

// Counts one running unit of costly work until destroyed or released.
class Admission {
 public:
  Admission() = default;
  explicit Admission(std::function<void()> release) : release_(std::move(release)) {}
  Admission(Admission&& o) noexcept : release_(std::exchange(o.release_, nullptr)) {}
  Admission& operator=(Admission&& o) noexcept {
    if (this != &o) {
      Release();
      release_ = std::exchange(o.release_, nullptr);
    }
    return *this;
  }
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  ~Admission() { Release(); }
  // Undoes the admission; later calls do nothing.
  void Release() {
    if (release_) std::exchange(release_, nullptr)();
  }

 private:
  std::function<void()> release_;
};

// At most two password hashes at once, and one per non-empty key.
class passwordAdmission {
 public:
  static constexpr int kMaxActive = 2;
  core::Result<Admission> admit(const core::Context& ctx, std::string_view key);
  int active() const;

 private:
  mutable std::mutex mu_;
  int active_ = 0;
  std::unordered_set<std::string> keys_;
};

// At most sixteen outgoing sign-in checks at once.
class challengeAdmission {
 public:
  static constexpr int kMaxActive = 16;
  core::Result<Admission> admit();

 private:
  std::mutex mu_;
  int active_ = 0;
};

}  // namespace pellucine::auth
