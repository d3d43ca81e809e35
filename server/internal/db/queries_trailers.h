// A film's online trailers: which films are due for a refresh, and the write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_trailers.h"

namespace pellucine::db {

class TrailerQueries : public Domain {
 public:
  using Domain::Domain;

  // Films with a present file whose check time (none reads as "") is before
  // checked_before, or, when released on or after released_since, before
  // recent_checked_before; never-checked first, then by check time and id.
  core::Result<std::vector<ListMoviesForTrailersRow>> ListMoviesForTrailers(const core::Context& ctx,
                                                                            const std::string& checked_before,
                                                                            const std::string& released_since,
                                                                            const std::string& recent_checked_before,
                                                                            int64_t limit);
  core::Status SetMovieTrailers(const core::Context& ctx, const std::string& trailers,
                                const std::optional<std::string>& trailers_checked_at, int64_t id);
};

}  // namespace pellucine::db
