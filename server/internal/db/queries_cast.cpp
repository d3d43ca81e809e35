/*
 * Implements CastQueries' SQL: storing a title's credit and crew text with the time its cast was
 * checked, clearing and adding per-person cast rows, listing a person's film and series roles, and
 * picking titles whose cast was never checked. Each method passes a fixed SQL string, tagged by a
 * name-and-kind comment, plus bound arguments to Exec, ExecRows or Many from stmt.h. The ScanRow
 * overloads let Many fill row structs in SELECT column order. Film and series methods mirror each
 * other, differing only in tables and index names.
 */
#include "db/queries_cast.h"
#include "db/stmt.h"

namespace pellucine::db {

// Field order must follow the SELECT column order in ListPersonMovieCast; CheckedAt receives ''
// rather than NULL because of the COALESCE.
core::Status ScanRow(Row& r, ListPersonMovieCastRow& out) {
  return r.Scan(out.MovieID, out.Billing, out.Name, out.Character, out.ProfilePath, out.CheckedAt);
}

core::Status ScanRow(Row& r, ListPersonShowCastRow& out) {
  return r.Scan(out.ShowID, out.Billing, out.Name, out.Character, out.ProfilePath, out.CheckedAt);
}

// ExecRows gives the number of updated rows, 0 when no film has the id; credits, crew and
// cast_checked_at are replaced together, and a NULL cast_checked_at keeps the film among those
// ListMoviesForCast returns.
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

// Touches only the timestamp and leaves credits and crew; through Exec an unknown id goes
// unreported.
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

// Clears every cast row of the film, so rows inserted afterwards form its whole list instead of
// adding to old ones.
core::Status CastQueries::DeleteMovieCast(const core::Context& ctx, int64_t movie_id) {
  return Exec(db(), ctx, R"(-- name: DeleteMovieCast :exec
DELETE FROM movie_cast WHERE movie_id = ?)", {movie_id});
}

core::Status CastQueries::DeleteShowCast(const core::Context& ctx, int64_t show_id) {
  return Exec(db(), ctx, R"(-- name: DeleteShowCast :exec
DELETE FROM show_cast WHERE show_id = ?)", {show_id});
}

// Adds one cast row; billing is the second sort key when a person's roles are listed.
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

// The person index yields the rows in (title id, billing) order; the cast
// rows drive and each title is looked up by its key.
core::Result<std::vector<ListPersonMovieCastRow>> CastQueries::ListPersonMovieCast(const core::Context& ctx,
                                                                                   int64_t person_id) {
  return Many<ListPersonMovieCastRow>(db(), ctx, R"(-- name: ListPersonMovieCast :many
SELECT c.movie_id, c.billing, c.name, c.character, c.profile_path, COALESCE(m.cast_checked_at, '') AS checked_at
FROM movie_cast c INDEXED BY movie_cast_person_idx
CROSS JOIN movies m ON m.id = c.movie_id
WHERE c.person_id = ?
ORDER BY c.movie_id, c.billing)", {person_id});
}

// Mirrors ListPersonMovieCast over show_cast and shows, with the same ordering and '' for an
// unchecked series.
core::Result<std::vector<ListPersonShowCastRow>> CastQueries::ListPersonShowCast(const core::Context& ctx,
                                                                                 int64_t person_id) {
  return Many<ListPersonShowCastRow>(db(), ctx, R"(-- name: ListPersonShowCast :many
SELECT c.show_id, c.billing, c.name, c.character, c.profile_path, COALESCE(s.cast_checked_at, '') AS checked_at
FROM show_cast c INDEXED BY show_cast_person_idx
CROSS JOIN shows s ON s.id = c.show_id
WHERE c.person_id = ?
ORDER BY c.show_id, c.billing)", {person_id});
}

// The partial index holds exactly the rows whose cast_checked_at is NULL;
// the filter repeats its condition, or SQLite refuses the forced index.
core::Result<std::vector<ListMoviesForCastRow>> CastQueries::ListMoviesForCast(const core::Context& ctx,
                                                                              int64_t limit) {
  // ORDER BY id with LIMIT returns the lowest-id unchecked titles first; once a title is marked
  // checked the WHERE drops it, so repeated calls work through the backlog.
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
