// The background job that keeps movies' trailers current: never-asked films
// first, every film again after 30 days, recent and coming films after 7.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/wait_clock.h"
#include "core/wake.h"
#include "db/domain.h"
#include "db/queries_trailers.h"
#include "tmdb/client.h"

namespace pellucine::trailers {

using Queries = db::Domains<db::TrailerQueries>;

class Refresher {
 public:
  // Use New.
  Refresher(Queries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log, bool youtube,
            const core::WaitClock& clock);
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  // Whether online trailers are on.
  bool YouTube() const { return youtube_.load(); }
  // Sets the switch; turning it on from off wakes Run, which then passes
  // Delay later. Never blocks on a pass.
  void SetYouTube(bool on);
  // The two halves of SetYouTube: sets the switch and gives its old value;
  // starts the next pass early (a wake already pending is enough).
  bool SwapYouTube(bool on) { return youtube_.exchange(on); }
  void Wake();

  // The loop: a pass Delay after start, then Delay after a full batch or
  // Every after anything less (or a failure); a wake restarts the Delay.
  // Returns when ctx ends; a pass under way is cancelled with it.
  void Run(const core::Context& ctx);
  // One pass; whether it did a full batch.
  core::Result<bool> RunOnce(const core::Context& ctx);

  std::chrono::nanoseconds Delay = std::chrono::minutes(5);
  std::chrono::nanoseconds Every = std::chrono::hours(6);
  int64_t Batch = 250;

 private:
  Queries q_;
  std::shared_ptr<tmdb::Client> tmdb_;
  core::Logger log_;
  std::atomic<bool> youtube_;
  const core::WaitClock& clock_;
  core::Wake wake_;
};

// The refresher over q with the default timings; clock defaults to the system clock.
std::unique_ptr<Refresher> New(Queries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log, bool youtube,
                               const core::WaitClock* clock = nullptr);

// False for an absent refresher, else its switch.
bool YouTube(const Refresher* r);

// The date six months before t in UTC, as YYYY-MM-DD (a day past the end of
// the month runs on into the next, as calendar arithmetic usually does).
std::string SixMonthsBefore(core::TimePoint t);

}  // namespace pellucine::trailers
