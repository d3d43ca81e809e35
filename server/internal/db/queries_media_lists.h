// Lists and their entries: creating, reading, changing, counting, scheduling
// and deleting them; people's row layouts; and the reads that pair entries
// with the library's titles by TMDB id each time a list is shown (entry
// counts, ranks, cards), one statement for every list of a screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_media_lists.h"

namespace pellucine::db {

class MediaListQueries : public Domain {
 public:
  using Domain::Domain;

  // Lists.
  core::Result<MediaList> CreateMediaList(const core::Context& ctx, const CreateMediaListParams& p);
  core::Result<MediaList> GetMediaList(const core::Context& ctx, int64_t id);
  // Leaves screen, media type, fetch state and remove_watched alone.
  core::Result<MediaList> UpdateMediaList(const core::Context& ctx, const UpdateMediaListParams& p);
  core::Result<int64_t> DeleteMediaList(const core::Context& ctx, int64_t id);
  // The viewer's own lists, then the household's, each newest first.
  core::Result<std::vector<MediaList>> ListVisibleMediaLists(const core::Context& ctx,
                                                             std::optional<int64_t> viewer);
  core::Result<std::vector<MediaList>> ListHouseholdMediaLists(const core::Context& ctx);
  // Both counts leave watchlists out.
  core::Result<int64_t> CountMediaLists(const core::Context& ctx);
  core::Result<int64_t> CountOwnedMediaLists(const core::Context& ctx, std::optional<int64_t> owner);
  // At most 100 lists of those kinds whose next fetch is due by now and that
  // someone wanted since then, earliest first.
  core::Result<std::vector<MediaList>> ListDueMediaLists(const core::Context& ctx, std::optional<std::string> now,
                                                         std::optional<std::string> wanted_since,
                                                         const std::vector<std::string>& kinds);
  // A good fetch: clears the failure record.
  core::Status SetMediaListFetched(const core::Context& ctx, std::optional<std::string> fetched_at,
                                   std::optional<std::string> next_fetch_at, std::string_view source_url,
                                   int64_t id);
  // A failed fetch: the entries, fetched_at and source_url stay.
  core::Status SetMediaListFailed(const core::Context& ctx, std::optional<std::string> error,
                                  std::optional<std::string> error_at, int64_t failures,
                                  std::optional<std::string> next_fetch_at, int64_t id);
  core::Status SetMediaListsWanted(const core::Context& ctx, std::optional<std::string> wanted_at,
                                   const std::vector<int64_t>& ids);
  // Lists on exactly that screen move Home.
  core::Status MoveMediaListsToHome(const core::Context& ctx, std::string_view screen);

  // Entries.
  core::Status InsertMediaListEntry(const core::Context& ctx, const InsertMediaListEntryParams& p);
  core::Result<std::vector<MediaListEntry>> ListMediaListEntries(const core::Context& ctx, int64_t list_id);
  core::Status DeleteMediaListEntries(const core::Context& ctx, int64_t list_id);

  // People's row layouts ("rows.home", "rows.library.<id>").
  core::Result<std::string> GetUserPreference(const core::Context& ctx, int64_t user_id, std::string_view key);
  core::Result<int64_t> CountUserPreferencesByKey(const core::Context& ctx, std::string_view key);
  core::Status DeleteUserPreference(const core::Context& ctx, int64_t user_id, std::string_view key);
  core::Status DeleteUserPreferencesByKey(const core::Context& ctx, std::string_view key);

  // Entries paired with the library, for many lists or titles at once; an
  // empty id list matches nothing.
  core::Result<std::vector<CountMediaListEntriesRow>> CountMediaListEntries(const core::Context& ctx,
                                                                            const std::vector<int64_t>& list_ids);
  core::Result<std::vector<ListMediaListMovieRanksRow>> ListMediaListMovieRanks(
      const core::Context& ctx, const std::vector<int64_t>& list_ids);
  core::Result<std::vector<ListMediaListShowRanksRow>> ListMediaListShowRanks(const core::Context& ctx,
                                                                              const std::vector<int64_t>& list_ids);
  core::Result<std::vector<ListMovieCardsByIDsRow>> ListMovieCardsByIDs(const core::Context& ctx,
                                                                        const std::vector<int64_t>& ids);
  core::Result<std::vector<ListShowCardsByIDsRow>> ListShowCardsByIDs(const core::Context& ctx,
                                                                      const std::vector<int64_t>& ids);
  // Lowest library first, so the first row of a TMDB id is its first copy.
  core::Result<std::vector<ListMovieItemsByTMDBRow>> ListMovieItemsByTMDB(const core::Context& ctx,
                                                                          const std::vector<int64_t>& tmdb_ids);
  core::Result<std::vector<ListShowItemsByTMDBRow>> ListShowItemsByTMDB(const core::Context& ctx,
                                                                        const std::vector<int64_t>& tmdb_ids);
  // Films with files or without.
  core::Result<std::vector<ListMoviesByIMDbRow>> ListMoviesByIMDb(
      const core::Context& ctx, const std::vector<std::optional<std::string>>& imdb_ids);
};

}  // namespace pellucine::db
