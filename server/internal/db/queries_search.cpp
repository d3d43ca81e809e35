/*
 * Runs the SQL behind title search and the reads that follow it, each through the shared Many
 * helper with positional parameters. The three Search methods put a match expression into a
 * table-valued search function, and the three Scan methods apply LIKE patterns to the same search
 * tables. Both forms return only titles that have at least one media file with status 'present',
 * plus a 0/1 legacy flag from a separate containment pattern. The ByIDs and watch-state reads then
 * load or mark a chosen id list. The ScanRow overloads turn result rows into records, field by
 * field in SELECT order.
 */
#include "db/queries_search.h"

#include "db/stmt.h"

namespace pellucine::db {

core::Status ScanRow(Row& r, SearchMovieTitlesRow& out) {
  // Scan binds by position, so the argument order must match the SELECT column order of the query
  // that returns this row type. Reordering either side silently swaps values.
  return r.Scan(out.ID, out.Title, out.OriginalTitle, out.Year, out.Legacy);
}
core::Status ScanRow(Row& r, SearchEpisodeTitlesRow& out) {
  return r.Scan(out.ID, out.Title, out.Number, out.SeasonNumber, out.ShowTitle, out.Legacy);
}
core::Status ScanRow(Row& r, ListSearchEpisodesByIDsRow& out) {
  // Sixteen values, matching the sixteen SELECT columns of ListSearchEpisodesByIDs, ending with
  // the computed file_id.
  return r.Scan(out.ID, out.SeasonID, out.ShowID, out.Number, out.Title, out.Overview, out.AirDate, out.StillPath,
                out.RuntimeMin, out.Rating, out.FileNamed, out.SeasonNumber, out.ShowTitle, out.ShowPosterPath,
                out.ShowTmdbID, out.FileID);
}
core::Status ScanRow(Row& r, ListShowWatchedCountsByIDsRow& out) { return r.Scan(out.ShowID, out.Watched); }
core::Status ScanRow(Row& r, ListWatchStatesForItemsRow& out) {
  return r.Scan(out.ItemID, out.Completed, out.PositionMs, out.DurationMs);
}

// The search table comes first and the title rows are joined to it in a
// fixed order (CROSS JOIN): the index or the scan decides which rows are
// read, and only those are probed for a present file.

core::Result<std::vector<SearchMovieTitlesRow>> SearchQueries::SearchMovieTitles(const core::Context& ctx,
                                                                                 std::string_view legacy,
                                                                                 std::string_view match) {
  // ?1 is used twice, so legacy is bound once. The COALESCE turns a NULL original_title into 0
  // instead of making the whole OR NULL when the title does not match. The flag is therefore
  // always 0 or 1: "%spider-man%" against "Spider-Man" with no original title gives 1, because
  // ASCII LIKE ignores case.
  return Many<SearchMovieTitlesRow>(db(), ctx, R"(-- name: SearchMovieTitles :many
SELECT m.id, m.title, m.original_title, m.year,
  CAST(m.title LIKE ?1 OR COALESCE(m.original_title LIKE ?1, 0) AS INTEGER) AS legacy
FROM movies_search(CAST(?2 AS TEXT)) AS s
CROSS JOIN movies AS m ON m.id = s.rowid
WHERE EXISTS (SELECT 1 FROM media_files AS f WHERE f.movie_id = m.id AND f.status = 'present'))",
                                    {legacy, match});
}

core::Result<std::vector<SearchShowTitlesRow>> SearchQueries::SearchShowTitles(const core::Context& ctx,
                                                                               std::string_view legacy,
                                                                               std::string_view match) {
  // A show counts as playable when any of its episodes has a linked media file that is present.
  // The EXISTS stops at the first such file, so a show with many files is still returned once.
  return Many<SearchShowTitlesRow>(db(), ctx, R"(-- name: SearchShowTitles :many
SELECT sh.id, sh.title, sh.original_title, sh.year,
  CAST(sh.title LIKE ?1 OR COALESCE(sh.original_title LIKE ?1, 0) AS INTEGER) AS legacy
FROM shows_search(CAST(?2 AS TEXT)) AS s
CROSS JOIN shows AS sh ON sh.id = s.rowid
WHERE EXISTS (
  SELECT 1 FROM episodes AS e
  CROSS JOIN episode_files AS ef ON ef.episode_id = e.id
  CROSS JOIN media_files AS f ON f.id = ef.media_file_id
  WHERE e.show_id = sh.id AND f.status = 'present'))",
                                   {legacy, match});
}

core::Result<std::vector<SearchEpisodeTitlesRow>> SearchQueries::SearchEpisodeTitles(const core::Context& ctx,
                                                                                     std::string_view legacy,
                                                                                     std::string_view match) {
  // Episodes have no original title, so legacy tests e.title alone. Season and show are joined
  // only to supply se.number and sh.title for display.
  return Many<SearchEpisodeTitlesRow>(db(), ctx, R"(-- name: SearchEpisodeTitles :many
SELECT e.id, e.title, e.number, se.number, sh.title, CAST(e.title LIKE ?1 AS INTEGER) AS legacy
FROM episodes_search(CAST(?2 AS TEXT)) AS s
CROSS JOIN episodes AS e ON e.id = s.rowid
CROSS JOIN seasons AS se ON se.id = e.season_id
CROSS JOIN shows AS sh ON sh.id = e.show_id
WHERE EXISTS (
  SELECT 1 FROM episode_files AS ef
  CROSS JOIN media_files AS f ON f.id = ef.media_file_id
  WHERE ef.episode_id = e.id AND f.status = 'present'))",
                                      {legacy, match});
}

core::Result<std::vector<ScanMovieTitlesRow>> SearchQueries::ScanMovieTitles(const core::Context& ctx,
                                                                             const ScanParams& p) {
  // The search table is read here with a plain LIKE scan rather than a match expression. The
  // parameters are, in order, ?1 Legacy, ?2 to ?4 the three word patterns, and ?5 Title. Every
  // word pattern must match s.words. An empty pattern matches only an empty words value, so with
  // three empty patterns the title test alone can select a row.
  return Many<ScanMovieTitlesRow>(db(), ctx, R"(-- name: ScanMovieTitles :many
SELECT m.id, m.title, m.original_title, m.year,
  CAST(m.title LIKE ?1 OR COALESCE(m.original_title LIKE ?1, 0) AS INTEGER) AS legacy
FROM movies_search AS s
CROSS JOIN movies AS m ON m.id = s.rowid
WHERE ((s.words LIKE ?2 AND s.words LIKE ?3 AND s.words LIKE ?4) OR s.title LIKE ?5 OR s.original_title LIKE ?5)
  AND EXISTS (SELECT 1 FROM media_files AS f WHERE f.movie_id = m.id AND f.status = 'present'))",
                                  {p.Legacy, p.Word1, p.Word2, p.Word3, p.Title});
}

core::Result<std::vector<ScanShowTitlesRow>> SearchQueries::ScanShowTitles(const core::Context& ctx,
                                                                           const ScanParams& p) {
  // Same word and title rule as the movie scan, with the show playability test from
  // SearchShowTitles.
  return Many<ScanShowTitlesRow>(db(), ctx, R"(-- name: ScanShowTitles :many
SELECT sh.id, sh.title, sh.original_title, sh.year,
  CAST(sh.title LIKE ?1 OR COALESCE(sh.original_title LIKE ?1, 0) AS INTEGER) AS legacy
FROM shows_search AS s
CROSS JOIN shows AS sh ON sh.id = s.rowid
WHERE ((s.words LIKE ?2 AND s.words LIKE ?3 AND s.words LIKE ?4) OR s.title LIKE ?5 OR s.original_title LIKE ?5)
  AND EXISTS (
    SELECT 1 FROM episodes AS e
    CROSS JOIN episode_files AS ef ON ef.episode_id = e.id
    CROSS JOIN media_files AS f ON f.id = ef.media_file_id
    WHERE e.show_id = sh.id AND f.status = 'present'))",
                                 {p.Legacy, p.Word1, p.Word2, p.Word3, p.Title});
}

core::Result<std::vector<ScanEpisodeTitlesRow>> SearchQueries::ScanEpisodeTitles(const core::Context& ctx,
                                                                                 const ScanParams& p) {
  // ?5 is tested against s.title only, because episodes have no original title. Title is still the
  // fifth bound value.
  return Many<ScanEpisodeTitlesRow>(db(), ctx, R"(-- name: ScanEpisodeTitles :many
SELECT e.id, e.title, e.number, se.number, sh.title, CAST(e.title LIKE ?1 AS INTEGER) AS legacy
FROM episodes_search AS s
CROSS JOIN episodes AS e ON e.id = s.rowid
CROSS JOIN seasons AS se ON se.id = e.season_id
CROSS JOIN shows AS sh ON sh.id = e.show_id
WHERE ((s.words LIKE ?2 AND s.words LIKE ?3 AND s.words LIKE ?4) OR s.title LIKE ?5)
  AND EXISTS (
    SELECT 1 FROM episode_files AS ef
    CROSS JOIN media_files AS f ON f.id = ef.media_file_id
    WHERE ef.episode_id = e.id AND f.status = 'present'))",
                                    {p.Legacy, p.Word1, p.Word2, p.Word3, p.Title});
}

core::Result<std::vector<Movie>> SearchQueries::ListMoviesByIDs(const core::Context& ctx,
                                                                const std::vector<int64_t>& ids) {
  return Many<Movie>(db(), ctx, R"(-- name: ListMoviesByIDs :many
SELECT )" PELLUCINE_MOVIE_COLUMNS R"( FROM movies WHERE id IN (/*SLICE:ids*/?))",
                     {List("ids", ids)});
}

core::Result<std::vector<Show>> SearchQueries::ListShowsByIDs(const core::Context& ctx,
                                                              const std::vector<int64_t>& ids) {
  // Like ListMoviesByIDs: unmatched ids give no row, and the row order is not tied to the order of
  // ids.
  return Many<Show>(db(), ctx, R"(-- name: ListShowsByIDs :many
SELECT )" PELLUCINE_SHOW_COLUMNS R"( FROM shows WHERE id IN (/*SLICE:ids*/?))",
                    {List("ids", ids)});
}

core::Result<std::vector<ListSearchEpisodesByIDsRow>> SearchQueries::ListSearchEpisodesByIDs(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // file_id is the largest id among the episode's present files. max over no rows is NULL, and
  // COALESCE turns that into 0, so 0 means nothing playable. The episode row itself is returned
  // either way. The inner JOINs drop an episode whose season or show row is absent.
  return Many<ListSearchEpisodesByIDsRow>(db(), ctx, R"(-- name: ListSearchEpisodesByIDs :many
SELECT e.id, e.season_id, e.show_id, e.number, e.title, e.overview, e.air_date, e.still_path, e.runtime_min,
  e.rating, e.file_named, se.number, sh.title, sh.poster_path, sh.tmdb_id,
  CAST(COALESCE((
    SELECT max(f.id) FROM episode_files AS ef
    CROSS JOIN media_files AS f ON f.id = ef.media_file_id
    WHERE ef.episode_id = e.id AND f.status = 'present'), 0) AS INTEGER) AS file_id
FROM episodes AS e
JOIN seasons AS se ON se.id = e.season_id
JOIN shows AS sh ON sh.id = e.show_id
WHERE e.id IN (/*SLICE:ids*/?))",
                                          {List("ids", ids)});
}

core::Result<std::vector<ListShowWatchedCountsByIDsRow>> SearchQueries::ListShowWatchedCountsByIDs(
    const core::Context& ctx, int64_t user_id, const std::vector<int64_t>& show_ids) {
  // user_id is the first ? and the show_ids slice follows, so the bind list keeps that order. Only
  // completed episode watches whose episode has a present file count. DISTINCT counts each episode
  // once even if several watch_state rows point at it. A show with no such episode produces no row
  // rather than a 0.
  return Many<ListShowWatchedCountsByIDsRow>(db(), ctx, R"(-- name: ListShowWatchedCountsByIDs :many
SELECT e.show_id, count(DISTINCT e.id)
FROM watch_state AS ws
CROSS JOIN episodes AS e ON e.id = ws.item_id
WHERE ws.user_id = ? AND ws.item_type = 'episode' AND ws.completed = 1
  AND e.show_id IN (/*SLICE:show_ids*/?)
  AND EXISTS (
    SELECT 1 FROM episode_files AS ef
    CROSS JOIN media_files AS f ON f.id = ef.media_file_id
    WHERE ef.episode_id = e.id AND f.status = 'present')
GROUP BY e.show_id)",
                                             {user_id, List("show_ids", show_ids)});
}

core::Result<std::vector<ListWatchStatesForItemsRow>> SearchQueries::ListWatchStatesForItems(
    const core::Context& ctx, int64_t user_id, std::string_view item_type, const std::vector<int64_t>& ids) {
  // item_type must equal the stored value exactly. An item with no watch_state row for this user
  // gives no row, so callers treat absence as unwatched.
  return Many<ListWatchStatesForItemsRow>(db(), ctx, R"(-- name: ListWatchStatesForItems :many
SELECT item_id, completed, position_ms, duration_ms FROM watch_state
WHERE user_id = ? AND item_type = ? AND item_id IN (/*SLICE:ids*/?))",
                                          {user_id, item_type, List("ids", ids)});
}

}  // namespace pellucine::db
