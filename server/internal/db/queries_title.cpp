/*
 * Implements TitleQueries in SQL: each method binds its arguments, in order, to a single statement
 * run through the One, Many or Exec helpers. The ScanRow overloads turn result columns into Movie,
 * Show, Season, Episode and override records. The upserts keep row ids on natural-key clashes, so
 * files and watch state stay attached. A film's, show's or season's poster is shared between three
 * columns: poster_path holds what is shown, poster_source says who chose it, and poster_tmdb holds
 * TMDB's own path. Both the upserts and the Set*Poster methods keep these three columns
 * consistent.
 */
#include "db/queries_title.h"
#include "db/stmt.h"

namespace pellucine::db {

// The Scan arguments must follow the column order of PELLUCINE_MOVIE_COLUMNS, which the upsert
// returns and GetMovie selects; reordering one side alone puts values into the wrong fields.
core::Status ScanRow(Row& r, Movie& out) {
  return r.Scan(out.ID, out.LibraryID, out.TmdbID, out.ImdbID, out.Title, out.OriginalTitle,
                out.Year, out.ReleaseDate, out.Overview, out.Tagline, out.RuntimeMin, out.Genres,
                out.Rating, out.PosterPath, out.BackdropPath, out.CreatedAt, out.UpdatedAt,
                out.Credits, out.ContentRating, out.Trailers, out.TrailersCheckedAt,
                out.PosterTmdb, out.PosterSource, out.CollectionID, out.CollectionName,
                out.RelatedCheckedAt, out.Crew, out.CastCheckedAt);
}

core::Status ScanRow(Row& r, Show& out) {
  return r.Scan(out.ID, out.LibraryID, out.TmdbID, out.Title, out.OriginalTitle, out.Year,
                out.FirstAirDate, out.Overview, out.Status, out.Genres, out.Rating,
                out.PosterPath, out.BackdropPath, out.CreatedAt, out.UpdatedAt, out.LastAirDate,
                out.NextAirDate, out.Credits, out.ContentRating, out.PosterTmdb,
                out.PosterSource, out.RelatedCheckedAt, out.Crew, out.CastCheckedAt);
}

core::Status ScanRow(Row& r, Season& out) {
  return r.Scan(out.ID, out.ShowID, out.Number, out.Name, out.Overview, out.AirDate,
                out.PosterPath, out.EpisodeCount, out.PosterTmdb, out.PosterSource,
                out.FileNamed);
}

// AvailableCount comes last because the ListSeasons subquery is selected after the eleven season
// columns.
core::Status ScanRow(Row& r, ListSeasonsRow& out) {
  return r.Scan(out.ID, out.ShowID, out.Number, out.Name, out.Overview, out.AirDate,
                out.PosterPath, out.EpisodeCount, out.PosterTmdb, out.PosterSource,
                out.FileNamed, out.AvailableCount);
}

core::Status ScanRow(Row& r, Episode& out) {
  return r.Scan(out.ID, out.SeasonID, out.ShowID, out.Number, out.Title, out.Overview,
                out.AirDate, out.StillPath, out.RuntimeMin, out.Rating, out.FileNamed);
}

// Matches the four columns, in that order, that ListMatchOverrides selects.
core::Status ScanRow(Row& r, MatchOverride& out) {
  return r.Scan(out.LibraryID, out.Folder, out.TmdbID, out.CreatedAt);
}

// On a clash of natural keys every TMDB column takes the new value (NULL
// included) while the row keeps its id, so files and watch state stay
// attached. A poster a person chose (poster_source set) stays in
// poster_path; TMDB's latest waits beside it in poster_tmdb.
core::Result<Movie> TitleQueries::UpsertMovie(const core::Context& ctx, const UpsertMovieParams& p) {
  // created_at and poster_source are not in the SET list, so a clash keeps them. Example: a stored
  // row with source "upload" and path P, upserted with TMDB path T, ends with poster_path P and
  // poster_tmdb T; with source '' it ends with poster_path T.
  return One<Movie>(db(), ctx, R"(-- name: UpsertMovie :one
INSERT INTO movies (
  library_id, tmdb_id, imdb_id, title, original_title, year, release_date, overview, tagline,
  runtime_min, genres, rating, poster_path, backdrop_path, credits, content_rating, trailers,
  trailers_checked_at
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (library_id, tmdb_id) DO UPDATE SET
  imdb_id = excluded.imdb_id,
  title = excluded.title,
  original_title = excluded.original_title,
  year = excluded.year,
  release_date = excluded.release_date,
  overview = excluded.overview,
  tagline = excluded.tagline,
  runtime_min = excluded.runtime_min,
  genres = excluded.genres,
  rating = excluded.rating,
  poster_tmdb = excluded.poster_path,
  poster_path = CASE WHEN movies.poster_source = '' THEN excluded.poster_path ELSE movies.poster_path END,
  backdrop_path = excluded.backdrop_path,
  credits = excluded.credits,
  content_rating = excluded.content_rating,
  trailers = excluded.trailers,
  trailers_checked_at = excluded.trailers_checked_at,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING )" PELLUCINE_MOVIE_COLUMNS,
                    {p.LibraryID, p.TmdbID, p.ImdbID, p.Title, p.OriginalTitle, p.Year, p.ReleaseDate,
                     p.Overview, p.Tagline, p.RuntimeMin, p.Genres, p.Rating, p.PosterPath,
                     p.BackdropPath, p.Credits, p.ContentRating, p.Trailers, p.TrailersCheckedAt});
}

// Follows the same clash rule as UpsertMovie, with the show columns and the same poster CASE keyed
// on shows.poster_source.
core::Result<Show> TitleQueries::UpsertShow(const core::Context& ctx, const UpsertShowParams& p) {
  return One<Show>(db(), ctx, R"(-- name: UpsertShow :one
INSERT INTO shows (
  library_id, tmdb_id, title, original_title, year, first_air_date, overview, status, genres,
  rating, poster_path, backdrop_path, last_air_date, next_air_date, credits, content_rating
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (library_id, tmdb_id) DO UPDATE SET
  title = excluded.title,
  original_title = excluded.original_title,
  year = excluded.year,
  first_air_date = excluded.first_air_date,
  overview = excluded.overview,
  status = excluded.status,
  genres = excluded.genres,
  rating = excluded.rating,
  poster_tmdb = excluded.poster_path,
  poster_path = CASE WHEN shows.poster_source = '' THEN excluded.poster_path ELSE shows.poster_path END,
  backdrop_path = excluded.backdrop_path,
  last_air_date = excluded.last_air_date,
  next_air_date = excluded.next_air_date,
  credits = excluded.credits,
  content_rating = excluded.content_rating,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
RETURNING )" PELLUCINE_SHOW_COLUMNS,
                   {p.LibraryID, p.TmdbID, p.Title, p.OriginalTitle, p.Year, p.FirstAirDate, p.Overview,
                    p.Status, p.Genres, p.Rating, p.PosterPath, p.BackdropPath, p.LastAirDate,
                    p.NextAirDate, p.Credits, p.ContentRating});
}

// A season made from a file name becomes TMDB's season under the same id.
core::Result<Season> TitleQueries::UpsertSeason(const core::Context& ctx, int64_t show_id, int64_t number,
                                           std::string_view name, std::string_view overview,
                                           const std::optional<std::string>& air_date,
                                           const std::optional<std::string>& poster_path,
                                           int64_t episode_count) {
  // On a clash file_named is reset to 0, which marks a season first made from a file name as now
  // carrying TMDB data; a fresh insert leaves file_named to the column's default.
  return One<Season>(db(), ctx, R"(-- name: UpsertSeason :one
INSERT INTO seasons (show_id, number, name, overview, air_date, poster_path, episode_count)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (show_id, number) DO UPDATE SET
  name = excluded.name,
  overview = excluded.overview,
  air_date = excluded.air_date,
  poster_tmdb = excluded.poster_path,
  poster_path = CASE WHEN seasons.poster_source = '' THEN excluded.poster_path ELSE seasons.poster_path END,
  episode_count = excluded.episode_count,
  file_named = 0
RETURNING )" PELLUCINE_SEASON_COLUMNS,
                     {show_id, number, name, overview, air_date, poster_path, episode_count});
}

// The stored show_id stays on an update.
core::Result<Episode> TitleQueries::UpsertEpisode(const core::Context& ctx, const UpsertEpisodeParams& p) {
  // As with seasons, a clash clears file_named; the key is (season_id, number), so an episode
  // moved to another season would be a new row.
  return One<Episode>(db(), ctx, R"(-- name: UpsertEpisode :one
INSERT INTO episodes (season_id, show_id, number, title, overview, air_date, still_path, runtime_min, rating)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (season_id, number) DO UPDATE SET
  title = excluded.title,
  overview = excluded.overview,
  air_date = excluded.air_date,
  still_path = excluded.still_path,
  runtime_min = excluded.runtime_min,
  rating = excluded.rating,
  file_named = 0
RETURNING )" PELLUCINE_EPISODE_COLUMNS,
                      {p.SeasonID, p.ShowID, p.Number, p.Title, p.Overview, p.AirDate, p.StillPath,
                       p.RuntimeMin, p.Rating});
}

core::Status TitleQueries::SetMediaFileMatch(const core::Context& ctx, std::string_view match_status,
                                        std::optional<int64_t> movie_id,
                                        const std::optional<std::string>& match_candidates,
                                        const std::optional<std::string>& match_error,
                                        const std::optional<std::string>& matched_at,
                                        int64_t match_locked, int64_t id) {
  // Every match column is overwritten together, so a caller must pass all of them: nullopt writes
  // NULL, e.g. a nullopt movie_id unlinks the film. The id binds last, after the SET values.
  return Exec(db(), ctx, R"(-- name: SetMediaFileMatch :exec
UPDATE media_files
SET match_status = ?, movie_id = ?, match_candidates = ?, match_error = ?, matched_at = ?,
    match_locked = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {match_status, movie_id, match_candidates, match_error, matched_at, match_locked, id});
}

core::Status TitleQueries::NotePendingMatch(const core::Context& ctx,
                                       const std::optional<std::string>& match_error, int64_t id) {
  // Only a row still in 'pending' is touched; for any other status no row changes and the call
  // still succeeds. updated_at is left alone.
  return Exec(db(), ctx, R"(-- name: NotePendingMatch :exec
UPDATE media_files SET match_error = ? WHERE id = ? AND match_status = 'pending')",
              {match_error, id});
}

core::Status TitleQueries::SetMediaFileIgnored(const core::Context& ctx, int64_t match_ignored, int64_t id) {
  return Exec(db(), ctx, R"(-- name: SetMediaFileIgnored :exec
UPDATE media_files SET match_ignored = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {match_ignored, id});
}

core::Status TitleQueries::DeleteEpisodeFilesForFile(const core::Context& ctx, int64_t media_file_id) {
  // Removes every episode link of the file, after which InsertEpisodeFile can build the new set.
  return Exec(db(), ctx, R"(-- name: DeleteEpisodeFilesForFile :exec
DELETE FROM episode_files WHERE media_file_id = ?)",
              {media_file_id});
}

core::Status TitleQueries::InsertEpisodeFile(const core::Context& ctx, int64_t episode_id,
                                        int64_t media_file_id) {
  // OR IGNORE makes a pair already stored, or any row refused by a uniqueness or not-null
  // constraint, a silent no-op instead of an error.
  return Exec(db(), ctx, R"(-- name: InsertEpisodeFile :exec
INSERT OR IGNORE INTO episode_files (episode_id, media_file_id) VALUES (?, ?))",
              {episode_id, media_file_id});
}

core::Result<std::vector<int64_t>> TitleQueries::ListEpisodeIDsForFile(const core::Context& ctx,
                                                                  int64_t media_file_id) {
  // No ORDER BY, so callers cannot rely on the order of the ids.
  return Many<int64_t>(db(), ctx, R"(-- name: ListEpisodeIDsForFile :many
SELECT episode_id FROM episode_files WHERE media_file_id = ?)",
                       {media_file_id});
}

core::Status TitleQueries::UpsertMatchOverride(const core::Context& ctx, int64_t library_id,
                                          std::string_view folder, int64_t tmdb_id) {
  // One override per (library, folder): setting it again replaces the TMDB id and restamps
  // created_at.
  return Exec(db(), ctx, R"(-- name: UpsertMatchOverride :exec
INSERT INTO match_overrides (library_id, folder, tmdb_id) VALUES (?, ?, ?)
ON CONFLICT (library_id, folder) DO UPDATE SET
  tmdb_id = excluded.tmdb_id,
  created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
              {library_id, folder, tmdb_id});
}

core::Result<int64_t> TitleQueries::GetMatchOverride(const core::Context& ctx, int64_t library_id,
                                                std::string_view folder) {
  // Through One, a folder with no override gives the no-rows error rather than 0.
  return One<int64_t>(db(), ctx, R"(-- name: GetMatchOverride :one
SELECT tmdb_id FROM match_overrides WHERE library_id = ? AND folder = ?)",
                      {library_id, folder});
}

core::Result<std::vector<MatchOverride>> TitleQueries::ListMatchOverrides(const core::Context& ctx,
                                                                     int64_t library_id) {
  return Many<MatchOverride>(db(), ctx, R"(-- name: ListMatchOverrides :many
SELECT library_id, folder, tmdb_id, created_at FROM match_overrides WHERE library_id = ?)",
                             {library_id});
}

core::Status TitleQueries::DeleteMovie(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteMovie :exec
DELETE FROM movies WHERE id = ?)",
              {id});
}

core::Status TitleQueries::DeleteShow(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteShow :exec
DELETE FROM shows WHERE id = ?)",
              {id});
}

core::Result<Movie> TitleQueries::GetMovie(const core::Context& ctx, int64_t id) {
  // ?1 is a numbered parameter, bound to the single id value.
  return One<Movie>(db(), ctx, R"(-- name: GetMovie :one
SELECT )" PELLUCINE_MOVIE_COLUMNS R"( FROM movies WHERE id = ?1)",
                    {id});
}

core::Result<Episode> TitleQueries::GetEpisode(const core::Context& ctx, int64_t id) {
  return One<Episode>(db(), ctx, R"(-- name: GetEpisode :one
SELECT )" PELLUCINE_EPISODE_COLUMNS R"( FROM episodes WHERE id = ?1)",
                      {id});
}

core::Result<std::vector<Episode>> TitleQueries::ListSeasonEpisodes(const core::Context& ctx, int64_t season_id) {
  return Many<Episode>(db(), ctx, R"(-- name: ListSeasonEpisodes :many
SELECT )" PELLUCINE_EPISODE_COLUMNS R"( FROM episodes WHERE season_id = ?1 ORDER BY number)",
                       {season_id});
}

core::Result<std::vector<ListSeasonsRow>> TitleQueries::ListSeasons(const core::Context& ctx, int64_t show_id) {
  // Counts each episode once, even if it has several present files (COUNT DISTINCT); files whose
  // status is not 'present' add nothing. In SQLite, CROSS JOIN fixes the join order to the order
  // written.
  return Many<ListSeasonsRow>(db(), ctx, R"(-- name: ListSeasons :many
SELECT s.id, s.show_id, s.number, s.name, s.overview, s.air_date, s.poster_path, s.episode_count,
  s.poster_tmdb, s.poster_source, s.file_named,
  (SELECT COUNT(DISTINCT e.id)
   FROM episodes e
   CROSS JOIN episode_files ef ON ef.episode_id = e.id
   CROSS JOIN media_files mf ON mf.id = ef.media_file_id
   WHERE e.season_id = s.id AND mf.status = 'present') AS available_count
FROM seasons s
WHERE s.show_id = ?
ORDER BY s.number)",
                              {show_id});
}

// The poster rule, one statement per table; every right-hand side reads the
// row as it was: TMDB's own poster is kept in poster_tmdb the first time a
// choice replaces it, a choice (a non-empty source) puts its path in
// poster_path, and going back to TMDB restores poster_tmdb when a choice was
// in force. ?1 source, ?2 path, ?3 id.
#define PELLUCINE_POSTER_RULE \
  "  poster_tmdb = CASE WHEN poster_source = '' THEN poster_path ELSE poster_tmdb END,\n" \
  "  poster_path = CASE WHEN ?1 <> '' THEN ?2 WHEN poster_source = '' THEN poster_path ELSE poster_tmdb END,\n" \
  "  poster_source = ?1"

core::Result<Movie> TitleQueries::SetMoviePoster(const core::Context& ctx, std::string_view poster_source,
                                                 const std::optional<std::string>& poster_path, int64_t id) {
  // Example with source '' and poster_path A. Setting ("upload", B) gives poster_tmdb A and
  // poster_path B. Setting ("url", C) then keeps poster_tmdb A and shows C. Setting ("", X) then
  // ignores X and restores A.
  return One<Movie>(db(), ctx, R"(-- name: SetMoviePoster :one
UPDATE movies SET
)" PELLUCINE_POSTER_RULE R"(,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?3
RETURNING )" PELLUCINE_MOVIE_COLUMNS,
                    {poster_source, poster_path, id});
}

core::Result<Show> TitleQueries::SetShowPoster(const core::Context& ctx, std::string_view poster_source,
                                               const std::optional<std::string>& poster_path, int64_t id) {
  return One<Show>(db(), ctx, R"(-- name: SetShowPoster :one
UPDATE shows SET
)" PELLUCINE_POSTER_RULE R"(,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?3
RETURNING )" PELLUCINE_SHOW_COLUMNS,
                   {poster_source, poster_path, id});
}

core::Result<Season> TitleQueries::SetSeasonPoster(const core::Context& ctx, std::string_view poster_source,
                                                   const std::optional<std::string>& poster_path, int64_t id) {
  // Unlike the movie and show versions, no updated_at is set here.
  return One<Season>(db(), ctx, R"(-- name: SetSeasonPoster :one
UPDATE seasons SET
)" PELLUCINE_POSTER_RULE R"(
WHERE id = ?3
RETURNING )" PELLUCINE_SEASON_COLUMNS,
                     {poster_source, poster_path, id});
}

core::Result<std::vector<std::optional<std::string>>> TitleQueries::ListCustomPosters(const core::Context& ctx) {
  // UNION drops duplicate paths across all three tables, and "tmdb" choices are left out. A NULL
  // path, if any row holds one, comes back once as an empty optional.
  return Many<std::optional<std::string>>(db(), ctx, R"(-- name: ListCustomPosters :many
SELECT poster_path FROM movies WHERE poster_source IN ('upload', 'url')
UNION
SELECT poster_path FROM shows WHERE poster_source IN ('upload', 'url')
UNION
SELECT poster_path FROM seasons WHERE poster_source IN ('upload', 'url'))");
}

}  // namespace pellucine::db
