// Season line-ups of show folders: where a folder's files start on TMDB when
// TMDB numbers a season differently from them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_season_map.h"

namespace pellucine::db {

class SeasonMapQueries : public Domain {
 public:
  using Domain::Domain;

  // The rule in force for an episode of a folder's season: the one with the
  // greatest from_episode not above it; the no-rows error when none is.
  core::Result<SeasonMap> GetSeasonMap(const core::Context& ctx, int64_t library_id, std::string_view folder,
                                       int64_t season, int64_t episode);
  // Every rule of one folder, by season, then first episode.
  core::Result<std::vector<SeasonMap>> ListFolderSeasonMaps(const core::Context& ctx, int64_t library_id,
                                                            std::string_view folder);
  // Every rule of a library, by folder, season, then first episode.
  core::Result<std::vector<SeasonMap>> ListSeasonMaps(const core::Context& ctx, int64_t library_id);
  // Stores a rule; one with the same key takes the new target and a new created_at.
  core::Status UpsertSeasonMap(const core::Context& ctx, int64_t library_id, std::string_view folder,
                               int64_t from_season, int64_t from_episode, int64_t tmdb_id, int64_t to_season,
                               int64_t to_episode);
  // The rows deleted: 0 when there was no such rule.
  core::Result<int64_t> DeleteSeasonMap(const core::Context& ctx, int64_t library_id, std::string_view folder,
                                        int64_t from_season, int64_t from_episode);
};

}  // namespace pellucine::db
