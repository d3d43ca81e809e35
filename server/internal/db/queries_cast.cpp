#include "db/queries_cast.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Result<int64_t> CastQueries::SetMovieCredits(const core::Context& ctx, const std::string& credits,
                                                   const std::string& crew,
                                                   const std::optional<std::string>& cast_checked_at, int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetMovieCredits :execrows
UPDATE movies SET credits = ?, crew = ?, cast_checked_at = ? WHERE id = ?)", {credits, crew, cast_checked_at, id});
}

core::Result<int64_t> CastQueries::SetShowCredits(const core::Context& ctx, const std::string& credits,
                                                  const std::string& crew,
                                                  const std::optional<std::string>& cast_checked_at, int64_t id) {
  return ExecRows(db(), ctx, R"(-- name: SetShowCredits :execrows
UPDATE shows SET credits = ?, crew = ?, cast_checked_at = ? WHERE id = ?)", {credits, crew, cast_checked_at, id});
}

core::Status CastQueries::MarkMovieCastChecked(const core::Context& ctx,
                                               const std::optional<std::string>& cast_checked_at, int64_t id) {
  return Exec(db(), ctx, R"(-- name: MarkMovieCastChecked :exec
UPDATE movies SET cast_checked_at = ? WHERE id = ?)", {cast_checked_at, id});
}

core::Status CastQueries::MarkShowCastChecked(const core::Context& ctx,
                                              const std::optional<std::string>& cast_checked_at, int64_t id) {
  return Exec(db(), ctx, R"(-- name: MarkShowCastChecked :exec
UPDATE shows SET cast_checked_at = ? WHERE id = ?)", {cast_checked_at, id});
}

core::Status CastQueries::DeleteMovieCast(const core::Context& ctx, int64_t movie_id) {
  return Exec(db(), ctx, R"(-- name: DeleteMovieCast :exec
DELETE FROM movie_cast WHERE movie_id = ?)", {movie_id});
}

core::Status CastQueries::DeleteShowCast(const core::Context& ctx, int64_t show_id) {
  return Exec(db(), ctx, R"(-- name: DeleteShowCast :exec
DELETE FROM show_cast WHERE show_id = ?)", {show_id});
}

core::Status CastQueries::InsertMovieCast(const core::Context& ctx, int64_t movie_id, int64_t billing,
                                          int64_t person_id, const std::string& name, const std::string& character,
                                          const std::optional<std::string>& profile_path) {
  return Exec(db(), ctx, R"(-- name: InsertMovieCast :exec
INSERT INTO movie_cast (movie_id, billing, person_id, name, character, profile_path)
VALUES (?, ?, ?, ?, ?, ?))", {movie_id, billing, person_id, name, character, profile_path});
}

core::Status CastQueries::InsertShowCast(const core::Context& ctx, int64_t show_id, int64_t billing,
                                         int64_t person_id, const std::string& name, const std::string& character,
                                         const std::optional<std::string>& profile_path) {
  return Exec(db(), ctx, R"(-- name: InsertShowCast :exec
INSERT INTO show_cast (show_id, billing, person_id, name, character, profile_path)
VALUES (?, ?, ?, ?, ?, ?))", {show_id, billing, person_id, name, character, profile_path});
}

// The partial index holds exactly the rows whose cast_checked_at is NULL;
// the filter repeats its condition, or SQLite refuses the forced index.
core::Result<std::vector<ListMoviesForCastRow>> CastQueries::ListMoviesForCast(const core::Context& ctx,
                                                                              int64_t limit) {
  return Many<ListMoviesForCastRow>(db(), ctx, R"(-- name: ListMoviesForCast :many
SELECT id, tmdb_id FROM movies INDEXED BY movies_cast_unchecked_idx
WHERE cast_checked_at IS NULL ORDER BY id LIMIT ?)", {limit});
}

core::Result<std::vector<ListShowsForCastRow>> CastQueries::ListShowsForCast(const core::Context& ctx,
                                                                            int64_t limit) {
  return Many<ListShowsForCastRow>(db(), ctx, R"(-- name: ListShowsForCast :many
SELECT id, tmdb_id FROM shows INDEXED BY shows_cast_unchecked_idx
WHERE cast_checked_at IS NULL ORDER BY id LIMIT ?)", {limit});
}

}  // namespace pellucine::db
