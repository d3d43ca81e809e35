// Content ratings looked up after a title was stored: which titles were
// never looked up (NULL), and the writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_rating.h"

namespace pellucine::db {

class RatingQueries : public Domain {
 public:
  using Domain::Domain;

  // The library's films (shows) whose content rating is NULL; no defined order.
  core::Result<std::vector<ListMoviesWithoutContentRatingRow>> ListMoviesWithoutContentRating(
      const core::Context& ctx, int64_t library_id);
  core::Result<std::vector<ListShowsWithoutContentRatingRow>> ListShowsWithoutContentRating(
      const core::Context& ctx, int64_t library_id);
  // The rating only; updated_at is left alone.
  core::Status SetMovieContentRating(const core::Context& ctx, const std::optional<std::string>& content_rating,
                                     int64_t id);
  core::Status SetShowContentRating(const core::Context& ctx, const std::optional<std::string>& content_rating,
                                    int64_t id);
};

}  // namespace pellucine::db
