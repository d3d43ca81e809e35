// The read side of watch state: Continue watching, the episode offered when
// a file ends, a show's next episode, shows with new episodes, and watched
// counts per show and season. Read-only; one fixed statement each.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_watch_listing.h"

namespace pellucine::db {

class WatchListingQueries : public Domain {
 public:
  using Domain::Domain;

  // The person's titles in progress on a present file, newest first.
  core::Result<std::vector<ListContinueWatchingItemsRow>> ListContinueWatchingItems(const core::Context& ctx,
                                                                                    int64_t user_id, int64_t limit);
  // The next episode with a present file after the file's episode; kErrNoRows when none.
  core::Result<NextEpisodeAfterFileRow> NextEpisodeAfterFile(const core::Context& ctx, int64_t media_file_id);
  // The show's episode for the person to play next; kErrNoRows when none.
  core::Result<NextUnwatchedEpisodeRow> NextUnwatchedEpisode(const core::Context& ctx, int64_t user_id,
                                                             int64_t show_id);
  // Per show of a 'tv' library: episodes with a present file added at or
  // after since that the person has not completed.
  core::Result<std::vector<ListShowsWithNewEpisodesRow>> ListShowsWithNewEpisodes(const core::Context& ctx,
                                                                                  std::string_view since,
                                                                                  int64_t user_id);
  core::Result<std::vector<ListShowWatchedCountsRow>> ListShowWatchedCounts(const core::Context& ctx,
                                                                            int64_t user_id);
  core::Result<std::vector<ListSeasonWatchedCountsRow>> ListSeasonWatchedCounts(const core::Context& ctx,
                                                                                int64_t user_id, int64_t show_id);
  core::Result<std::vector<WatchState>> ListWatchStatesByType(const core::Context& ctx, int64_t user_id,
                                                              std::string_view item_type);
  core::Result<std::vector<WatchState>> ListShowWatchStates(const core::Context& ctx, int64_t user_id,
                                                            int64_t show_id);
  // Those of the episodes the person completed; an empty list gives none.
  core::Result<std::vector<int64_t>> ListWatchedEpisodeIDs(const core::Context& ctx, int64_t user_id,
                                                           const std::vector<int64_t>& ids);
};

// The two statements that must walk their forced index, for plan checks.
extern const std::string_view kListContinueWatchingItemsSQL;
extern const std::string_view kListShowsWithNewEpisodesSQL;

}  // namespace pellucine::db
