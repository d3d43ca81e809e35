// What the tmdb tests share: a client wired to the fake TMDB with a manual
// clock, a way to run a call while that clock jumps over every wait, and the
// record of every error text the tests saw (none may hold the key).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/wait_clock.h"
#include "support/fake_tmdb.h"
#include "tmdb/client.h"

namespace pellucine::tmdb::testing {

inline constexpr const char* kKey = "k3y-SECRET-4f1e9a";
inline constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.SECRET-token.sig";

// Every error text a test met.
inline std::vector<std::string>& SeenErrors() {
  static std::vector<std::string> errors;
  return errors;
}
inline std::mutex& SeenErrorsMu() {
  static std::mutex mu;
  return mu;
}

// Records the error of r, if any, and passes r on.
template <class R>
const R& Seen(const R& r) {
  if (!r) {
    std::lock_guard lock(SeenErrorsMu());
    SeenErrors().push_back(r.error().message());
  }
  return r;
}

// The outcome of r without its value.
template <class R>
core::Status Status(const R& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

struct Env {
  explicit Env(std::string key = kKey, std::chrono::milliseconds timeout = std::chrono::seconds(20),
               std::string base = "")
      : limiter(std::make_shared<Limiter>(20, 10, &clock)),
        http(std::make_shared<const httpx::Client>(httpx::ClientOptions{.Timeout = timeout})),
        client(NewWith(key, base.empty() ? fake.BaseURL() : base, limiter, std::chrono::seconds(1), http, &clock)) {}

  // Runs f on its own thread; whenever it sleeps on the clock, the clock
  // jumps to the end of that sleep. Returns f's result.
  template <class F>
  auto Drive(F&& f) {
    auto fut = std::async(std::launch::async, std::forward<F>(f));
    while (fut.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) clock.AdvanceToNextDeadline();
    return fut.get();
  }

  std::chrono::nanoseconds Elapsed() const { return clock.Now() - start; }

  testsupport::FakeTMDB fake;
  core::ManualClock clock;
  const core::TimePoint start = clock.Now();
  std::shared_ptr<Limiter> limiter;
  std::shared_ptr<const httpx::Client> http;
  std::shared_ptr<Client> client;
};

}  // namespace pellucine::tmdb::testing
