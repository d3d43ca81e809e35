/*
 * Browse queries for library grids, home-page rows and series pages, together with the ScanRow
 * overloads that read each result row into its record. Each ScanRow reads columns in the order its
 * SELECT lists them, so a column added to a query must be added at the same place in its overload.
 * The grid texts are put together from the macros by string-literal concatenation; CROSS JOIN
 * fixes SQLite's join order and INDEXED BY fixes the index, so the text decides each plan. Most
 * counts and sums consider only files with status 'present'; CountEpisodesByShows and
 * ListSeasonFiles do not filter on status.
 */
#include "db/queries_browse.h"
#include "db/stmt.h"

namespace pellucine::db {

// Eighteen columns in FILM_COLUMNS_SELECT order: the film's thirteen own columns, then the five
// sums from the subquery a.
core::Status ScanRow(Row& r, ListMovieItemsRow& out) {
  return r.Scan(out.ID, out.LibraryID, out.TmdbID, out.Title, out.Year, out.ReleaseDate, out.Overview,
                out.RuntimeMin, out.Genres, out.Rating, out.PosterPath, out.BackdropPath, out.ContentRating,
                out.FileCount, out.AddedAt, out.MaxHeight, out.HasHdr, out.TotalSize);
}

// Twenty columns in SERIES_ITEMS_SELECT order; total_size comes from the SHOW_PRESENT_SIZE
// subquery and season_count is last.
core::Status ScanRow(Row& r, ListShowItemsRow& out) {
  return r.Scan(out.ID, out.LibraryID, out.TmdbID, out.Title, out.Year, out.Overview, out.Status, out.Genres,
                out.Rating, out.PosterPath, out.BackdropPath, out.LastAirDate, out.NextAirDate,
                out.ContentRating, out.EpisodeCount, out.AddedAt, out.MaxHeight, out.HasHdr, out.TotalSize,
                out.SeasonCount);
}

// Shows and then episodes, the two DISTINCT counts of CountShowItems.
core::Status ScanRow(Row& r, CountShowItemsRow& out) { return r.Scan(out.Shows, out.Episodes); }

core::Status ScanRow(Row& r, CountEpisodesByShowsRow& out) { return r.Scan(out.ShowID, out.Episodes); }

// The twelve columns of ListRecentlyAddedEpisodeFiles, from the episode through its season to the
// file.
core::Status ScanRow(Row& r, ListRecentlyAddedEpisodeFilesRow& out) {
  return r.Scan(out.EpisodeID, out.ShowID, out.EpisodeNumber, out.EpisodeTitle, out.AirDate, out.StillPath,
                out.SeasonID, out.SeasonNumber, out.SeasonEpisodeCount, out.FileID, out.AddedAt, out.Height);
}

// Sixteen columns; Seen and Follows, the two EXISTS results, come last.
core::Status ScanRow(Row& r, ListNewEpisodeFilesRow& out) {
  return r.Scan(out.EpisodeID, out.ShowID, out.EpisodeNumber, out.Title, out.Overview, out.AirDate,
                out.RuntimeMin, out.SeasonNumber, out.ShowTitle, out.ShowPosterPath, out.ShowBackdropPath,
                out.FileID, out.AddedAt, out.Height, out.Seen, out.Follows);
}

// Eighteen columns; FileID and AddedAt are the COALESCE'd subqueries, so they read 0 and '' for an
// episode with no present file.
core::Status ScanRow(Row& r, ListRecentlyAiredEpisodesRow& out) {
  return r.Scan(out.ID, out.SeasonID, out.ShowID, out.Number, out.Title, out.Overview, out.AirDate,
                out.StillPath, out.RuntimeMin, out.Rating, out.FileNamed, out.SeasonNumber, out.ShowTitle,
                out.ShowPosterPath, out.ShowBackdropPath, out.ShowTmdbID, out.FileID, out.AddedAt);
}

core::Status ScanRow(Row& r, GetShowFileStatsRow& out) {
  return r.Scan(out.AddedAt, out.MaxHeight, out.HasHdr, out.TotalSize);
}

// The season's own columns (PELLUCINE_SEASON_COLUMNS) are read first by the Season overload, and
// the two counts follow them.
core::Status ScanRow(Row& r, ListShowSeasonsRow& out) {
  TRY(ScanRow(r, out.Season));
  return r.Scan(out.AvailableCount, out.FileNamedCount);
}

// The episode id leads, ahead of the media-file columns, matching ListSeasonFiles' select list.
core::Status ScanRow(Row& r, ListSeasonFilesRow& out) {
  TRY(r.Scan(out.EpisodeID));
  return ScanRow(r, out.MediaFile);
}

// The film grid rows: a film's sums over its present files, one group per
// film. The library's titles drive the join (CROSS JOIN keeps the order),
// so a grid reads its own library, never every present file of the server.
// The sums are grouped over ids alone and the film's own columns read once
// per film afterwards: grouped beside the sums, every text column of every
// film was copied by the grouping, which cost a whole library grid about a
// third of its time and a newest-films row most of its time (it sorted the
// whole library's text to keep twenty).
#define FILM_SUMS_SELECT                                           \
  "SELECT fm.id,\n"                                                \
  "    COUNT(f.id) AS file_count,\n"                               \
  "    MAX(f.added_at) AS added_at,\n"                             \
  "    MAX(f.height) AS max_height,\n"                             \
  "    MAX(CASE WHEN f.hdr != '' THEN 1 ELSE 0 END) AS has_hdr,\n" \
  "    CAST(SUM(f.size) AS REAL) AS total_size\n"                  \
  "  FROM movies fm\n"                                             \
  "  CROSS JOIN media_files f ON f.movie_id = fm.id AND f.status = 'present'\n"

// The film's columns beside its sums (a), in the order of a.
#define FILM_COLUMNS_SELECT                                                                            \
  "SELECT m.id, m.library_id, m.tmdb_id, m.title, m.year, m.release_date, m.overview, m.runtime_min,\n" \
  "  m.genres, m.rating, m.poster_path, m.backdrop_path, m.content_rating,\n"                           \
  "  a.file_count, a.added_at, a.max_height, a.has_hdr, a.total_size\n"                                 \
  "FROM (\n"

// The series grid rows: a series joined to its episodes, their links, the
// present files and the episodes' seasons, one group per series. A file
// that holds two episodes joins twice, so its size is summed once per file
// by the subquery rather than once per joined row.
#define SERIES_ITEMS_SELECT                                                                             \
  "SELECT s.id, s.library_id, s.tmdb_id, s.title, s.year, s.overview, s.status, s.genres, s.rating,\n"  \
  "  s.poster_path, s.backdrop_path, s.last_air_date, s.next_air_date, s.content_rating,\n"             \
  "  COUNT(DISTINCT e.id) AS episode_count,\n"                                                          \
  "  MAX(f.added_at) AS added_at,\n"                                                                    \
  "  MAX(f.height) AS max_height,\n"                                                                    \
  "  MAX(CASE WHEN f.hdr != '' THEN 1 ELSE 0 END) AS has_hdr,\n"                                        \
  "  (" SHOW_PRESENT_SIZE("s.id") ") AS total_size,\n"                                                  \
  "  COUNT(DISTINCT CASE WHEN se.number > 0 THEN se.id END) AS season_count\n"                          \
  "FROM shows s\n"                                                                                      \
  "CROSS JOIN episodes e ON e.show_id = s.id\n"                                                         \
  "CROSS JOIN episode_files ef ON ef.episode_id = e.id\n"                                               \
  "CROSS JOIN media_files f ON f.id = ef.media_file_id AND f.status = 'present'\n"                      \
  "CROSS JOIN seasons se ON se.id = e.season_id\n"

// The size of a series' distinct present files (NULL when it has none).
// The files are found by id from the series' links ("+" keeps the planner
// off the status index, which would read every present file per series).
#define SHOW_PRESENT_SIZE(show)                                                         \
  "SELECT CAST(SUM(pf.size) AS REAL) FROM media_files pf\n"                             \
  "   WHERE +pf.status = 'present' AND pf.id IN (\n"                                    \
  "     SELECT pef.media_file_id FROM episodes pe\n"                                    \
  "     JOIN episode_files pef ON pef.episode_id = pe.id WHERE pe.show_id = " show ")"

// Counts only films with at least one present file, the same set for which the film grid's inner
// join produces a group.
core::Result<int64_t> BrowseQueries::CountMovieItems(const core::Context& ctx, int64_t library_id) {
  return One<int64_t>(db(), ctx, R"(-- name: CountMovieItems :one
SELECT COUNT(*) FROM movies m
WHERE m.library_id = ?
  AND EXISTS (SELECT 1 FROM media_files f WHERE f.movie_id = m.id AND f.status = 'present'))",
                      {library_id});
}

// The count starts from the files; ?1 filters both the file's library and the show's, so a file
// linked to a series in another library is not counted. DISTINCT is needed because a file holding
// two episodes, or a series with many files, repeats rows.
core::Result<CountShowItemsRow> BrowseQueries::CountShowItems(const core::Context& ctx, int64_t library_id) {
  return One<CountShowItemsRow>(db(), ctx, R"(-- name: CountShowItems :one
SELECT COUNT(DISTINCT s.id) AS shows, COUNT(DISTINCT e.id) AS episodes
FROM media_files f
CROSS JOIN episode_files ef ON ef.media_file_id = f.id
CROSS JOIN episodes e ON e.id = ef.episode_id
CROSS JOIN shows s ON s.id = e.show_id
WHERE f.library_id = ?1 AND f.status = 'present' AND s.library_id = ?1)",
                                {library_id});
}

// Present files that are not extras (extra_kind IS NULL); COALESCE turns a library without any
// into 0 instead of NULL.
core::Result<Value> BrowseQueries::SumLibrarySize(const core::Context& ctx, int64_t library_id) {
  return One<Value>(db(), ctx, R"(-- name: SumLibrarySize :one
SELECT COALESCE(SUM(size), 0) AS total FROM media_files
WHERE library_id = ? AND status = 'present' AND extra_kind IS NULL)",
                    {library_id});
}

// Subquery a sums each film's present files by id, and movies is then joined once per group for
// the wide columns. A film without a present file makes no group and so has no row. The text has
// no ORDER BY, so the order of rows is not fixed.
core::Result<std::vector<ListMovieItemsRow>> BrowseQueries::ListMovieItems(const core::Context& ctx,
                                                                           int64_t library_id) {
  return Many<ListMovieItemsRow>(db(), ctx, "-- name: ListMovieItems :many\n" FILM_COLUMNS_SELECT FILM_SUMS_SELECT R"(
  WHERE fm.library_id = ?
  GROUP BY fm.id
) a
CROSS JOIN movies m ON m.id = a.id)",
                                 {library_id});
}

core::Result<std::vector<ListRecentlyAddedMovieItemsRow>> BrowseQueries::ListRecentlyAddedMovieItems(
    const core::Context& ctx, int64_t library_id, int64_t limit) {
  // The inner query sorts and limits the narrow groups by newest file, with the film id breaking
  // ties. The outer ORDER BY repeats that sort because a join is not bound to keep a subquery's
  // order; with a limit of 20, only twenty films are joined for their columns.
  return Many<ListRecentlyAddedMovieItemsRow>(
      db(), ctx, "-- name: ListRecentlyAddedMovieItems :many\n" FILM_COLUMNS_SELECT FILM_SUMS_SELECT R"(
  WHERE fm.library_id = ?
  GROUP BY fm.id
  ORDER BY added_at DESC, fm.id
  LIMIT ?
) a
CROSS JOIN movies m ON m.id = a.id
ORDER BY a.added_at DESC, m.id)",
      {library_id, limit});
}

core::Result<std::vector<ListRecentlyReleasedMovieItemsRow>> BrowseQueries::ListRecentlyReleasedMovieItems(
    const core::Context& ctx, int64_t library_id, int64_t limit) {
  // Films without a release date, or with an empty one, are left out; ties on the date fall to the
  // newest file and then to the id.
  return Many<ListRecentlyReleasedMovieItemsRow>(
      db(), ctx, "-- name: ListRecentlyReleasedMovieItems :many\n" FILM_COLUMNS_SELECT FILM_SUMS_SELECT R"(
  WHERE fm.library_id = ? AND fm.release_date IS NOT NULL AND fm.release_date != ''
  GROUP BY fm.id
  ORDER BY fm.release_date DESC, added_at DESC, fm.id
  LIMIT ?
) a
CROSS JOIN movies m ON m.id = a.id
ORDER BY m.release_date DESC, a.added_at DESC, m.id)",
      {library_id, limit});
}

core::Result<std::vector<ListShowItemsRow>> BrowseQueries::ListShowItems(const core::Context& ctx,
                                                                         int64_t library_id) {
  // All joins are inner, so a series shows up only when at least one of its episodes has a present
  // file.
  return Many<ListShowItemsRow>(db(), ctx, "-- name: ListShowItems :many\n" SERIES_ITEMS_SELECT R"(
WHERE s.library_id = ?
GROUP BY s.id)",
                                {library_id});
}

core::Result<std::vector<ListShowItemsByIDsRow>> BrowseQueries::ListShowItemsByIDs(const core::Context& ctx,
                                                                                   int64_t library_id,
                                                                                   const std::vector<int64_t>& ids) {
  // List binds the ids into the IN list at the SLICE marker; the library id stays ?1.
  return Many<ListShowItemsByIDsRow>(db(), ctx, "-- name: ListShowItemsByIDs :many\n" SERIES_ITEMS_SELECT R"(
WHERE s.library_id = ?1 AND s.id IN (/*SLICE:ids*/?)
GROUP BY s.id)",
                                     {library_id, List("ids", ids)});
}

core::Result<std::vector<CountEpisodesByShowsRow>> BrowseQueries::CountEpisodesByShows(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // Counts every episode of each series, whether or not it has files; a series with no episodes
  // gives no row.
  return Many<CountEpisodesByShowsRow>(db(), ctx, R"(-- name: CountEpisodesByShows :many
SELECT show_id, COUNT(*) AS episodes FROM episodes
WHERE show_id IN (/*SLICE:ids*/?)
GROUP BY show_id)",
                                       {List("ids", ids)});
}

core::Result<std::vector<ListRecentlyAddedEpisodeFilesRow>> BrowseQueries::ListRecentlyAddedEpisodeFiles(
    const core::Context& ctx, int64_t library_id, int64_t limit) {
  // INDEXED BY makes the scan walk files through the index on added time. A file linked to two
  // episodes gives two rows, and both count toward the limit; ties run by show, then the highest
  // season and episode first.
  return Many<ListRecentlyAddedEpisodeFilesRow>(db(), ctx, R"(-- name: ListRecentlyAddedEpisodeFiles :many
SELECT e.id AS episode_id, e.show_id, e.number AS episode_number, e.title AS episode_title, e.air_date,
  e.still_path, se.id AS season_id, se.number AS season_number, se.episode_count AS season_episode_count,
  f.id AS file_id, f.added_at, f.height
FROM media_files f INDEXED BY media_files_added_idx
CROSS JOIN episode_files ef ON ef.media_file_id = f.id
CROSS JOIN episodes e ON e.id = ef.episode_id
CROSS JOIN seasons se ON se.id = e.season_id
WHERE f.library_id = ? AND f.status = 'present'
ORDER BY f.added_at DESC, e.show_id, se.number DESC, e.number DESC
LIMIT ?)",
                                                {library_id, limit});
}

core::Result<std::vector<ListNewEpisodeFilesRow>> BrowseQueries::ListNewEpisodeFiles(
    const core::Context& ctx, int64_t user_id, int64_t library_id, std::string_view lower,
    const std::optional<std::string>& upper, int64_t limit) {
  // ?3 bounds both the file's added time and the episode's air date, and ?4 caps the air date.
  // seen is a watch state for this episode that is completed or has a position past zero; follows
  // is any completed episode of the same show for the user.
  return Many<ListNewEpisodeFilesRow>(db(), ctx, R"(-- name: ListNewEpisodeFiles :many
SELECT e.id AS episode_id, e.show_id, e.number AS episode_number, e.title, e.overview, e.air_date,
  e.runtime_min, se.number AS season_number, s.title AS show_title, s.poster_path AS show_poster_path,
  s.backdrop_path AS show_backdrop_path, f.id AS file_id, f.added_at, f.height,
  EXISTS (
    SELECT 1 FROM watch_state w
    WHERE w.user_id = ?1 AND w.item_type = 'episode' AND w.item_id = e.id
      AND (w.completed = 1 OR w.position_ms > 0)
  ) AS seen,
  EXISTS (
    SELECT 1 FROM episodes fe INDEXED BY episodes_show_air_date_idx
    CROSS JOIN watch_state fw
      ON fw.user_id = ?1 AND fw.item_type = 'episode' AND fw.item_id = fe.id AND fw.completed = 1
    WHERE fe.show_id = e.show_id
  ) AS follows
FROM media_files f INDEXED BY media_files_added_idx
CROSS JOIN episode_files ef ON ef.media_file_id = f.id
CROSS JOIN episodes e ON e.id = ef.episode_id
CROSS JOIN seasons se ON se.id = e.season_id
CROSS JOIN shows s ON s.id = e.show_id
WHERE f.library_id = ?2 AND f.status = 'present' AND f.added_at >= ?3
  AND e.air_date >= ?3 AND e.air_date <= ?4
ORDER BY f.added_at DESC
LIMIT ?5)",
                                      {user_id, library_id, lower, upper, limit});
}

// The pick step sorts and limits narrow rows; the wide episode and series
// rows, the file pick and the newest added time are read for the picked
// episodes only.
core::Result<std::vector<ListRecentlyAiredEpisodesRow>> BrowseQueries::ListRecentlyAiredEpisodes(
    const core::Context& ctx, int64_t library_id, const std::optional<std::string>& lower,
    const std::optional<std::string>& upper, int64_t limit) {
  // picked sorts and limits only narrow columns; the episode and show rows are joined only for the
  // picked ids, and the outer ORDER BY repeats the sort. Episodes without files are picked as
  // well. file_id is the tallest present file, 0 when there is none, and added_at is the newest
  // present file's time, '' when there is none.
  return Many<ListRecentlyAiredEpisodesRow>(db(), ctx, R"(-- name: ListRecentlyAiredEpisodes :many
WITH picked AS (
  SELECT pe.id, pe.air_date, ps.title AS show_title, pse.number AS season_number, pe.number AS episode_number
  FROM shows ps
  CROSS JOIN episodes pe ON pe.show_id = ps.id
  CROSS JOIN seasons pse ON pse.id = pe.season_id
  WHERE ps.library_id = ?1 AND pe.air_date >= ?2 AND pe.air_date <= ?3
  ORDER BY pe.air_date DESC, ps.title, pse.number, pe.number
  LIMIT ?4
)
SELECT e.id, e.season_id, e.show_id, e.number, e.title, e.overview, e.air_date, e.still_path, e.runtime_min,
  e.rating, e.file_named, p.season_number, s.title AS show_title, s.poster_path AS show_poster_path,
  s.backdrop_path AS show_backdrop_path, s.tmdb_id AS show_tmdb_id,
  COALESCE((
    SELECT vf.id FROM episode_files vef
    CROSS JOIN media_files vf ON vf.id = vef.media_file_id
    WHERE vef.episode_id = e.id AND vf.status = 'present'
    ORDER BY vf.height DESC
    LIMIT 1
  ), 0) AS file_id,
  COALESCE((
    SELECT MAX(af.added_at) FROM episode_files aef
    CROSS JOIN media_files af ON af.id = aef.media_file_id
    WHERE aef.episode_id = e.id AND af.status = 'present'
  ), '') AS added_at
FROM picked p
CROSS JOIN episodes e ON e.id = p.id
CROSS JOIN shows s ON s.id = e.show_id
ORDER BY p.air_date DESC, p.show_title, p.season_number, p.episode_number)",
                                            {library_id, lower, upper, limit});
}

core::Result<GetShowFileStatsRow> BrowseQueries::GetShowFileStats(const core::Context& ctx, int64_t show_id) {
  // An aggregate without GROUP BY returns one row, so a series with no present file gets a row of
  // NULLs. total_size reuses SHOW_PRESENT_SIZE with ?1, so a file holding two episodes is summed
  // once.
  return One<GetShowFileStatsRow>(db(), ctx, "-- name: GetShowFileStats :one\n"
                                  "SELECT MAX(f.added_at) AS added_at, MAX(f.height) AS max_height,\n"
                                  "  MAX(CASE WHEN f.hdr != '' THEN 1 ELSE 0 END) AS has_hdr,\n"
                                  "  (" SHOW_PRESENT_SIZE("?1") ") AS total_size\n" R"(FROM episodes e
JOIN episode_files ef ON ef.episode_id = e.id
JOIN media_files f ON f.id = ef.media_file_id AND f.status = 'present'
WHERE e.show_id = ?1)",
                                  {show_id});
}

core::Result<int64_t> BrowseQueries::ListShowFiles(const core::Context& ctx, int64_t show_id) {
  // Returns a count, not a list: the distinct present files linked to the series' episodes, so a
  // file holding two episodes counts once.
  return One<int64_t>(db(), ctx, R"(-- name: ListShowFiles :one
SELECT COUNT(DISTINCT f.id) FROM episodes e
JOIN episode_files ef ON ef.episode_id = e.id
JOIN media_files f ON f.id = ef.media_file_id AND f.status = 'present'
WHERE e.show_id = ?)",
                      {show_id});
}

core::Result<std::vector<ListShowSeasonsRow>> BrowseQueries::ListShowSeasons(const core::Context& ctx,
                                                                             int64_t show_id) {
  // One row per season of the show, in number order, including seasons with no episodes (both
  // counts 0). available_count counts episodes with at least one present file; file_named_count
  // counts episodes marked file_named.
  return Many<ListShowSeasonsRow>(db(), ctx, R"(-- name: ListShowSeasons :many
SELECT )" PELLUCINE_SEASON_COLUMNS R"(,
  (SELECT COUNT(DISTINCT e.id) FROM episodes e
   JOIN episode_files ef ON ef.episode_id = e.id
   JOIN media_files f ON f.id = ef.media_file_id AND f.status = 'present'
   WHERE e.season_id = seasons.id) AS available_count,
  (SELECT COUNT(*) FROM episodes e WHERE e.season_id = seasons.id AND e.file_named = 1) AS file_named_count
FROM seasons
WHERE show_id = ?
ORDER BY number)",
                                  {show_id});
}

core::Result<std::vector<ListSeasonFilesRow>> BrowseQueries::ListSeasonFiles(const core::Context& ctx,
                                                                             int64_t season_id) {
  // Every linked file of the season's episodes, whatever its status, one row per episode-file
  // link, ordered by path; a file holding two episodes appears twice.
  return Many<ListSeasonFilesRow>(db(), ctx, R"(-- name: ListSeasonFiles :many
SELECT episode_files.episode_id, )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM episode_files
JOIN media_files ON media_files.id = episode_files.media_file_id
WHERE episode_files.episode_id IN (SELECT id FROM episodes WHERE season_id = ?)
ORDER BY path)",
                                  {season_id});
}

core::Result<std::vector<Movie>> BrowseQueries::ListMoviesByTMDB(const core::Context& ctx, int64_t tmdb_id) {
  // Films with this TMDB id in any library, kept only when they have a present file and ordered by
  // library and then id; INDEXED BY forces the TMDB index.
  return Many<Movie>(db(), ctx, R"(-- name: ListMoviesByTMDB :many
SELECT )" PELLUCINE_MOVIE_COLUMNS R"(
FROM movies INDEXED BY movies_tmdb_idx
WHERE tmdb_id = ?
  AND EXISTS (SELECT 1 FROM media_files f WHERE f.movie_id = movies.id AND f.status = 'present')
ORDER BY library_id, id)",
                     {tmdb_id});
}

core::Result<std::vector<Show>> BrowseQueries::ListShowsByTMDB(const core::Context& ctx, int64_t tmdb_id) {
  // The same for series: a series counts only when one of its episodes links to a present file.
  return Many<Show>(db(), ctx, R"(-- name: ListShowsByTMDB :many
SELECT )" PELLUCINE_SHOW_COLUMNS R"(
FROM shows INDEXED BY shows_tmdb_idx
WHERE tmdb_id = ?
  AND EXISTS (
    SELECT 1 FROM episodes e
    CROSS JOIN episode_files ef ON ef.episode_id = e.id
    CROSS JOIN media_files f ON f.id = ef.media_file_id
    WHERE e.show_id = shows.id AND f.status = 'present'
  )
ORDER BY library_id, id)",
                    {tmdb_id});
}

}  // namespace pellucine::db
