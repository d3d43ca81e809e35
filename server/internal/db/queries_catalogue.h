// The catalogue's by-id reads of series and seasons and the paged lists of
// a library's films and series.
#pragma once

#include <cstdint>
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
};

}  // namespace pellucine::db
