// Match work lists, title lookups, rematch support and file-named episodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_match.h"

namespace pellucine::db {

// Groups the match-stage queries, reusing Domain's constructors; each method runs a single SQL
// statement through db().
class MatchQueries : public Domain {
 public:
  using Domain::Domain;

  // Files still 'pending' and eligible for matching, ordered by path.
  core::Result<std::vector<MediaFile>> ListPendingMatches(const core::Context& ctx, int64_t library_id);
  // Eligible files in any of the pending, unmatched or failed states, for a full rematch.
  core::Result<std::vector<MediaFile>> ListFilesToRematch(const core::Context& ctx, int64_t library_id);
  // Rows include ignored and locked files plus a flag for links to file-named episodes.
  core::Result<std::vector<ListFilesNeedingMatchRow>> ListFilesNeedingMatch(const core::Context& ctx,
                                                                            int64_t library_id);
  // Per-library, per-status counts; a missing pair means zero.
  core::Result<std::vector<CountMediaFilesByMatchRow>> CountMediaFilesByMatch(const core::Context& ctx);
  core::Result<Show> GetShowByTMDB(const core::Context& ctx, int64_t library_id, int64_t tmdb_id);
  // from and to bound the folder's paths; returns a show already linked to a file inside it.
  core::Result<Show> GetShowForFolder(const core::Context& ctx, std::string_view from, std::string_view to,
                                      int64_t library_id);
  core::Result<Season> GetSeasonByNumber(const core::Context& ctx, int64_t show_id, int64_t number);
  core::Result<Episode> GetEpisodeByNumber(const core::Context& ctx, int64_t season_id, int64_t number);
  core::Result<std::vector<Episode>> ListShowEpisodesByAirDate(const core::Context& ctx, int64_t show_id,
                                                               const std::optional<std::string>& air_date);
  core::Result<std::vector<ListShowFileEpisodesRow>> ListShowFileEpisodes(const core::Context& ctx,
                                                                          int64_t show_id);
  core::Result<std::vector<ListShowWatchedEpisodesRow>> ListShowWatchedEpisodes(const core::Context& ctx,
                                                                                int64_t show_id);
  core::Result<std::vector<ListShowGuardedEpisodesRow>> ListShowGuardedEpisodes(const core::Context& ctx,
                                                                                int64_t show_id);
  core::Result<int64_t> CountMovieWatchStates(const core::Context& ctx, int64_t item_id);
  // Both inserts leave an existing row with that number untouched and return no id.
  core::Status InsertFileNamedSeason(const core::Context& ctx, int64_t show_id, int64_t number,
                                     std::string_view name);
  core::Status InsertFileNamedEpisode(const core::Context& ctx, int64_t season_id, int64_t show_id,
                                      int64_t number, std::string_view title);
  // Ids of the file-named episodes linked to the file, by season then episode.
  core::Result<std::vector<int64_t>> ListFileNamedEpisodesForFile(const core::Context& ctx,
                                                                  int64_t media_file_id);
  core::Result<std::vector<ListFilelessFileNamedEpisodesRow>> ListFilelessFileNamedEpisodes(
      const core::Context& ctx, const std::vector<int64_t>& ids);
  // Deletes only rows still file-named and, for episodes, without a file link or, for seasons,
  // without episodes.
  core::Status DeleteFilelessFileNamedEpisodes(const core::Context& ctx, const std::vector<int64_t>& ids);
  core::Status DeleteEmptyFileNamedSeasons(const core::Context& ctx, const std::vector<int64_t>& ids);
  // Library-wide versions returning the number of rows deleted; episodes are swept before seasons.
  core::Result<int64_t> SweepFileNamedEpisodes(const core::Context& ctx, int64_t library_id);
  core::Result<int64_t> SweepFileNamedSeasons(const core::Context& ctx, int64_t library_id);
};

}  // namespace pellucine::db
