/*
 * Runs the catalogue reads as SQL text with a named-query header, through One and Many with values
 * bound in order. The list row types extend a movie or show record with one count, and the ScanRow
 * overloads here fill them. Lists and counts follow one rule: a title is included only while it
 * has a present file. So the total from CountMovies or CountShows covers exactly the rows
 * ListMovies or ListShows can page through.
 */
#include "db/queries_catalogue.h"
#include "db/stmt.h"

namespace pellucine::db {

// Columns arrive in SELECT order, with the movie columns first and then file_count, so the
// embedded record must be scanned before the count.
core::Status ScanRow(Row& r, ListMoviesRow& out) {
  TRY(ScanRow(r, out.Movie));
  return r.Scan(out.FileCount);
}

core::Status ScanRow(Row& r, ListShowsRow& out) {
  TRY(ScanRow(r, out.Show));
  return r.Scan(out.EpisodeCount);
}

core::Result<Show> CatalogueQueries::GetShow(const core::Context& ctx, int64_t id) {
  return One<Show>(db(), ctx, R"(-- name: GetShow :one
SELECT )" PELLUCINE_SHOW_COLUMNS R"( FROM shows WHERE id = ?)",
                   {id});
}

core::Result<Season> CatalogueQueries::GetSeason(const core::Context& ctx, int64_t id) {
  return One<Season>(db(), ctx, R"(-- name: GetSeason :one
SELECT )" PELLUCINE_SEASON_COLUMNS R"( FROM seasons WHERE id = ?)",
                     {id});
}

// Pages are ordered by title without case, then by id: titles that compare
// equal keep one order between calls, so no title repeats or goes missing
// across a page edge.
core::Result<std::vector<ListMoviesRow>> CatalogueQueries::ListMovies(const core::Context& ctx, int64_t library_id,
                                                                      int64_t limit, int64_t offset) {
  // The inner join on per-movie counts drops movies with no present file, since such movies form
  // no group. A movie with two present files gets file_count 2. ?1 is numbered so the library id
  // is bound once.
  return Many<ListMoviesRow>(db(), ctx, R"(-- name: ListMovies :many
SELECT )" PELLUCINE_MOVIE_COLUMNS R"(, file_count
FROM movies
JOIN (
  SELECT lm.id AS movie_id, COUNT(*) AS file_count FROM movies lm
  CROSS JOIN media_files f ON f.movie_id = lm.id AND f.status = 'present'
  WHERE lm.library_id = ?1
  GROUP BY lm.id
) c ON c.movie_id = movies.id
ORDER BY title COLLATE NOCASE, id
LIMIT ?2 OFFSET ?3)",
                             {library_id, limit, offset});
}

// Counts the same set that ListMovies pages through: the library's movies that have at least one
// present file.
core::Result<int64_t> CatalogueQueries::CountMovies(const core::Context& ctx, int64_t library_id) {
  return One<int64_t>(db(), ctx, R"(-- name: CountMovies :one
SELECT COUNT(*) FROM movies m
WHERE m.library_id = ?
  AND EXISTS (SELECT 1 FROM media_files f WHERE f.movie_id = m.id AND f.status = 'present'))",
                      {library_id});
}

core::Result<std::vector<ListShowsRow>> CatalogueQueries::ListShows(const core::Context& ctx, int64_t library_id,
                                                                    int64_t limit, int64_t offset) {
  // COUNT(DISTINCT e.id) is needed because one episode may link to several present files. An
  // episode with two present files still counts once. Shows with no present episode file drop out
  // of the join.
  return Many<ListShowsRow>(db(), ctx, R"(-- name: ListShows :many
SELECT )" PELLUCINE_SHOW_COLUMNS R"(, episode_count
FROM shows
JOIN (
  SELECT ls.id AS show_id, COUNT(DISTINCT e.id) AS episode_count FROM shows ls
  CROSS JOIN episodes e ON e.show_id = ls.id
  CROSS JOIN episode_files ef ON ef.episode_id = e.id
  CROSS JOIN media_files f ON f.id = ef.media_file_id AND f.status = 'present'
  WHERE ls.library_id = ?1
  GROUP BY ls.id
) c ON c.show_id = shows.id
ORDER BY title COLLATE NOCASE, id
LIMIT ?2 OFFSET ?3)",
                            {library_id, limit, offset});
}

// Uses the same membership as ListShows: a show counts if any of its episodes links to a present
// file.
core::Result<int64_t> CatalogueQueries::CountShows(const core::Context& ctx, int64_t library_id) {
  return One<int64_t>(db(), ctx, R"(-- name: CountShows :one
SELECT COUNT(*) FROM shows s
WHERE s.library_id = ?
  AND EXISTS (
    SELECT 1 FROM episodes e
    CROSS JOIN episode_files ef ON ef.episode_id = e.id
    CROSS JOIN media_files f ON f.id = ef.media_file_id
    WHERE e.show_id = s.id AND f.status = 'present'
  ))",
                      {library_id});
}

// An empty movie_id binds NULL. movie_id = NULL is never true in SQL, so no file matches and
// unmatched files are not listed.
core::Result<std::vector<MediaFile>> CatalogueQueries::ListMovieFiles(const core::Context& ctx,
                                                                     std::optional<int64_t> movie_id) {
  return Many<MediaFile>(db(), ctx, R"(-- name: ListMovieFiles :many
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"( FROM media_files
WHERE movie_id = ?
ORDER BY path)",
                         {movie_id});
}

}  // namespace pellucine::db
