// Followed shows and the feeds of their newly arrived episodes. A show is
// followed by its TMDB id, so a follow covers the show in every library and
// outlives its rows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_follows.h"

namespace pellucine::db {

// Inherits Domain's constructors, so it can be built over anything Domain accepts; the index test
// builds one over a plan recorder.
class FollowQueries : public Domain {
 public:
  using Domain::Domain;

  // Returns rows inserted: 1 for a new follow, 0 when the person already follows that TMDB id, and
  // then the stored title is kept. since_arrival is an arrival id, and only arrivals above it can
  // reach this follow's feeds.
  core::Result<int64_t> InsertShowFollow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id,
                                         std::string_view title, int64_t since_arrival, std::string_view created_at);
  // Returns rows removed, so deleting the same follow twice gives 1, then 0.
  core::Result<int64_t> DeleteShowFollow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id);
  core::Result<bool> IsFollowingShow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id);
  core::Result<int64_t> CountShowFollows(const core::Context& ctx, int64_t user_id);
  core::Result<std::vector<int64_t>> ListFollowedTMDBIDs(const core::Context& ctx, int64_t user_id);
  core::Result<std::vector<ListShowFollowsRow>> ListShowFollows(const core::Context& ctx, int64_t user_id);
  // Highest arrival id, or 0 when there are none. Passing it as since_arrival lets a new follow
  // see only later arrivals.
  core::Result<int64_t> LatestArrivalID(const core::Context& ctx);
  // after is exclusive and up_to inclusive, both arrival ids. since is an arrival timestamp, and
  // an arrival exactly at it still counts. The page comes in ascending arrival id.
  core::Result<std::vector<ListFollowedArrivalsRow>> ListFollowedArrivals(const core::Context& ctx, int64_t after,
                                                                          int64_t up_to, int64_t user_id,
                                                                          std::string_view since, int64_t limit);
  // Same person and since filters as ListFollowedArrivals, without the id window. Returns the
  // newest arrival first, cut to limit from that end.
  core::Result<std::vector<ListNewestFollowedArrivalsRow>> ListNewestFollowedArrivals(const core::Context& ctx,
                                                                                      int64_t user_id,
                                                                                      std::string_view since,
                                                                                      int64_t limit);
};

}  // namespace pellucine::db
