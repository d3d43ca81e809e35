// A title's billed cast with TMDB person ids, and its credits and crew texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/domain.h"
#include "db/records_cast.h"
#include "db/records_related_titles.h"

namespace pellucine::db {

// Exposes the cast statements for movies and shows through the Domain constructors. The movie and
// show methods come in pairs that match in behaviour.
class CastQueries : public Domain {
 public:
  using Domain::Domain;

  // Writes the credits text, the crew text and the checked time onto the movie with this id. The
  // result is the number of rows changed, so 1 means stored and 0 means there is no such movie.
  core::Result<int64_t> SetMovieCredits(const core::Context& ctx, const std::string& credits, const std::string& crew,
                                        const std::optional<std::string>& cast_checked_at, int64_t id);
  core::Result<int64_t> SetShowCredits(const core::Context& ctx, const std::string& credits, const std::string& crew,
                                       const std::optional<std::string>& cast_checked_at, int64_t id);
  // Changes only the checked time. Credits, crew and the stored cast rows stay as they were.
  core::Status MarkMovieCastChecked(const core::Context& ctx, const std::optional<std::string>& cast_checked_at,
                                    int64_t id);
  core::Status MarkShowCastChecked(const core::Context& ctx, const std::optional<std::string>& cast_checked_at,
                                   int64_t id);
  // Removes every cast row of the movie.
  core::Status DeleteMovieCast(const core::Context& ctx, int64_t movie_id);
  core::Status DeleteShowCast(const core::Context& ctx, int64_t show_id);
  // Adds one billed part. A billing already taken for the title fails with an error and does not
  // replace the row. One person may hold several billings in a title.
  core::Status InsertMovieCast(const core::Context& ctx, int64_t movie_id, int64_t billing, int64_t person_id,
                               const std::string& name, const std::string& character,
                               const std::optional<std::string>& profile_path);
  core::Status InsertShowCast(const core::Context& ctx, int64_t show_id, int64_t billing, int64_t person_id,
                              const std::string& name, const std::string& character,
                              const std::optional<std::string>& profile_path);
  // Every part the person plays in movies, by movie id and then billing. CheckedAt is the movie's
  // cast-checked time, or an empty string when it has none.
  core::Result<std::vector<ListPersonMovieCastRow>> ListPersonMovieCast(const core::Context& ctx, int64_t person_id);
  core::Result<std::vector<ListPersonShowCastRow>> ListPersonShowCast(const core::Context& ctx, int64_t person_id);
  // Titles whose cast was never stored with person ids, lowest id first.
  core::Result<std::vector<ListMoviesForCastRow>> ListMoviesForCast(const core::Context& ctx, int64_t limit);
  core::Result<std::vector<ListShowsForCastRow>> ListShowsForCast(const core::Context& ctx, int64_t limit);
};

}  // namespace pellucine::db
