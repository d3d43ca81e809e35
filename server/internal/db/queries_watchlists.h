// Watchlists: a person's own lists of titles to watch, which are media lists
// of source kind "watchlist" whose entries carry the time they were saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_watchlists.h"

namespace pellucine::db {

class WatchlistQueries : public Domain {
 public:
  using Domain::Domain;

  // Watchlists.
  // A watchlist of the owner made at the time (its fetched, created and
  // updated times); the other columns take their defaults.
  core::Result<MediaList> CreateWatchlist(const core::Context& ctx, std::optional<int64_t> owner,
                                          std::string_view name, int64_t entry_limit, int64_t remove_watched,
                                          std::optional<std::string> at);
  // Sets the name and the switch, and the updated and fetched times.
  core::Result<MediaList> UpdateWatchlist(const core::Context& ctx, std::string_view name, int64_t remove_watched,
                                          std::string_view at, int64_t id);
  // The owner's watchlists, oldest first; none for a NULL owner.
  core::Result<std::vector<MediaList>> ListWatchlists(const core::Context& ctx, std::optional<int64_t> owner);
  // Sets the list's updated and fetched times.
  core::Status TouchMediaList(const core::Context& ctx, std::string_view at, int64_t id);

  // Saved titles.
  core::Result<WatchlistRoomRow> WatchlistRoom(const core::Context& ctx, int64_t list_id);
  // The title's saved entry on the list; kErrNoRows when it is not saved there.
  core::Result<MediaListEntry> GetWatchlistEntry(const core::Context& ctx, int64_t list_id,
                                                 std::string_view media_type, std::optional<int64_t> tmdb_id);
  core::Status InsertWatchlistEntry(const core::Context& ctx, const InsertWatchlistEntryParams& p);
  // Deletes the title's saved entry (never an entry without a saved time); 1 or 0.
  core::Result<int64_t> DeleteWatchlistEntry(const core::Context& ctx, int64_t list_id, std::string_view media_type,
                                             std::optional<int64_t> tmdb_id);
  // Deletes the one entry at that rank, saved or not.
  core::Status DeleteMediaListEntry(const core::Context& ctx, int64_t list_id, int64_t rank);
  // Every saved entry on every watchlist of the owner, by list id then rank;
  // none for a NULL owner.
  core::Result<std::vector<ListWatchlistEntriesRow>> ListWatchlistEntries(const core::Context& ctx,
                                                                          std::optional<int64_t> owner);
  // The owner's watchlists on which the title is saved, by ascending id.
  core::Result<std::vector<int64_t>> ListWatchlistsHolding(const core::Context& ctx, std::string_view media_type,
                                                           std::optional<int64_t> tmdb_id,
                                                           std::optional<int64_t> owner);

  // Finished titles.
  core::Result<std::vector<int64_t>> ListMovieTMDBIDs(const core::Context& ctx, const std::vector<int64_t>& movie_ids);
  core::Result<std::vector<int64_t>> ListEpisodeShowTMDBIDs(const core::Context& ctx,
                                                            const std::vector<int64_t>& episode_ids);
  // The saved entries of those titles on the owner's remove-watched watchlists.
  core::Result<std::vector<ListLeavingWatchlistEntriesRow>> ListLeavingWatchlistEntries(
      const core::Context& ctx, std::string_view media_type, std::optional<int64_t> owner,
      const std::vector<int64_t>& tmdb_ids);
  // One row per film among the ids that the person has completed.
  core::Result<std::vector<ListFinishedMoviesRow>> ListFinishedMovies(const core::Context& ctx, int64_t user_id,
                                                                      const std::vector<int64_t>& movie_ids);
  // One row per library show of those TMDB ids whose every episode with a
  // present file the person has completed.
  core::Result<std::vector<ListFinishedShowsRow>> ListFinishedShows(const core::Context& ctx, int64_t user_id,
                                                                    const std::vector<int64_t>& tmdb_ids);

  // Title facts for saving; kErrNoRows when the source has none.
  core::Result<SavedMovieDetailsRow> SavedMovieDetails(const core::Context& ctx, int64_t tmdb_id);
  core::Result<SavedShowDetailsRow> SavedShowDetails(const core::Context& ctx, int64_t tmdb_id);
  core::Result<ListedTitleDetailsRow> ListedTitleDetails(const core::Context& ctx, std::string_view media_type,
                                                         std::optional<int64_t> tmdb_id);
};

}  // namespace pellucine::db
