// A clock that can also wait: polling loops, tickers and pacing sleep through
// it, so tests drive them by moving a ManualClock instead of sleeping.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <set>
#include <stop_token>

#include "core/clock.h"

namespace pellucine::core {

class WaitClock : public Clock {
 public:
  // Waits until d has passed on this clock or st is stop-requested; true when
  // the full duration passed. A duration of zero or less returns at once.
  virtual bool Sleep(std::chrono::nanoseconds d, std::stop_token st) const = 0;
};

class SystemWaitClock final : public WaitClock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
  bool Sleep(std::chrono::nanoseconds d, std::stop_token st) const override {
    if (st.stop_requested()) return d <= std::chrono::nanoseconds::zero();
    if (d <= std::chrono::nanoseconds::zero()) return true;
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // Steady time: a wall-clock jump neither shortens nor stretches a sleep.
    return !cv.wait_for(lock, st, d, [] { return false; }) && !st.stop_requested();
  }
  static const SystemWaitClock& Instance() {
    static const SystemWaitClock clock;
    return clock;
  }
};

// A clock that moves only when told to; sleepers wake when Advance passes
// their deadline. WaitForSleepers lets a test advance only once the code under
// test is asleep.
class ManualClock final : public WaitClock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 30)) : now_(start) {}

  TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }

  bool Sleep(std::chrono::nanoseconds d, std::stop_token st) const override {
    std::unique_lock lock(mu_);
    if (d <= std::chrono::nanoseconds::zero()) return true;
    TimePoint until = now_ + std::chrono::duration_cast<TimePoint::duration>(d);
    auto entry = deadlines_.insert(until);
    ++sleepers_;
    ++sleep_calls_;
    cv_.notify_all();
    bool passed = cv_.wait(lock, st, [&] { return now_ >= until; });
    deadlines_.erase(entry);
    --sleepers_;
    cv_.notify_all();
    return passed;
  }

  void Advance(std::chrono::nanoseconds d) {
    {
      std::lock_guard lock(mu_);
      now_ += std::chrono::duration_cast<TimePoint::duration>(d);
    }
    cv_.notify_all();
  }

  // Blocks until at least n callers are inside Sleep.
  void WaitForSleepers(int n) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return sleepers_ >= n; });
  }

  // Blocks until Sleep has been entered at least n times in all, so a test can
  // wait for the next sleep after an Advance woke the previous one.
  void WaitForSleepCalls(int n) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return sleep_calls_ >= n; });
  }

  int SleepCalls() const {
    std::lock_guard lock(mu_);
    return sleep_calls_;
  }

  // Sleepers whose deadline has not yet come: they stay asleep until the clock
  // moves or they are stopped.
  int Blocked() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::distance(deadlines_.upper_bound(now_), deadlines_.end()));
  }

  // Moves the clock to the earliest deadline of a blocked sleeper; false when
  // nobody is blocked.
  bool AdvanceToNextDeadline() {
    {
      std::lock_guard lock(mu_);
      auto it = deadlines_.upper_bound(now_);
      if (it == deadlines_.end()) return false;
      now_ = *it;
    }
    cv_.notify_all();
    return true;
  }

  int Sleepers() const {
    std::lock_guard lock(mu_);
    return sleepers_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable int sleepers_ = 0;
  mutable int sleep_calls_ = 0;
  mutable std::multiset<TimePoint> deadlines_;
  TimePoint now_;
};

}  // namespace pellucine::core
