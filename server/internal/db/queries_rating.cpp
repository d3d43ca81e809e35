/*
 * Runs the content-rating queries. The two list queries find a library's films or shows whose
 * rating is NULL, and each Set call writes one title's rating by id. A caller reads a list, then
 * sets each row it got back.
 */
#include "db/queries_rating.h"
#include "db/stmt.h"

namespace pellucine::db {

// Reads id then tmdb_id, which is the SELECT order of the film list below.
core::Status ScanRow(Row& r, ListMoviesWithoutContentRatingRow& out) { return r.Scan(out.ID, out.TmdbID); }

core::Result<std::vector<ListMoviesWithoutContentRatingRow>> RatingQueries::ListMoviesWithoutContentRating(
    const core::Context& ctx, int64_t library_id) {
  return Many<ListMoviesWithoutContentRatingRow>(db(), ctx, R"(-- name: ListMoviesWithoutContentRating :many
SELECT id, tmdb_id FROM movies WHERE library_id = ? AND content_rating IS NULL)", {library_id});
}

core::Result<std::vector<ListShowsWithoutContentRatingRow>> RatingQueries::ListShowsWithoutContentRating(
    const core::Context& ctx, int64_t library_id) {
  return Many<ListShowsWithoutContentRatingRow>(db(), ctx, R"(-- name: ListShowsWithoutContentRating :many
SELECT id, tmdb_id FROM shows WHERE library_id = ? AND content_rating IS NULL)", {library_id});
}

// Passing std::nullopt writes NULL, which puts the film back on ListMoviesWithoutContentRating.
core::Status RatingQueries::SetMovieContentRating(const core::Context& ctx,
                                                  const std::optional<std::string>& content_rating, int64_t id) {
  return Exec(db(), ctx, R"(-- name: SetMovieContentRating :exec
UPDATE movies SET content_rating = ? WHERE id = ?)", {content_rating, id});
}

// Same as the film write, against shows; an id with no row updates nothing.
core::Status RatingQueries::SetShowContentRating(const core::Context& ctx,
                                                 const std::optional<std::string>& content_rating, int64_t id) {
  return Exec(db(), ctx, R"(-- name: SetShowContentRating :exec
UPDATE shows SET content_rating = ? WHERE id = ?)", {content_rating, id});
}

}  // namespace pellucine::db
