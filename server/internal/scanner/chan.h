// Small blocking hand-over primitives for the scan pipeline: a bounded
// channel that can be closed, and a counting semaphore whose wait can be
// abandoned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace pellucine::scanner {

template <class T>
class Chan {
 public:
  explicit Chan(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Waits for room; false when the channel is closed or st is stop-requested.
  bool Send(T v, std::stop_token st = {}) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, st, [&] { return closed_ || items_.size() < capacity_; })) return false;
    if (closed_) return false;
    items_.push_back(std::move(v));
    cv_.notify_all();
    return true;
  }

  enum class Status { kValue, kClosed, kTimeout };
  // The next value; kClosed once closed and drained; kTimeout when the
  // deadline passed first.
  Status Receive(T& out, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    std::unique_lock lock(mu_);
    auto ready = [&] { return closed_ || !items_.empty(); };
    if (deadline) {
      if (!cv_.wait_until(lock, *deadline, ready)) return Status::kTimeout;
    } else {
      cv_.wait(lock, ready);
    }
    if (items_.empty()) return Status::kClosed;
    out = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return Status::kValue;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

class Semaphore {
 public:
  explicit Semaphore(int slots) : free_(slots) {}
  // Takes a slot; false when st was stop-requested first.
  bool Acquire(std::stop_token st) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, st, [&] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void Release() {
    std::lock_guard lock(mu_);
    ++free_;
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  int free_;
};

}  // namespace pellucine::scanner
