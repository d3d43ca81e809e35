// For tests of the list service and the list endpoints: a list source whose
// answer the test decides, counting its fetches, and a gate a fetch can wait
// at until the test opens it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/context.h"
#include "lists/lists.h"

namespace pellucine::lists::testing {

class FakeSource final : public Source {
 public:
  std::function<core::Result<lists::Result>(const core::Context&)> answer;
  std::function<core::Status()> validate = [] { return core::Status{}; };
  std::string name = "Fake";

  core::Result<lists::Result> Fetch(const core::Context& ctx, const Request&) override {
    {
      std::lock_guard lock(mu);
      ++calls;
      ++active;
    }
    cv.notify_all();
    auto r = answer(ctx);
    {
      std::lock_guard lock(mu);
      --active;
    }
    cv.notify_all();
    return r;
  }
  std::string Kind() const override { return "tmdb"; }
  std::string Name(const lists::Params&) const override { return name; }
  core::Status Validate(const Request&) override { return validate(); }

  // Whether n fetches ran at once within the limit.
  bool WaitForActive(int n, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return active >= n; });
  }
  int Calls() {
    std::lock_guard lock(mu);
    return calls;
  }

  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  int active = 0;
};

// Waits in the source until the test opens the gate or the caller's context ends.
struct Gate {
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  bool Wait(const core::Context& ctx) {
    std::unique_lock lock(mu);
    return cv.wait(lock, ctx.StopToken(), [&] { return open; });
  }
  std::mutex mu;
  std::condition_variable_any cv;
  bool open = false;
};

}  // namespace pellucine::lists::testing
