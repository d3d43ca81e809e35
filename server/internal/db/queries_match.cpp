/*
 * Runs the SQL behind matching media files to titles: it lists files waiting to be matched, counts
 * them per library and status, looks up shows, seasons and episodes, reports which episodes are
 * watched or guarded, and creates and removes seasons and episodes made from file names
 * (file_named = 1). Every method hands one fixed statement and its positional arguments to the
 * Many, One, Exec or ExecRows helpers, and the ScanRow overloads fill row structs in the column
 * order of their SELECT. File-named rows are cleaned up episodes first, then seasons, because the
 * season deletes only remove seasons with no episodes left.
 */
#include "db/queries_match.h"
#include "db/stmt.h"

namespace pellucine::db {

// Scan order must match the twelve columns of ListFilesNeedingMatch, ending with the computed
// file_named flag; reordering either side shifts values into the wrong fields.
core::Status ScanRow(Row& r, ListFilesNeedingMatchRow& out) {
  return r.Scan(out.ID, out.Path, out.Size, out.Parsed, out.Height, out.DurationMs, out.AddedAt,
                out.MatchStatus, out.MatchError, out.MatchCandidates, out.MatchIgnored, out.FileNamed);
}

// Matches CountMediaFilesByMatch's columns: library_id, match_status, count.
core::Status ScanRow(Row& r, CountMediaFilesByMatchRow& out) {
  return r.Scan(out.LibraryID, out.MatchStatus, out.Count);
}

// Follows ListShowFileEpisodes' column order: file id, season number, episode number.
core::Status ScanRow(Row& r, ListShowFileEpisodesRow& out) {
  return r.Scan(out.MediaFileID, out.SeasonNumber, out.EpisodeNumber);
}

// Column order of ListShowWatchedEpisodes: episode id, season number, episode number.
core::Status ScanRow(Row& r, ListShowWatchedEpisodesRow& out) {
  return r.Scan(out.ID, out.SeasonNumber, out.EpisodeNumber);
}

// Episode id then season id, as selected by ListFilelessFileNamedEpisodes.
core::Status ScanRow(Row& r, ListFilelessFileNamedEpisodesRow& out) { return r.Scan(out.ID, out.SeasonID); }

core::Result<std::vector<MediaFile>> MatchQueries::ListPendingMatches(const core::Context& ctx,
                                                                 int64_t library_id) {
  // Only present, non-extra files that are neither locked nor ignored and still 'pending'; files
  // already tried and left 'unmatched' or 'failed' are not returned. Sorted by path.
  return Many<MediaFile>(db(), ctx, R"(-- name: ListPendingMatches :many
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM media_files
WHERE library_id = ? AND status = 'present' AND extra_kind IS NULL
  AND match_locked = 0 AND match_ignored = 0 AND match_status = 'pending'
ORDER BY path)",
                         {library_id});
}

core::Result<std::vector<MediaFile>> MatchQueries::ListFilesToRematch(const core::Context& ctx,
                                                                 int64_t library_id) {
  // Same filters as ListPendingMatches but widened to 'unmatched' and 'failed', so a rematch
  // retries earlier misses while locked, ignored and other-status files stay out.
  return Many<MediaFile>(db(), ctx, R"(-- name: ListFilesToRematch :many
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM media_files
WHERE library_id = ? AND status = 'present' AND extra_kind IS NULL
  AND match_locked = 0 AND match_ignored = 0
  AND match_status IN ('pending', 'unmatched', 'failed')
ORDER BY path)",
                         {library_id});
}

core::Result<std::vector<ListFilesNeedingMatchRow>> MatchQueries::ListFilesNeedingMatch(const core::Context& ctx,
                                                                                   int64_t library_id) {
  // Unlike the two lists above, this one keeps locked and ignored files and returns match_ignored
  // so the caller sees them. file_named is 1 when any episode linked to the file was made from a
  // file name. INDEXED BY makes SQLite fail the statement if media_files_match_idx is missing or
  // unusable instead of choosing another plan.
  return Many<ListFilesNeedingMatchRow>(db(), ctx, R"(-- name: ListFilesNeedingMatch :many
SELECT f.id, f.path, f.size, f.parsed, f.height, f.duration_ms, f.added_at, f.match_status,
  f.match_error, f.match_candidates, f.match_ignored,
  EXISTS (
    SELECT 1 FROM episode_files ef
    JOIN episodes e ON e.id = ef.episode_id
    WHERE ef.media_file_id = f.id AND e.file_named = 1
  ) AS file_named
FROM media_files f INDEXED BY media_files_match_idx
WHERE f.library_id = ? AND f.match_status IN ('pending', 'unmatched', 'failed')
  AND f.extra_kind IS NULL AND f.status = 'present'
ORDER BY f.path)",
                                        {library_id});
}

core::Result<std::vector<CountMediaFilesByMatchRow>> MatchQueries::CountMediaFilesByMatch(
    const core::Context& ctx) {
  // Counts across all libraries, one row per library and status that has at least one file; a
  // status with no files yields no row, so absence means zero. Ignored files are left out, locked
  // ones are not.
  return Many<CountMediaFilesByMatchRow>(db(), ctx, R"(-- name: CountMediaFilesByMatch :many
SELECT library_id, match_status, count(*) AS count
FROM media_files INDEXED BY media_files_match_idx
WHERE match_status IN ('pending', 'unmatched', 'failed') AND extra_kind IS NULL
  AND status = 'present' AND match_ignored = 0
GROUP BY library_id, match_status)");
}

core::Result<Show> MatchQueries::GetShowByTMDB(const core::Context& ctx, int64_t library_id, int64_t tmdb_id) {
  // Looked up per library, so the same TMDB id can resolve to different shows in different
  // libraries.
  return One<Show>(db(), ctx, R"(-- name: GetShowByTMDB :one
SELECT )" PELLUCINE_SHOW_COLUMNS R"(
FROM shows WHERE library_id = ? AND tmdb_id = ?)",
                   {library_id, tmdb_id});
}

// from/to: the folder followed by "/" and by "0", which bound exactly the
// paths below it.
core::Result<Show> MatchQueries::GetShowForFolder(const core::Context& ctx, std::string_view from,
                                             std::string_view to, int64_t library_id) {
  // Finds a show in the library that already has an episode linked to a file under the folder.
  // Example: folder /m/tv/Show gives from /m/tv/Show/ and to /m/tv/Show0; /m/tv/Show/e1.mkv falls
  // in range, while /m/tv/Show2/x.mkv does not because '2' sorts after '0'. LIMIT 1 without ORDER
  // BY leaves the pick unspecified if several shows qualify; CROSS JOIN fixes SQLite's join order
  // to start from the path range.
  return One<Show>(db(), ctx, R"(-- name: GetShowForFolder :one
SELECT s.id, s.library_id, s.tmdb_id, s.title, s.original_title, s.year, s.first_air_date,
  s.overview, s.status, s.genres, s.rating, s.poster_path, s.backdrop_path, s.created_at,
  s.updated_at, s.last_air_date, s.next_air_date, s.credits, s.content_rating,
  s.poster_tmdb, s.poster_source, s.related_checked_at, s.crew, s.cast_checked_at
FROM media_files f
CROSS JOIN episode_files ef ON ef.media_file_id = f.id
CROSS JOIN episodes e ON e.id = ef.episode_id
CROSS JOIN shows s ON s.id = e.show_id
WHERE f.path >= ?1 AND f.path < ?2 AND s.library_id = ?3
LIMIT 1)",
                   {from, to, library_id});
}

core::Result<Season> MatchQueries::GetSeasonByNumber(const core::Context& ctx, int64_t show_id, int64_t number) {
  // Seasons are unique per show and number (the conflict target in InsertFileNamedSeason), so at
  // most one row matches.
  return One<Season>(db(), ctx, R"(-- name: GetSeasonByNumber :one
SELECT )" PELLUCINE_SEASON_COLUMNS R"(
FROM seasons WHERE show_id = ? AND number = ?)",
                     {show_id, number});
}

core::Result<Episode> MatchQueries::GetEpisodeByNumber(const core::Context& ctx, int64_t season_id,
                                                  int64_t number) {
  // Likewise unique per season and number, the conflict target in InsertFileNamedEpisode.
  return One<Episode>(db(), ctx, R"(-- name: GetEpisodeByNumber :one
SELECT )" PELLUCINE_EPISODE_COLUMNS R"(
FROM episodes WHERE season_id = ? AND number = ?)",
                      {season_id, number});
}

core::Result<std::vector<Episode>> MatchQueries::ListShowEpisodesByAirDate(
    const core::Context& ctx, int64_t show_id, const std::optional<std::string>& air_date) {
  // If air_date is bound as NULL, 'air_date = ?' is never true in SQL, so no episodes come back
  // rather than the undated ones.
  return Many<Episode>(db(), ctx, R"(-- name: ListShowEpisodesByAirDate :many
SELECT )" PELLUCINE_EPISODE_COLUMNS R"(
FROM episodes WHERE show_id = ? AND air_date = ?
ORDER BY number)",
                       {show_id, air_date});
}

core::Result<std::vector<ListShowFileEpisodesRow>> MatchQueries::ListShowFileEpisodes(const core::Context& ctx,
                                                                                 int64_t show_id) {
  // One row per file-episode link; a file covering several episodes yields several adjacent rows,
  // ordered by season and episode within each file.
  return Many<ListShowFileEpisodesRow>(db(), ctx, R"(-- name: ListShowFileEpisodes :many
SELECT ef.media_file_id, s.number AS season_number, e.number AS episode_number
FROM episodes e
JOIN seasons s ON s.id = e.season_id
JOIN episode_files ef ON ef.episode_id = e.id
WHERE e.show_id = ?
ORDER BY ef.media_file_id, s.number, e.number)",
                                       {show_id});
}

core::Result<std::vector<ListShowWatchedEpisodesRow>> MatchQueries::ListShowWatchedEpisodes(
    const core::Context& ctx, int64_t show_id) {
  // DISTINCT collapses several watch_state rows for one episode, such as those of different users,
  // so each watched episode appears once.
  return Many<ListShowWatchedEpisodesRow>(db(), ctx, R"(-- name: ListShowWatchedEpisodes :many
SELECT DISTINCT e.id, s.number AS season_number, e.number AS episode_number
FROM episodes e
CROSS JOIN seasons s ON s.id = e.season_id
CROSS JOIN watch_state w ON w.item_type = 'episode' AND w.item_id = e.id
WHERE e.show_id = ?)",
                                          {show_id});
}

core::Result<std::vector<ListShowGuardedEpisodesRow>> MatchQueries::ListShowGuardedEpisodes(
    const core::Context& ctx, int64_t show_id) {
  // Same shape as ListShowWatchedEpisodes, but driven by watch_guards rows.
  return Many<ListShowGuardedEpisodesRow>(db(), ctx, R"(-- name: ListShowGuardedEpisodes :many
SELECT DISTINCT e.id, s.number AS season_number, e.number AS episode_number
FROM episodes e
CROSS JOIN seasons s ON s.id = e.season_id
CROSS JOIN watch_guards g ON g.item_type = 'episode' AND g.item_id = e.id
WHERE e.show_id = ?)",
                                          {show_id});
}

core::Result<int64_t> MatchQueries::CountMovieWatchStates(const core::Context& ctx, int64_t item_id) {
  // Counts the movie's rows across all users; zero means no watch state exists for it at all.
  return One<int64_t>(db(), ctx, R"(-- name: CountMovieWatchStates :one
SELECT count(*) FROM watch_state WHERE item_type = 'movie' AND item_id = ?)",
                      {item_id});
}

// An existing season or episode of that number, TMDB's or file-named, stays
// untouched, so TMDB rows are never marked as made from a file name.
core::Status MatchQueries::InsertFileNamedSeason(const core::Context& ctx, int64_t show_id, int64_t number,
                                            std::string_view name) {
  // A conflict is skipped silently and Exec returns no id, so the season's id, new or existing,
  // has to be read back with GetSeasonByNumber.
  return Exec(db(), ctx, R"(-- name: InsertFileNamedSeason :exec
INSERT INTO seasons (show_id, number, name, file_named) VALUES (?, ?, ?, 1)
ON CONFLICT (show_id, number) DO NOTHING)",
              {show_id, number, name});
}

core::Status MatchQueries::InsertFileNamedEpisode(const core::Context& ctx, int64_t season_id, int64_t show_id,
                                             int64_t number, std::string_view title) {
  // show_id is stored alongside season_id because show-scoped queries here, such as
  // ListShowEpisodesByAirDate and SweepFileNamedEpisodes, filter on episodes.show_id directly.
  return Exec(db(), ctx, R"(-- name: InsertFileNamedEpisode :exec
INSERT INTO episodes (season_id, show_id, number, title, file_named) VALUES (?, ?, ?, ?, 1)
ON CONFLICT (season_id, number) DO NOTHING)",
              {season_id, show_id, number, title});
}

// Ordered by season, then episode: callers pair these with a new result's
// episodes in that order.
core::Result<std::vector<int64_t>> MatchQueries::ListFileNamedEpisodesForFile(const core::Context& ctx,
                                                                         int64_t media_file_id) {
  // TMDB episodes linked to the same file are not returned.
  return Many<int64_t>(db(), ctx, R"(-- name: ListFileNamedEpisodesForFile :many
SELECT e.id
FROM episode_files ef
CROSS JOIN episodes e ON e.id = ef.episode_id
CROSS JOIN seasons s ON s.id = e.season_id
WHERE ef.media_file_id = ? AND e.file_named = 1
ORDER BY s.number, e.number)",
                       {media_file_id});
}

core::Result<std::vector<ListFilelessFileNamedEpisodesRow>> MatchQueries::ListFilelessFileNamedEpisodes(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // Narrows the given ids to file-named episodes with no file link left, returning each one's
  // season so those seasons can then go to DeleteEmptyFileNamedSeasons.
  return Many<ListFilelessFileNamedEpisodesRow>(db(), ctx, R"(-- name: ListFilelessFileNamedEpisodes :many
SELECT e.id, e.season_id
FROM episodes e
WHERE e.id IN (/*SLICE:ids*/?) AND e.file_named = 1
  AND NOT EXISTS (SELECT 1 FROM episode_files ef WHERE ef.episode_id = e.id)
ORDER BY e.id)",
                                                {List("ids", ids)});
}

core::Status MatchQueries::DeleteFilelessFileNamedEpisodes(const core::Context& ctx,
                                                      const std::vector<int64_t>& ids) {
  // Repeats the file-named and no-link checks inside the DELETE, so a TMDB episode, or one that
  // gained a file link after being listed, is kept even if its id is passed.
  return Exec(db(), ctx, R"(-- name: DeleteFilelessFileNamedEpisodes :exec
DELETE FROM episodes
WHERE id IN (/*SLICE:ids*/?) AND file_named = 1
  AND NOT EXISTS (SELECT 1 FROM episode_files ef WHERE ef.episode_id = episodes.id))",
              {List("ids", ids)});
}

core::Status MatchQueries::DeleteEmptyFileNamedSeasons(const core::Context& ctx, const std::vector<int64_t>& ids) {
  // Only seasons with no episodes at all are removed, so this runs after the episode deletes; a
  // season still holding any episode, file-named or not, stays.
  return Exec(db(), ctx, R"(-- name: DeleteEmptyFileNamedSeasons :exec
DELETE FROM seasons
WHERE id IN (/*SLICE:ids*/?) AND file_named = 1
  AND NOT EXISTS (SELECT 1 FROM episodes e WHERE e.season_id = seasons.id))",
              {List("ids", ids)});
}

core::Result<int64_t> MatchQueries::SweepFileNamedEpisodes(const core::Context& ctx, int64_t library_id) {
  // Library-wide sweep of file-named episodes without a file link, scoped through
  // shows.library_id; returns the number of rows deleted.
  return ExecRows(db(), ctx, R"(-- name: SweepFileNamedEpisodes :execrows
DELETE FROM episodes
WHERE id IN (
  SELECT e.id
  FROM shows s
  CROSS JOIN episodes e ON e.show_id = s.id AND e.file_named = 1
  WHERE s.library_id = ?
    AND NOT EXISTS (SELECT 1 FROM episode_files ef WHERE ef.episode_id = e.id)
))",
                  {library_id});
}

core::Result<int64_t> MatchQueries::SweepFileNamedSeasons(const core::Context& ctx, int64_t library_id) {
  // Runs after SweepFileNamedEpisodes: if run first, a season emptied only by that sweep is
  // skipped. Returns the number of rows deleted.
  return ExecRows(db(), ctx, R"(-- name: SweepFileNamedSeasons :execrows
DELETE FROM seasons
WHERE id IN (
  SELECT se.id
  FROM shows s
  CROSS JOIN seasons se ON se.show_id = s.id AND se.file_named = 1
  WHERE s.library_id = ?
    AND NOT EXISTS (SELECT 1 FROM episodes e WHERE e.season_id = se.id)
))",
                  {library_id});
}

}  // namespace pellucine::db
