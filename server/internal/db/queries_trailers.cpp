/*
 * Runs the two trailer queries through the stmt.h helpers, binding parameters by position. The
 * listing selects films that have a present media file and are due for a trailer check, and
 * ScanRow maps its id and tmdb_id columns. The write stores the trailer JSON and the check time
 * together.
 */
#include "db/queries_trailers.h"
#include "db/stmt.h"

namespace pellucine::db {

// The scan order must match the SELECT list: id, then tmdb_id.
core::Status ScanRow(Row& r, ListMoviesForTrailersRow& out) { return r.Scan(out.ID, out.TmdbID); }

// A NULL check time reads as '', which is below any bound. Example: a film checked 2025-06-20 and
// released 2025-05-30 is not before 2025-05-31, but is due through the second branch (released
// after 2024-12-30, checked before 2025-06-23). NULL check times sort first because IS NOT NULL is
// 0 for them.
core::Result<std::vector<ListMoviesForTrailersRow>> TrailerQueries::ListMoviesForTrailers(
    const core::Context& ctx, const std::string& checked_before, const std::string& released_since,
    const std::string& recent_checked_before, int64_t limit) {
  return Many<ListMoviesForTrailersRow>(db(), ctx, R"(-- name: ListMoviesForTrailers :many
SELECT m.id, m.tmdb_id FROM movies m
WHERE EXISTS (SELECT 1 FROM media_files f WHERE f.movie_id = m.id AND f.status = 'present')
  AND (COALESCE(m.trailers_checked_at, '') < ?1
       OR (m.release_date >= ?2 AND COALESCE(m.trailers_checked_at, '') < ?3))
ORDER BY m.trailers_checked_at IS NOT NULL, m.trailers_checked_at, m.id
LIMIT ?4)", {checked_before, released_since, recent_checked_before, limit});
}

// Updating an id with no row changes nothing and still returns success.
core::Status TrailerQueries::SetMovieTrailers(const core::Context& ctx, const std::string& trailers,
                                              const std::optional<std::string>& trailers_checked_at, int64_t id) {
  return Exec(db(), ctx, R"(-- name: SetMovieTrailers :exec
UPDATE movies SET trailers = ?, trailers_checked_at = ? WHERE id = ?)", {trailers, trailers_checked_at, id});
}

}  // namespace pellucine::db
