// The first arrival of each TMDB episode, written by the matcher inside the
// transaction that links a file to its episodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/domain.h"

namespace pellucine::db {

class ArrivalQueries : public Domain {
 public:
  using Domain::Domain;

  // The file's added_at; kErrNoRows for an unknown file.
  core::Result<std::string> GetMediaFileAddedAt(const core::Context& ctx, int64_t id);
  // One arrival per TMDB episode (show TMDB id, season number, episode
  // number), made only for an episode that is not file-named; a later call
  // for the same TMDB episode inserts nothing.
  core::Status RecordEpisodeArrival(const core::Context& ctx, std::string_view arrived_at, int64_t quiet,
                                    int64_t episode_id);
  // Points an arrival of the same TMDB episode that lost its episode row at
  // this (not file-named) episode.
  core::Status AdoptEpisodeArrival(const core::Context& ctx, int64_t episode_id);
};

}  // namespace pellucine::db
