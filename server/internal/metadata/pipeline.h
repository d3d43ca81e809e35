// The hand-over and bounded fan-out of the matcher's runs: an unbuffered
// queue between one feeder, the workers and the collecting loop, and a
// helper that runs a few look-ups at once and stops at the first failure.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/context.h"
#include "core/error.h"

namespace pellucine::metadata {

// Hands one item at a time from a sender to a receiver; a send returns once
// a receiver took the item.
template <class T>
class Handoff {
 public:
  // False when the queue is closed, or st was stop-requested before a
  // receiver took v (v is then not handed over).
  bool Send(T v, std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, st, [&] { return closed_ || !slot_; }) || closed_) return false;
    slot_ = std::move(v);
    const uint64_t mine = ++sent_;
    cv_.notify_all();
    if (cv_.wait(lock, st, [&] { return taken_ >= mine; })) return true;
    // Stopped while still waiting: take the item back.
    slot_.reset();
    --sent_;
    cv_.notify_all();
    return false;
  }
  // The next item; none once closed.
  std::optional<T> Receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || slot_.has_value(); });
    if (!slot_) return std::nullopt;
    std::optional<T> v = std::move(slot_);
    slot_.reset();
    ++taken_;
    cv_.notify_all();
    return v;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<T> slot_;
  uint64_t sent_ = 0;
  uint64_t taken_ = 0;
  bool closed_ = false;
};

// Holds a lock for a scope, given as the function that releases it.
class Held {
 public:
  explicit Held(std::function<void()> unlock) : unlock_(std::move(unlock)) {}
  ~Held() { unlock_(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::function<void()> unlock_;
};

// Calls fn for the indexes 0..n-1 in order, at most limit at once, each with
// a child context of ctx that the first failure cancels, so that indexes not
// started yet are skipped. Gives the first failure. Every thread it starts is
// joined before it returns.
core::Status forEachLimited(const core::Context& ctx, size_t n, int limit,
                            const std::function<core::Status(const core::Context&, size_t)>& fn);

}  // namespace pellucine::metadata
