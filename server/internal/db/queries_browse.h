// The catalogue's read side for grids, home rows and title pages: titles
// with the aggregates of their present files, the newest files and aired
// episodes, a series' and a season's files, every copy of a title by TMDB id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_browse.h"

namespace pellucine::db {

// Declares the catalogue's browse reads as one class that adds no state of its own and takes
// Domain's constructors, so it is built from whatever Domain accepts, such as the plan recorder in
// the tests. Every method takes a core::Context and returns a core::Result holding a count, one
// row struct or a vector of rows from records_browse.h. Library-scoped calls feed grids and home
// rows, show- and season-scoped calls feed title pages, and the TMDB calls gather copies of a
// title across libraries. With no fields, no call relies on another having run first.
class BrowseQueries : public Domain {
 public:
  using Domain::Domain;

  core::Result<int64_t> CountMovieItems(const core::Context& ctx, int64_t library_id);
  core::Result<CountShowItemsRow> CountShowItems(const core::Context& ctx, int64_t library_id);
  // Returns a Value rather than a plain number; in the tests an empty library still gives 0 here,
  // not NULL.
  core::Result<Value> SumLibrarySize(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<ListMovieItemsRow>> ListMovieItems(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<ListRecentlyAddedMovieItemsRow>> ListRecentlyAddedMovieItems(const core::Context& ctx,
                                                                                        int64_t library_id,
                                                                                        int64_t limit);
  core::Result<std::vector<ListRecentlyReleasedMovieItemsRow>> ListRecentlyReleasedMovieItems(
      const core::Context& ctx, int64_t library_id, int64_t limit);
  core::Result<std::vector<ListShowItemsRow>> ListShowItems(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<ListShowItemsByIDsRow>> ListShowItemsByIDs(const core::Context& ctx, int64_t library_id,
                                                                      const std::vector<int64_t>& ids);
  core::Result<std::vector<CountEpisodesByShowsRow>> CountEpisodesByShows(const core::Context& ctx,
                                                                          const std::vector<int64_t>& ids);
  core::Result<std::vector<ListRecentlyAddedEpisodeFilesRow>> ListRecentlyAddedEpisodeFiles(
      const core::Context& ctx, int64_t library_id, int64_t limit);
  // lower is required and upper optional; in the tests an empty upper gives no rows at all, and
  // user_id 0 leaves every row unseen and unfollowed.
  core::Result<std::vector<ListNewEpisodeFilesRow>> ListNewEpisodeFiles(const core::Context& ctx, int64_t user_id,
                                                                        int64_t library_id, std::string_view lower,
                                                                        const std::optional<std::string>& upper,
                                                                        int64_t limit);
  // Both bounds are optional, but the tests get no rows when lower is empty; a lower of '' instead
  // lets in every air date up to upper, '' included and listed last.
  core::Result<std::vector<ListRecentlyAiredEpisodesRow>> ListRecentlyAiredEpisodes(
      const core::Context& ctx, int64_t library_id, const std::optional<std::string>& lower,
      const std::optional<std::string>& upper, int64_t limit);
  core::Result<GetShowFileStatsRow> GetShowFileStats(const core::Context& ctx, int64_t show_id);
  // Returns a count, not rows: 3 for the test series, whose two-episode file counts once.
  core::Result<int64_t> ListShowFiles(const core::Context& ctx, int64_t show_id);
  core::Result<std::vector<ListShowSeasonsRow>> ListShowSeasons(const core::Context& ctx, int64_t show_id);
  core::Result<std::vector<ListSeasonFilesRow>> ListSeasonFiles(const core::Context& ctx, int64_t season_id);
  core::Result<std::vector<Movie>> ListMoviesByTMDB(const core::Context& ctx, int64_t tmdb_id);
  core::Result<std::vector<Show>> ListShowsByTMDB(const core::Context& ctx, int64_t tmdb_id);
};

}  // namespace pellucine::db
