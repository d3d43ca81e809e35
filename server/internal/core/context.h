// Cancellation and deadlines passed explicitly, as a request or a background
// task carries them: a tree of contexts where cancelling a parent cancels its
// children. Copies share state; a default-constructed Context never ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/error.h"

namespace pellucine::core {

class Context;

// Cancels its context with an optional cause; safe to call more than once and
// from any thread. The first cancellation wins.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;
  void operator()(Error cause) const;

 private:
  friend class Context;
  struct State;
  explicit CancelFunc(std::shared_ptr<void> state) : state_(std::move(state)) {}
  std::shared_ptr<void> state_;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root: never cancelled, no deadline.
  Context();
  static Context Background() { return Context(); }

  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);
  // A child that keeps the parent's values but outlives its cancellation.
  static Context WithoutCancel(const Context& parent);

  // True once cancelled or past the deadline.
  bool Done() const;
  // Why it ended: kCanceled, kDeadlineExceeded, or nullopt while live.
  std::optional<Error> Err() const;
  // The cause given to the cancel function (or Err() when none was given).
  std::optional<Error> Cause() const;
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done or until timeout passes; returns Done().
  bool WaitFor(Clock::duration timeout) const;
  // Blocks until done.
  void Wait() const;

  // A stop_token that is requested when this context ends (deadline included),
  // for std::jthread loops and std::condition_variable_any waits.
  std::stop_token StopToken() const;

  // Runs fn once when the context ends (at once, on this thread, if it already
  // has). Destroying the returned handle unregisters it; if fn is running on
  // another thread at that moment, the destructor waits for it to return, so
  // fn may safely use what the registering scope owns.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    ~Registration() = default;

   private:
    friend class Context;
    std::shared_ptr<void> state_;  // keeps the stop source alive
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace pellucine::core
