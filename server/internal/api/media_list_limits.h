// How hard one person may drive the list endpoints' outside fetches: a token
// bucket per person for MDBList, whose daily allowance the whole server
// shares, and a cool-down per list for manual refreshes. Admins are exempt
// while admin work is allowed from their client. Nothing is stored: a restart
// clears both limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>

#include "auth/types.h"
#include "core/clock.h"
#include "core/error.h"

namespace pellucine::httpd {
struct Request;
}

namespace pellucine::api {

class listFetchLimits {
 public:
  // clock none: the system clock.
  explicit listFetchLimits(const core::Clock* clock = nullptr, int burst = 20,
                           std::chrono::seconds every = std::chrono::minutes(5),
                           std::chrono::seconds refresh_every = std::chrono::minutes(10));
  listFetchLimits(const listFetchLimits&) = delete;
  listFetchLimits& operator=(const listFetchLimits&) = delete;

  // Before a fetch from a source of that kind on the person's behalf: only
  // MDBList fetches are counted. A refusal is a 429 with Retry-After.
  core::Status fetch(const httpd::Request& r, std::string_view kind, const auth::User& user);
  // Before a manual refresh of the list; counts it when it may go ahead.
  core::Status refresh(const httpd::Request& r, int64_t list_id, const auth::User& user);
  // Uncounts the list's last refresh, one that did not happen.
  void forget(int64_t list_id);

  // At this many keys, a map drops what no longer limits anyone before it
  // takes a new key.
  static constexpr size_t kPruneAt = 10000;

 private:
  struct bucket {
    double tokens = 0;
    core::TimePoint last{};
  };
  // The bucket's tokens at now; a clock stepping back adds nothing.
  double tokensAt(const bucket& b, core::TimePoint now) const;

  std::mutex mu_;  // guards both maps; held only for map and bucket work
  const int burst_;
  const std::chrono::seconds every_;
  const std::chrono::seconds refreshEvery_;
  const core::Clock* now_;
  std::map<int64_t, bucket> users_;
  std::map<int64_t, core::TimePoint> refreshed_;
};

// 429 "<message>; try again in <wait>" with Retry-After, the wait taken up to
// whole seconds and written as a duration ("45s", "3m30s", "1h0m5s").
core::Error tooSoon(std::string_view message, std::chrono::nanoseconds wait);

}  // namespace pellucine::api
