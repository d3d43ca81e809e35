/*
 * Reads media files together with the title each one belongs to, and runs batch reads and an
 * update keyed by id lists. The single-file read joins either a film or one episode with its
 * season and series, and leaves the other side null. The batch statements mark their IN list with
 * a SLICE comment, and List binds the vector under the matching name. Each ScanRow overload reads
 * columns in the order its SELECT lists them.
 */
#include "db/queries_file_item.h"
#include "db/stmt.h"

namespace pellucine::db {

// Twenty columns in the SELECT's order. The film, episode, season and series values come from LEFT
// JOINs and are NULL when nothing joins.
core::Status ScanRow(Row& r, GetFileItemRow& out) {
  return r.Scan(out.ID, out.LibraryID, out.Path, out.Status, out.MovieID, out.MovieTmdbID, out.MovieTitle,
                out.MovieYear, out.MoviePosterPath, out.MovieBackdropPath, out.EpisodeID, out.EpisodeTitle,
                out.EpisodeNumber, out.EpisodeStillPath, out.SeasonNumber, out.ShowID, out.ShowTmdbID,
                out.ShowTitle, out.ShowYear, out.ShowPosterPath);
}

core::Status ScanRow(Row& r, ListFileMatchStatesRow& out) {
  return r.Scan(out.ID, out.LibraryID, out.MatchStatus);
}

core::Status ScanRow(Row& r, ListFilesEpisodesRow& out) {
  return r.Scan(out.MediaFileID, out.ShowTitle, out.SeasonNumber, out.EpisodeNumber, out.EpisodeTitle);
}

core::Status ScanRow(Row& r, ListMovieTitlesByIDsRow& out) { return r.Scan(out.ID, out.Title, out.Year); }

// The film when the file has one; otherwise its lowest-numbered episode with
// that episode's season and series. The file row comes back in any case.
core::Result<GetFileItemRow> FileItemQueries::GetFileItem(const core::Context& ctx, int64_t id) {
  // The episode join runs only when f.movie_id IS NULL, so a matched film hides any episode links.
  // The subquery picks the linked episode with the lowest season and then episode number, for
  // example S1E5 over S2E1. A file with neither film nor episode still returns its own row, with
  // the rest empty. An unknown id returns no row.
  return One<GetFileItemRow>(db(), ctx, R"(-- name: GetFileItem :one
SELECT f.id, f.library_id, f.path, f.status,
  m.id AS movie_id, m.tmdb_id AS movie_tmdb_id, m.title AS movie_title, m.year AS movie_year,
  m.poster_path AS movie_poster_path, m.backdrop_path AS movie_backdrop_path,
  e.id AS episode_id, e.title AS episode_title, e.number AS episode_number,
  e.still_path AS episode_still_path,
  s.number AS season_number,
  sh.id AS show_id, sh.tmdb_id AS show_tmdb_id, sh.title AS show_title, sh.year AS show_year,
  sh.poster_path AS show_poster_path
FROM media_files f
LEFT JOIN movies m ON m.id = f.movie_id
LEFT JOIN episodes e ON f.movie_id IS NULL AND e.id = (
  SELECT ef.episode_id
  FROM episode_files ef
  CROSS JOIN episodes e1 ON e1.id = ef.episode_id
  CROSS JOIN seasons s1 ON s1.id = e1.season_id
  WHERE ef.media_file_id = f.id
  ORDER BY s1.number, e1.number
  LIMIT 1
)
LEFT JOIN seasons s ON s.id = e.season_id
LEFT JOIN shows sh ON sh.id = e.show_id
WHERE f.id = ?)",
                             {id});
}

core::Result<std::vector<ListFileMatchStatesRow>> FileItemQueries::ListFileMatchStates(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // Ids with no file are left out of the result, and the query fixes no row order.
  return Many<ListFileMatchStatesRow>(db(), ctx, R"(-- name: ListFileMatchStates :many
SELECT id, library_id, match_status FROM media_files WHERE id IN (/*SLICE:ids*/?))",
                                      {List("ids", ids)});
}

core::Result<std::vector<ListFilesEpisodesRow>> FileItemQueries::ListFilesEpisodes(
    const core::Context& ctx, const std::vector<int64_t>& file_ids) {
  // One row per file-episode link, ordered by file and then by season and episode number. A file
  // covering two episodes gives two rows.
  return Many<ListFilesEpisodesRow>(db(), ctx, R"(-- name: ListFilesEpisodes :many
SELECT ef.media_file_id, sh.title AS show_title, s.number AS season_number,
  e.number AS episode_number, e.title AS episode_title
FROM episode_files ef
CROSS JOIN episodes e ON e.id = ef.episode_id
CROSS JOIN seasons s ON s.id = e.season_id
CROSS JOIN shows sh ON sh.id = e.show_id
WHERE ef.media_file_id IN (/*SLICE:file_ids*/?)
ORDER BY ef.media_file_id, s.number, e.number)",
                                    {List("file_ids", file_ids)});
}

core::Result<std::vector<MediaFile>> FileItemQueries::ListMediaFilesByIDs(const core::Context& ctx,
                                                                  const std::vector<int64_t>& ids) {
  return Many<MediaFile>(db(), ctx, R"(-- name: ListMediaFilesByIDs :many
SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"(
FROM media_files WHERE id IN (/*SLICE:ids*/?))",
                         {List("ids", ids)});
}

core::Result<std::vector<ListMovieTitlesByIDsRow>> FileItemQueries::ListMovieTitlesByIDs(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  return Many<ListMovieTitlesByIDsRow>(db(), ctx, R"(-- name: ListMovieTitlesByIDs :many
SELECT id, title, year FROM movies WHERE id IN (/*SLICE:ids*/?))",
                                       {List("ids", ids)});
}

// Only files of the given library change; the count says how many did.
core::Result<int64_t> FileItemQueries::SetMediaFilesIgnored(const core::Context& ctx, int64_t match_ignored,
                                                    int64_t library_id, const std::vector<int64_t>& ids) {
  // The library_id check leaves files of other libraries unchanged and uncounted, even when their
  // ids are listed. updated_at is set to the current UTC time with milliseconds.
  return ExecRows(db(), ctx, R"(-- name: SetMediaFilesIgnored :execrows
UPDATE media_files SET match_ignored = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE library_id = ?2 AND id IN (/*SLICE:ids*/?))",
                  {match_ignored, library_id, List("ids", ids)});
}

}  // namespace pellucine::db
