// Single-flight loading: for one key at most one load runs at a time, and
// every caller asking meanwhile shares its outcome. A flight runs on a thread
// the Group owns; it outlives callers that give up (bounded by Timeout) and is
// joined by the Group, never detached.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/context.h"
#include "core/error.h"
#include "core/task_group.h"
#include "core/text.h"
#include "memo/map.h"

namespace pellucine::memo {

class Group {
 public:
  // Zero or negative: flights run without a time limit.
  core::Duration Timeout{};

  Group();
  explicit Group(core::Duration timeout) : Group() { Timeout = timeout; }
  // Cancels the flights still running and joins their threads.
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  // Flights currently registered (for tests and diagnostics).
  size_t InFlight() const;

 private:
  struct FlightBase {
    virtual ~FlightBase() = default;
  };
  template <class T>
  struct Flight : FlightBase {
    std::mutex mu;
    std::condition_variable_any cv;
    bool done = false;
    std::optional<core::Result<T>> outcome;
  };
  template <class T, class F>
  friend core::Result<T> Do(const core::Context& ctx, Group& group, const std::string& key, F loader);

  // The context a new flight runs under: no caller's cancellation, the
  // group's lifetime and its Timeout.
  std::pair<core::Context, core::CancelFunc> FlightContext() const;

  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<FlightBase>> flights_;
  core::Context life_;
  core::CancelFunc end_life_;
  // The flights' threads; declared last, so they are joined before the rest goes.
  core::TaskGroup threads_;
};

// Runs loader once per key at a time; the caller waits for the outcome or for
// its own context, whichever comes first (then it gets the context's error and
// the flight goes on without it). loader: core::Result<T>(const core::Context&);
// it may outlive the caller, so it must own (capture by value) what it uses.
template <class T, class F>
core::Result<T> Do(const core::Context& ctx, Group& group, const std::string& key, F loader) {
  std::shared_ptr<Group::Flight<T>> flight;
  {
    std::lock_guard lock(group.mu_);
    if (auto it = group.flights_.find(key); it != group.flights_.end()) {
      flight = std::dynamic_pointer_cast<Group::Flight<T>>(it->second);
    }
    if (!flight) {
      auto fresh = std::make_shared<Group::Flight<T>>();
      // A key reused with another result type gets a flight of its own.
      bool registered = group.flights_.try_emplace(key, fresh).second;
      flight = fresh;
      auto [fctx, release] = group.FlightContext();
      group.threads_.Start("flight", [&group, key, fresh, registered, fctx = std::move(fctx),
                                 release = std::move(release), loader = std::move(loader)](const core::Context&) {
        core::Result<T> r = std::invoke(loader, fctx);
        release();
        if (registered) {
          std::lock_guard lock(group.mu_);
          auto it = group.flights_.find(key);
          if (it != group.flights_.end() && it->second == fresh) group.flights_.erase(it);
        }
        {
          std::lock_guard lock(fresh->mu);
          fresh->outcome = std::move(r);
          fresh->done = true;
        }
        fresh->cv.notify_all();
      });
    }
  }
  auto st = ctx.StopToken();
  std::unique_lock lock(flight->mu);
  flight->cv.wait(lock, st, [&] { return flight->done; });
  if (flight->done) return *flight->outcome;
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return std::unexpected(core::Error(core::kCanceled));
}

// A cached single-flight load: a live cached value is returned at once;
// otherwise one flight per (map, key) loads it and stores a success in the
// map, even when every waiting caller has given up. Failures are not stored.
// loader: core::Result<V>(const core::Context&).
template <class K, class V, class F>
core::Result<V> Load(const core::Context& ctx, Map<K, V>& map, Group& group, const std::type_identity_t<K>& key,
                     F loader) {
  if (auto v = map.Get(key)) return *std::move(v);
  std::string flight_key = fmt::format("{}/{}", static_cast<const void*>(&map), key);
  Map<K, V>* m = &map;
  return Do<V>(ctx, group, flight_key,
               [m, key, loader = std::move(loader)](const core::Context& fctx) -> core::Result<V> {
                 if (auto v = m->Get(key)) return *std::move(v);
                 auto r = loader(fctx);
                 if (r) m->Set(key, *r);
                 return r;
               });
}

}  // namespace pellucine::memo
