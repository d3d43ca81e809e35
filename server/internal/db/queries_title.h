// Title upserts, a file's match state and episode links, folder overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_title.h"

namespace pellucine::db {

class TitleQueries : public Domain {
 public:
  using Domain::Domain;

  core::Result<Movie> UpsertMovie(const core::Context& ctx, const UpsertMovieParams& p);
  core::Result<Show> UpsertShow(const core::Context& ctx, const UpsertShowParams& p);
  core::Result<Season> UpsertSeason(const core::Context& ctx, int64_t show_id, int64_t number,
                                    std::string_view name, std::string_view overview,
                                    const std::optional<std::string>& air_date,
                                    const std::optional<std::string>& poster_path, int64_t episode_count);
  core::Result<Episode> UpsertEpisode(const core::Context& ctx, const UpsertEpisodeParams& p);
  core::Status SetMediaFileMatch(const core::Context& ctx, std::string_view match_status,
                                 std::optional<int64_t> movie_id,
                                 const std::optional<std::string>& match_candidates,
                                 const std::optional<std::string>& match_error,
                                 const std::optional<std::string>& matched_at, int64_t match_locked,
                                 int64_t id);
  core::Status NotePendingMatch(const core::Context& ctx, const std::optional<std::string>& match_error,
                                int64_t id);
  core::Status SetMediaFileIgnored(const core::Context& ctx, int64_t match_ignored, int64_t id);
  core::Status DeleteEpisodeFilesForFile(const core::Context& ctx, int64_t media_file_id);
  core::Status InsertEpisodeFile(const core::Context& ctx, int64_t episode_id, int64_t media_file_id);
  core::Result<std::vector<int64_t>> ListEpisodeIDsForFile(const core::Context& ctx, int64_t media_file_id);
  core::Status UpsertMatchOverride(const core::Context& ctx, int64_t library_id, std::string_view folder,
                                   int64_t tmdb_id);
  core::Result<int64_t> GetMatchOverride(const core::Context& ctx, int64_t library_id,
                                         std::string_view folder);
  core::Result<std::vector<MatchOverride>> ListMatchOverrides(const core::Context& ctx, int64_t library_id);
  core::Status DeleteMovie(const core::Context& ctx, int64_t id);
  core::Status DeleteShow(const core::Context& ctx, int64_t id);
  // Reads by id: the no-rows error when there is none.
  core::Result<Movie> GetMovie(const core::Context& ctx, int64_t id);
  core::Result<Episode> GetEpisode(const core::Context& ctx, int64_t id);
  // Every episode of the season, by episode number.
  core::Result<std::vector<Episode>> ListSeasonEpisodes(const core::Context& ctx, int64_t season_id);
  // Every season of the show, file-named ones included, by number.
  core::Result<std::vector<ListSeasonsRow>> ListSeasons(const core::Context& ctx, int64_t show_id);

  // A poster chosen by an admin (a non-empty source: "tmdb", "url" or
  // "upload") or, with the empty source, back to TMDB's own; the row after
  // the change.
  core::Result<Movie> SetMoviePoster(const core::Context& ctx, std::string_view poster_source,
                                     const std::optional<std::string>& poster_path, int64_t id);
  core::Result<Show> SetShowPoster(const core::Context& ctx, std::string_view poster_source,
                                   const std::optional<std::string>& poster_path, int64_t id);
  core::Result<Season> SetSeasonPoster(const core::Context& ctx, std::string_view poster_source,
                                       const std::optional<std::string>& poster_path, int64_t id);
  // The poster paths of every film, series and season showing a picture of
  // the server's own ("upload" or "url"), each path once.
  core::Result<std::vector<std::optional<std::string>>> ListCustomPosters(const core::Context& ctx);
};

}  // namespace pellucine::db
