// Moving folders between libraries and removing a folder: counts, title
// folds, whole-library moves, re-reading and removing files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_library_move.h"

namespace pellucine::db {

// Query set for moving titles and folders between libraries and for removing a folder's files. It
// inherits Domain's constructors. In the pairwise methods "target" receives and "moving" gives up
// rows. Read methods return counts, pairs or id lists. Write methods return Status, or the
// affected row count for the bulk file statements.
class LibraryMoveQueries : public Domain {
 public:
  using Domain::Domain;

  core::Result<int64_t> CountLibraryFiles(const core::Context& ctx, int64_t library_id);
  // Takes the target library first. The count is the same when the two libraries swap places.
  core::Result<int64_t> CountPeopleWithBothMovieMarks(const core::Context& ctx, int64_t target, int64_t moving);
  core::Result<int64_t> CountPeopleWithBothEpisodeMarks(const core::Context& ctx, int64_t target, int64_t moving);
  core::Result<std::vector<ListMoviePairsRow>> ListMoviePairs(const core::Context& ctx, int64_t target,
                                                              int64_t moving);
  core::Result<std::vector<ListShowPairsRow>> ListShowPairs(const core::Context& ctx, int64_t target,
                                                            int64_t moving);
  core::Result<std::vector<ListSeasonNumbersRow>> ListSeasonNumbers(const core::Context& ctx, int64_t show_id);
  core::Result<std::vector<ListEpisodeNumbersRow>> ListEpisodeNumbers(const core::Context& ctx,
                                                                      int64_t season_id);
  core::Result<int64_t> GetHistoryItemID(const core::Context& ctx, std::string_view item_type, int64_t item_id);
  // The bounds form a half-open range, lower ≤ path < upper, so upper must sort just after every
  // path below the folder.
  core::Result<std::vector<int64_t>> ListFolderFileIDs(const core::Context& ctx, int64_t library_id,
                                                       std::string_view lower, std::string_view upper);
  core::Result<std::vector<int64_t>> ListMoviesWithoutFiles(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<int64_t>> ListShowsWithoutFiles(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<int64_t>> ListMovieWatchUsers(const core::Context& ctx, int64_t movie_id);
  core::Result<std::vector<int64_t>> ListShowWatchUsers(const core::Context& ctx, int64_t show_id);
  // The moving movie comes before the twin here, the reverse of FoldEpisodeFiles and the other
  // fold calls.
  core::Status FoldMovieFiles(const core::Context& ctx, std::optional<int64_t> moving, std::optional<int64_t> twin);
  core::Status MoveSeasonToShow(const core::Context& ctx, int64_t show_id, int64_t season_id);
  core::Status MoveSeasonEpisodesToShow(const core::Context& ctx, int64_t show_id, int64_t season_id);
  core::Status MoveEpisodeToSeason(const core::Context& ctx, int64_t season_id, int64_t show_id, int64_t episode_id);
  // The twin comes first and the moving episode second. Existing links of the twin are not
  // duplicated.
  core::Status FoldEpisodeFiles(const core::Context& ctx, int64_t twin, int64_t moving);
  core::Status FoldEpisodeArrivals(const core::Context& ctx, std::optional<int64_t> twin,
                                   std::optional<int64_t> moving);
  core::Status FoldShowHistory(const core::Context& ctx, std::optional<int64_t> twin, std::optional<int64_t> moving);
  core::Status MoveHistoryItem(const core::Context& ctx, int64_t item_id, int64_t id);
  // Must run before DeleteHistoryItem on the moving entry, which fails while plays remain.
  core::Status FoldHistoryPlays(const core::Context& ctx, int64_t twin_entry, int64_t moving_entry);
  core::Status DeleteHistoryItem(const core::Context& ctx, int64_t id);
  // Each recorded pair feeds the next four calls, and ClearMoveFolds drops every pair once they
  // have run.
  core::Status AddMoveFold(const core::Context& ctx, std::string_view item_type, int64_t from_id, int64_t to_id);
  core::Status FoldProblems(const core::Context& ctx);
  core::Status FoldOfflineDownloads(const core::Context& ctx);
  core::Status FoldPlexHistory(const core::Context& ctx);
  core::Status FoldPlexRunScope(const core::Context& ctx);
  core::Status ClearMoveFolds(const core::Context& ctx);
  core::Status MoveLibraryMovies(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status MoveLibraryShows(const core::Context& ctx, int64_t target, int64_t moving);
  // Returns how many files changed library, unlike the other whole-library moves.
  core::Result<int64_t> MoveLibraryFiles(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status MoveLibraryHistory(const core::Context& ctx, std::optional<int64_t> target,
                                  std::optional<int64_t> moving);
  core::Status MoveLibraryPlays(const core::Context& ctx, std::optional<int64_t> target,
                                std::optional<int64_t> moving);
  core::Status MoveLibraryPlexScope(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status MoveLibraryPlexLinks(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status MoveLibraryLists(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status MoveLibraryRecordings(const core::Context& ctx, int64_t target, int64_t moving);
  // Both copy calls leave the moving library's rows in place and never overwrite a row the target
  // already has.
  core::Status CopyMatchOverrides(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status CopySeasonMaps(const core::Context& ctx, int64_t target, int64_t moving);
  core::Status StaleLibraryPlexPreviews(const core::Context& ctx, int64_t library_id);
  // Must run while plays still carry the moving library id, that is, before MoveLibraryPlays.
  core::Status SyncLibraryPlayShows(const core::Context& ctx, std::optional<int64_t> library_id);
  core::Result<int64_t> DeleteEpisodeFilesForFiles(const core::Context& ctx, const std::vector<int64_t>& ids);
  // Resets the match state of the listed files while moving them into library_id.
  core::Result<int64_t> UnlinkFilesForOtherType(const core::Context& ctx, int64_t library_id,
                                                const std::vector<int64_t>& ids);
  core::Result<int64_t> DeleteFilesByID(const core::Context& ctx, const std::vector<int64_t>& ids);
};

}  // namespace pellucine::db
