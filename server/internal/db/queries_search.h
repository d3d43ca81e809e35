// Title search: candidate films, series and episodes by their names, through
// the trigram index (full-text form) or LIKE patterns over the same tables
// (pattern form), only titles that can be played; and the reads that load
// and mark the chosen results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_search.h"

namespace pellucine::db {

class SearchQueries : public Domain {
 public:
  using Domain::Domain;

  // Full-text form: legacy is the containment pattern, match the FTS5 expression.
  core::Result<std::vector<SearchMovieTitlesRow>> SearchMovieTitles(const core::Context& ctx, std::string_view legacy,
                                                                    std::string_view match);
  core::Result<std::vector<SearchShowTitlesRow>> SearchShowTitles(const core::Context& ctx, std::string_view legacy,
                                                                  std::string_view match);
  core::Result<std::vector<SearchEpisodeTitlesRow>> SearchEpisodeTitles(const core::Context& ctx,
                                                                        std::string_view legacy,
                                                                        std::string_view match);
  // Pattern form: all three word patterns match the words, or title matches
  // the title (or original title).
  struct ScanParams {
    std::string Legacy;
    std::string Word1, Word2, Word3;
    std::optional<std::string> Title;
  };
  core::Result<std::vector<ScanMovieTitlesRow>> ScanMovieTitles(const core::Context& ctx, const ScanParams& p);
  core::Result<std::vector<ScanShowTitlesRow>> ScanShowTitles(const core::Context& ctx, const ScanParams& p);
  core::Result<std::vector<ScanEpisodeTitlesRow>> ScanEpisodeTitles(const core::Context& ctx, const ScanParams& p);

  // Loading and marking the chosen results; an empty id list gives no rows.
  core::Result<std::vector<Movie>> ListMoviesByIDs(const core::Context& ctx, const std::vector<int64_t>& ids);
  core::Result<std::vector<Show>> ListShowsByIDs(const core::Context& ctx, const std::vector<int64_t>& ids);
  core::Result<std::vector<ListSearchEpisodesByIDsRow>> ListSearchEpisodesByIDs(const core::Context& ctx,
                                                                                const std::vector<int64_t>& ids);
  core::Result<std::vector<ListShowWatchedCountsByIDsRow>> ListShowWatchedCountsByIDs(
      const core::Context& ctx, int64_t user_id, const std::vector<int64_t>& show_ids);
  core::Result<std::vector<ListWatchStatesForItemsRow>> ListWatchStatesForItems(const core::Context& ctx,
                                                                                int64_t user_id,
                                                                                std::string_view item_type,
                                                                                const std::vector<int64_t>& ids);
};

}  // namespace pellucine::db
