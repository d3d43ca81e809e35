// The catalogue's by-id reads of series and seasons, the paged lists of a
// library's films and series, and the files behind a film.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/domain.h"
#include "db/records_catalogue.h"

namespace pellucine::db {

class CatalogueQueries : public Domain {
 public:
  using Domain::Domain;

  core::Result<Show> GetShow(const core::Context& ctx, int64_t id);
  core::Result<Season> GetSeason(const core::Context& ctx, int64_t id);
  core::Result<std::vector<ListMoviesRow>> ListMovies(const core::Context& ctx, int64_t library_id, int64_t limit,
                                                      int64_t offset);
  core::Result<int64_t> CountMovies(const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<ListShowsRow>> ListShows(const core::Context& ctx, int64_t library_id, int64_t limit,
                                                    int64_t offset);
  core::Result<int64_t> CountShows(const core::Context& ctx, int64_t library_id);
  // Every file of the film, present or not, by path; none for no film.
  core::Result<std::vector<MediaFile>> ListMovieFiles(const core::Context& ctx, std::optional<int64_t> movie_id);
};

}  // namespace pellucine::db
