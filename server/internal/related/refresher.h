// The background job that keeps the TMDB data behind related titles and
// people current without making a page wait: titles a page view found due,
// titles matched before related data or cast person ids were kept, and
// TMDB's collections.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/wait_clock.h"
#include "core/wake.h"
#include "db/domain.h"
#include "db/queries_cast.h"
#include "db/queries_related.h"
#include "tmdb/client.h"

namespace pellucine::related {

using RefresherQueries = db::Domains<db::CastQueries, db::RelatedQueries>;

// A queued title: kind "movie" or "show" and its row id.
struct want {
  std::string kind;
  int64_t id = 0;
  auto operator<=>(const want&) const = default;
};

class Refresher {
 public:
  // Use New.
  Refresher(RefresherQueries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log, const core::WaitClock& clock);
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  // Queues a title for a refresh, unless it is queued already or 256 titles
  // wait; either way the loop is woken. Never blocks on a pass.
  void Want(std::string_view kind, int64_t id);
  // Removes and returns the first n queued titles, in order.
  std::vector<want> take(size_t n);

  // The loop: a pass Delay after start, then Delay later while work is left
  // or Every later when none is; a wake brings the next pass to within Soon.
  // Returns when ctx ends; a pass under way is cancelled with it.
  void Run(const core::Context& ctx);
  // One pass of at most Batch titles and collections; whether work is left.
  core::Result<bool> RunOnce(const core::Context& ctx);

  core::Status refreshWanted(const core::Context& ctx, std::string_view kind, int64_t id);
  core::Status refreshMovie(const core::Context& ctx, int64_t movie_id, int64_t tmdb_id);
  core::Status refreshShow(const core::Context& ctx, int64_t show_id, int64_t tmdb_id);
  core::Status refreshCollection(const core::Context& ctx, std::optional<int64_t> collection_id);

  std::chrono::nanoseconds Delay = std::chrono::minutes(2);
  std::chrono::nanoseconds Soon = std::chrono::seconds(10);
  std::chrono::nanoseconds Every = std::chrono::hours(1);
  int64_t Batch = 200;
  // The wall clock of the stored times and due checks.
  std::function<core::TimePoint()> Now;

  // The most titles waiting in the queue.
  static constexpr size_t kMaxWanted = 256;

 private:
  bool Queued();

  RefresherQueries q_;
  std::shared_ptr<tmdb::Client> tmdb_;
  core::Logger log_;
  const core::WaitClock& clock_;

  std::mutex mu_;  // guards wanted_ and order_
  std::set<want> wanted_;
  std::vector<want> order_;
  core::Wake wake_;
};

// The refresher with the default timings; clock (the system clock when
// absent) drives both its waits and Now.
std::unique_ptr<Refresher> New(RefresherQueries q, std::shared_ptr<tmdb::Client> tmdb, core::Logger log,
                               const core::WaitClock* clock = nullptr);

// Want on r; nothing for an absent refresher.
void Want(Refresher* r, std::string_view kind, int64_t id);

}  // namespace pellucine::related
