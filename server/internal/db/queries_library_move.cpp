/*
 * SQL statements for moving one library's titles, files and references into another library, and
 * for re-reading or dropping a folder's files. Every method runs a single statement through the
 * One, Many, Exec or ExecRows helpers. In the pairwise statements "target" is the receiving
 * library and "moving" is the one giving up its rows. Counts and pair listings find moving titles
 * whose tmdb_id matches a target title, called a twin. Fold statements repoint files, seasons,
 * episodes, history and plays to that twin. AddMoveFold records each from→to pair in
 * library_move_folds, the parameterless Fold* statements rewrite item references from those rows,
 * and ClearMoveFolds empties the table afterwards. Whole-library statements then repoint what is
 * left by library_id.
 */
#include "db/queries_library_move.h"
#include "db/stmt.h"

namespace pellucine::db {

// Fields are filled in the order of the SELECT list: from_id then to_id, and id then number.
// Reordering either the query columns or these arguments swaps the values without any error.
core::Status ScanRow(Row& r, ListMoviePairsRow& out) { return r.Scan(out.FromID, out.ToID); }
core::Status ScanRow(Row& r, ListSeasonNumbersRow& out) { return r.Scan(out.ID, out.Number); }

// ---------------------------------------------------------------- reading and counting

core::Result<int64_t> LibraryMoveQueries::CountLibraryFiles(const core::Context& ctx, int64_t library_id) {
  // Counts every file row that has this library_id, matched or not. An empty library gives 0.
  return One<int64_t>(db(), ctx, R"(-- name: CountLibraryFiles :one
SELECT count(*) FROM media_files WHERE library_id = ?)",
                      {library_id});
}

// ?1 is the target and ?2 is the moving library. Each moving movie a is paired with every target
// movie b that has the same tmdb_id. For each watch_state row on a, the EXISTS clause checks that
// the same user also has a row on b, and each user counts once. Example: ann marks both copies of
// films 1 and 2, and bob marks only the moving copy of film 1, which gives 1. CROSS JOIN keeps
// SQLite from reordering the tables. INDEXED BY makes the statement fail to prepare if
// watch_state_item_idx is absent.
core::Result<int64_t> LibraryMoveQueries::CountPeopleWithBothMovieMarks(const core::Context& ctx, int64_t target,
                                                             int64_t moving) {
  return One<int64_t>(db(), ctx, R"(-- name: CountPeopleWithBothMovieMarks :one
SELECT count(DISTINCT w.user_id)
FROM movies AS a
CROSS JOIN movies AS b ON b.library_id = ?1 AND b.tmdb_id = a.tmdb_id
CROSS JOIN watch_state AS w INDEXED BY watch_state_item_idx
  ON w.item_type = 'movie' AND w.item_id = a.id
WHERE a.library_id = ?2
  AND EXISTS (SELECT 1 FROM watch_state AS t
              WHERE t.user_id = w.user_id AND t.item_type = 'movie' AND t.item_id = b.id))",
                      {target, moving});
}

// A show pair is matched by tmdb_id, then its seasons by number, then episodes by number within
// those seasons. A user counts once if they marked both copies of any matched episode. Example:
// ann marked S1E1 in both libraries, S1E2 only in the moving one, and S2E1, which has no target
// season, which gives 1.
core::Result<int64_t> LibraryMoveQueries::CountPeopleWithBothEpisodeMarks(const core::Context& ctx, int64_t target,
                                                               int64_t moving) {
  return One<int64_t>(db(), ctx, R"(-- name: CountPeopleWithBothEpisodeMarks :one
SELECT count(DISTINCT w.user_id)
FROM shows AS a
CROSS JOIN shows AS b ON b.library_id = ?1 AND b.tmdb_id = a.tmdb_id
CROSS JOIN seasons AS sa ON sa.show_id = a.id
CROSS JOIN seasons AS sb ON sb.show_id = b.id AND sb.number = sa.number
CROSS JOIN episodes AS ea ON ea.season_id = sa.id
CROSS JOIN episodes AS eb ON eb.season_id = sb.id AND eb.number = ea.number
CROSS JOIN watch_state AS w INDEXED BY watch_state_item_idx
  ON w.item_type = 'episode' AND w.item_id = ea.id
WHERE a.library_id = ?2
  AND EXISTS (SELECT 1 FROM watch_state AS t
              WHERE t.user_id = w.user_id AND t.item_type = 'episode' AND t.item_id = eb.id))",
                      {target, moving});
}

// Returns one row per moving movie and target movie that share a tmdb_id, sorted by the moving id.
// A moving movie with no twin gives no row. Two target movies with that tmdb_id would give two
// rows for one moving movie.
core::Result<std::vector<ListMoviePairsRow>> LibraryMoveQueries::ListMoviePairs(const core::Context& ctx, int64_t target,
                                                                     int64_t moving) {
  return Many<ListMoviePairsRow>(db(), ctx, R"(-- name: ListMoviePairs :many
SELECT a.id AS from_id, b.id AS to_id
FROM movies AS a
CROSS JOIN movies AS b ON b.library_id = ?1 AND b.tmdb_id = a.tmdb_id
WHERE a.library_id = ?2
ORDER BY a.id)",
                                 {target, moving});
}

// Pairs shows the same way ListMoviePairs pairs movies, with from_id in the moving library.
core::Result<std::vector<ListShowPairsRow>> LibraryMoveQueries::ListShowPairs(const core::Context& ctx, int64_t target,
                                                                   int64_t moving) {
  return Many<ListShowPairsRow>(db(), ctx, R"(-- name: ListShowPairs :many
SELECT a.id AS from_id, b.id AS to_id
FROM shows AS a
CROSS JOIN shows AS b ON b.library_id = ?1 AND b.tmdb_id = a.tmdb_id
WHERE a.library_id = ?2
ORDER BY a.id)",
                                {target, moving});
}

// Sorted by season number, so the seasons of two shows can be walked side by side.
core::Result<std::vector<ListSeasonNumbersRow>> LibraryMoveQueries::ListSeasonNumbers(const core::Context& ctx,
                                                                           int64_t show_id) {
  return Many<ListSeasonNumbersRow>(db(), ctx, R"(-- name: ListSeasonNumbers :many
SELECT id, number FROM seasons WHERE show_id = ? ORDER BY number)",
                                    {show_id});
}

// Sorted by episode number within the season.
core::Result<std::vector<ListEpisodeNumbersRow>> LibraryMoveQueries::ListEpisodeNumbers(const core::Context& ctx,
                                                                             int64_t season_id) {
  return Many<ListEpisodeNumbersRow>(db(), ctx, R"(-- name: ListEpisodeNumbers :many
SELECT id, number FROM episodes WHERE season_id = ? ORDER BY number)",
                                     {season_id});
}

// Returns the single history entry for the item. With no entry the result carries the kErrNoRows
// error rather than a zero id.
core::Result<int64_t> LibraryMoveQueries::GetHistoryItemID(const core::Context& ctx, std::string_view item_type,
                                                int64_t item_id) {
  return One<int64_t>(db(), ctx, R"(-- name: GetHistoryItemID :one
SELECT id FROM history_items WHERE item_type = ? AND item_id = ?)",
                      {item_type, item_id});
}

// The range is half-open: paths at or above lower and strictly below upper. With the bounds
// "/m/A/" and "/m/A0", '0' is the byte just after '/', so "/m/A/x.mkv" and "/m/A/B/y.mkv" fall
// inside. "/m/A.mkv" ('.' < '/') and "/m/AB/z.mkv" ('B' > '0') fall outside.
core::Result<std::vector<int64_t>> LibraryMoveQueries::ListFolderFileIDs(const core::Context& ctx, int64_t library_id,
                                                              std::string_view lower, std::string_view upper) {
  // "+library_id" keeps the library index out, so the path range is sought on
  // the unique path index.
  return Many<int64_t>(db(), ctx, R"(-- name: ListFolderFileIDs :many
SELECT id FROM media_files
WHERE +library_id = ?1 AND path >= ?2 AND path < ?3)",
                       {library_id, lower, upper});
}

// Only a file whose movie_id names the movie counts. A trailer linked through extra_of leaves the
// movie on this list.
core::Result<std::vector<int64_t>> LibraryMoveQueries::ListMoviesWithoutFiles(const core::Context& ctx, int64_t library_id) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListMoviesWithoutFiles :many
SELECT m.id FROM movies AS m
WHERE m.library_id = ?
  AND NOT EXISTS (SELECT 1 FROM media_files AS f WHERE f.movie_id = m.id))",
                       {library_id});
}

// A show needs at least one episode with an episode_files link. Seasons and episodes that have no
// linked file do not count.
core::Result<std::vector<int64_t>> LibraryMoveQueries::ListShowsWithoutFiles(const core::Context& ctx, int64_t library_id) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListShowsWithoutFiles :many
SELECT s.id FROM shows AS s
WHERE s.library_id = ?
  AND NOT EXISTS (SELECT 1 FROM episodes AS e
                  JOIN episode_files AS ef ON ef.episode_id = e.id
                  WHERE e.show_id = s.id))",
                       {library_id});
}

// Gives one user id per watch_state row on that movie.
core::Result<std::vector<int64_t>> LibraryMoveQueries::ListMovieWatchUsers(const core::Context& ctx, int64_t movie_id) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListMovieWatchUsers :many
SELECT user_id FROM watch_state WHERE item_type = 'movie' AND item_id = ?)",
                       {movie_id});
}

// Not de-duplicated: a user appears once for each episode of the show they marked. Three marked
// episodes give three rows for the same user.
core::Result<std::vector<int64_t>> LibraryMoveQueries::ListShowWatchUsers(const core::Context& ctx, int64_t show_id) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListShowWatchUsers :many
SELECT w.user_id
FROM episodes AS e
CROSS JOIN watch_state AS w INDEXED BY watch_state_item_idx
  ON w.item_type = 'episode' AND w.item_id = e.id
WHERE e.show_id = ?)",
                       {show_id});
}

// ---------------------------------------------------------------- folding titles

core::Status LibraryMoveQueries::FoldMovieFiles(const core::Context& ctx, std::optional<int64_t> moving,
                                     std::optional<int64_t> twin) {
  // Unlike most statements here, ?1 is the moving movie and ?2 is the twin. A row can name the
  // moving movie as its main title, as the title it is an extra of, or both. Each CASE rewrites
  // only the column that matched. A trailer with movie_id NULL and extra_of = moving ends with
  // extra_of = twin, and its movie_id stays NULL.
  return Exec(db(), ctx, R"(-- name: FoldMovieFiles :exec
UPDATE media_files
SET movie_id = CASE WHEN movie_id = ?1 THEN ?2 ELSE movie_id END,
    extra_of = CASE WHEN extra_of = ?1 THEN ?2 ELSE extra_of END
WHERE movie_id = ?1 OR extra_of = ?1)",
              {moving, twin});
}

// Moves the season row with its id unchanged. Episodes carry their own show_id, so
// MoveSeasonEpisodesToShow must follow, or the episodes keep naming the old show.
core::Status LibraryMoveQueries::MoveSeasonToShow(const core::Context& ctx, int64_t show_id, int64_t season_id) {
  return Exec(db(), ctx, R"(-- name: MoveSeasonToShow :exec
UPDATE seasons SET show_id = ?1 WHERE id = ?2)",
              {show_id, season_id});
}

// Sets show_id for all episodes of the season, so they agree with the season moved by
// MoveSeasonToShow.
core::Status LibraryMoveQueries::MoveSeasonEpisodesToShow(const core::Context& ctx, int64_t show_id, int64_t season_id) {
  return Exec(db(), ctx, R"(-- name: MoveSeasonEpisodesToShow :exec
UPDATE episodes SET show_id = ?1 WHERE season_id = ?2)",
              {show_id, season_id});
}

// Sets season and show together, so an episode moved into the twin's season never points at one
// show through its season and at another directly.
core::Status LibraryMoveQueries::MoveEpisodeToSeason(const core::Context& ctx, int64_t season_id, int64_t show_id,
                                          int64_t episode_id) {
  return Exec(db(), ctx, R"(-- name: MoveEpisodeToSeason :exec
UPDATE episodes SET season_id = ?1, show_id = ?2 WHERE id = ?3)",
              {season_id, show_id, episode_id});
}

// Copies the moving episode's file links onto the twin. OR IGNORE skips a link the twin already
// has: a twin holding one of two files ends with 2 links, not 3. The moving episode keeps its own
// links.
core::Status LibraryMoveQueries::FoldEpisodeFiles(const core::Context& ctx, int64_t twin, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: FoldEpisodeFiles :exec
INSERT OR IGNORE INTO episode_files (episode_id, media_file_id)
SELECT ?1, media_file_id FROM episode_files WHERE episode_id = ?2)",
              {twin, moving});
}

// ?1 is the twin and ?2 is the moving episode. Every arrival row of the moving episode is
// repointed.
core::Status LibraryMoveQueries::FoldEpisodeArrivals(const core::Context& ctx, std::optional<int64_t> twin,
                                          std::optional<int64_t> moving) {
  return Exec(db(), ctx, R"(-- name: FoldEpisodeArrivals :exec
UPDATE episode_arrivals SET episode_id = ?1 WHERE episode_id = ?2)",
              {twin, moving});
}

// Repoints history entries that name the moving show through show_id. Their item_id is left as it
// is.
core::Status LibraryMoveQueries::FoldShowHistory(const core::Context& ctx, std::optional<int64_t> twin,
                                      std::optional<int64_t> moving) {
  return Exec(db(), ctx, R"(-- name: FoldShowHistory :exec
UPDATE history_items SET show_id = ?1 WHERE show_id = ?2)",
              {twin, moving});
}

// For a movie entry, movie_id is set to the same new id so both columns keep agreeing. Other entry
// types keep their movie_id.
core::Status LibraryMoveQueries::MoveHistoryItem(const core::Context& ctx, int64_t item_id, int64_t id) {
  return Exec(db(), ctx, R"(-- name: MoveHistoryItem :exec
UPDATE history_items
SET item_id = ?1,
    movie_id = CASE WHEN item_type = 'movie' THEN ?1 ELSE movie_id END
WHERE id = ?2)",
              {item_id, id});
}

// Plays must be moved off the moving entry before DeleteHistoryItem. While plays still point at
// the entry, the delete fails.
core::Status LibraryMoveQueries::FoldHistoryPlays(const core::Context& ctx, int64_t twin_entry, int64_t moving_entry) {
  return Exec(db(), ctx, R"(-- name: FoldHistoryPlays :exec
UPDATE plays SET history_item_id = ?1 WHERE history_item_id = ?2)",
              {twin_entry, moving_entry});
}

// Fails while any play still references the entry.
core::Status LibraryMoveQueries::DeleteHistoryItem(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteHistoryItem :exec
DELETE FROM history_items WHERE id = ?)",
              {id});
}

// A second row for the same moving item is rejected, so each moving item folds into exactly one
// target.
core::Status LibraryMoveQueries::AddMoveFold(const core::Context& ctx, std::string_view item_type, int64_t from_id,
                                  int64_t to_id) {
  return Exec(db(), ctx, R"(-- name: AddMoveFold :exec
INSERT INTO library_move_folds (item_type, from_id, to_id) VALUES (?, ?, ?))",
              {item_type, from_id, to_id});
}

// ---------------------------------------------------------------- following the folds

core::Status LibraryMoveQueries::FoldProblems(const core::Context& ctx) {
  // Joins every problem on item_type and item_id against the recorded folds. An item of another
  // type that happens to have the same id, such as episode 10 next to a fold for movie 10, is left
  // alone.
  return Exec(db(), ctx, R"(-- name: FoldProblems :exec
UPDATE problems SET item_id = f.to_id
FROM library_move_folds AS f
WHERE f.item_type = problems.item_type AND f.from_id = problems.item_id)");
}

// Uses the same fold join as FoldProblems, applied to offline downloads.
core::Status LibraryMoveQueries::FoldOfflineDownloads(const core::Context& ctx) {
  return Exec(db(), ctx, R"(-- name: FoldOfflineDownloads :exec
UPDATE offline_downloads SET item_id = f.to_id
FROM library_move_folds AS f
WHERE f.item_type = offline_downloads.item_type AND f.from_id = offline_downloads.item_id)");
}

// Uses the same fold join, applied to imported Plex history events.
core::Status LibraryMoveQueries::FoldPlexHistory(const core::Context& ctx) {
  return Exec(db(), ctx, R"(-- name: FoldPlexHistory :exec
UPDATE plex_history_events SET item_id = f.to_id
FROM library_move_folds AS f
WHERE f.item_type = plex_history_events.item_type AND f.from_id = plex_history_events.item_id)");
}

// Uses the same fold join, applied to Plex run scope rows.
core::Status LibraryMoveQueries::FoldPlexRunScope(const core::Context& ctx) {
  return Exec(db(), ctx, R"(-- name: FoldPlexRunScope :exec
UPDATE plex_run_scope SET item_id = f.to_id
FROM library_move_folds AS f
WHERE f.item_type = plex_run_scope.item_type AND f.from_id = plex_run_scope.item_id)");
}

// Deletes every fold row. Rows left behind would rewrite references again during a later,
// unrelated move.
core::Status LibraryMoveQueries::ClearMoveFolds(const core::Context& ctx) {
  return Exec(db(), ctx, R"(-- name: ClearMoveFolds :exec
DELETE FROM library_move_folds)");
}

// ---------------------------------------------------------------- whole-library moves

core::Status LibraryMoveQueries::MoveLibraryMovies(const core::Context& ctx, int64_t target, int64_t moving) {
  // Moves every movie still in the moving library, including any not folded into a twin.
  return Exec(db(), ctx, R"(-- name: MoveLibraryMovies :exec
UPDATE movies SET library_id = ?1 WHERE library_id = ?2)",
              {target, moving});
}

core::Status LibraryMoveQueries::MoveLibraryShows(const core::Context& ctx, int64_t target, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: MoveLibraryShows :exec
UPDATE shows SET library_id = ?1 WHERE library_id = ?2)",
              {target, moving});
}

// Returns the number of files moved and stamps updated_at as UTC with milliseconds, for example
// "2024-01-01T00:00:00.000Z".
core::Result<int64_t> LibraryMoveQueries::MoveLibraryFiles(const core::Context& ctx, int64_t target, int64_t moving) {
  return ExecRows(db(), ctx, R"(-- name: MoveLibraryFiles :execrows
UPDATE media_files
SET library_id = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE library_id = ?2)",
                  {target, moving});
}

// Repoints every history entry of the moving library.
core::Status LibraryMoveQueries::MoveLibraryHistory(const core::Context& ctx, std::optional<int64_t> target,
                                         std::optional<int64_t> moving) {
  return Exec(db(), ctx, R"(-- name: MoveLibraryHistory :exec
UPDATE history_items SET library_id = ?1 WHERE library_id = ?2)",
              {target, moving});
}

// Repoints plays by library_id. SyncLibraryPlayShows filters on the moving id, so it has to run
// before this.
core::Status LibraryMoveQueries::MoveLibraryPlays(const core::Context& ctx, std::optional<int64_t> target,
                                       std::optional<int64_t> moving) {
  return Exec(db(), ctx, R"(-- name: MoveLibraryPlays :exec
UPDATE plays SET library_id = ?1 WHERE library_id = ?2)",
              {target, moving});
}

// Repoints Plex run scope rows by library_id.
core::Status LibraryMoveQueries::MoveLibraryPlexScope(const core::Context& ctx, int64_t target, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: MoveLibraryPlexScope :exec
UPDATE plex_run_scope SET library_id = ?1 WHERE library_id = ?2)",
              {target, moving});
}

// Repoints the links between Plex sections and this library.
core::Status LibraryMoveQueries::MoveLibraryPlexLinks(const core::Context& ctx, int64_t target, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: MoveLibraryPlexLinks :exec
UPDATE plex_library_links SET library_id = ?1 WHERE library_id = ?2)",
              {target, moving});
}

// json_set replaces only libraryId and keeps the other keys, as in {"libraryId":N,"x":1}. Rows
// whose params are not valid JSON are skipped. A real such as 4.0 still compares equal to the
// integer id.
core::Status LibraryMoveQueries::MoveLibraryLists(const core::Context& ctx, int64_t target, int64_t moving) {
  // Only a number stored under "libraryId" names a library; a text does not.
  return Exec(db(), ctx, R"(-- name: MoveLibraryLists :exec
UPDATE media_lists
SET params = json_set(params, '$.libraryId', ?1)
WHERE json_valid(params)
  AND json_type(params, '$.libraryId') IN ('integer', 'real')
  AND json_extract(params, '$.libraryId') = ?2)",
              {target, moving});
}

// Uses the same rules as MoveLibraryLists, applied to the "LibraryID" key in recording data.
core::Status LibraryMoveQueries::MoveLibraryRecordings(const core::Context& ctx, int64_t target, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: MoveLibraryRecordings :exec
UPDATE live_tv_recordings
SET data = json_set(data, '$.LibraryID', ?1)
WHERE json_valid(data)
  AND json_type(data, '$.LibraryID') IN ('integer', 'real')
  AND json_extract(data, '$.LibraryID') = ?2)",
              {target, moving});
}

// Copies rather than moves, so the moving library's rows stay. OR IGNORE keeps the target's own
// override when both libraries hold one for the same folder: a target override of 1 survives a
// moving one of 2.
core::Status LibraryMoveQueries::CopyMatchOverrides(const core::Context& ctx, int64_t target, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: CopyMatchOverrides :exec
INSERT OR IGNORE INTO match_overrides (library_id, folder, tmdb_id, created_at)
SELECT ?1, folder, tmdb_id, created_at FROM match_overrides WHERE library_id = ?2)",
              {target, moving});
}

// Copies season maps the same way. A row that would collide with one the target already holds is
// skipped.
core::Status LibraryMoveQueries::CopySeasonMaps(const core::Context& ctx, int64_t target, int64_t moving) {
  return Exec(db(), ctx, R"(-- name: CopySeasonMaps :exec
INSERT OR IGNORE INTO season_maps
  (library_id, folder, from_season, from_episode, tmdb_id, to_season, to_episode, created_at)
SELECT ?1, folder, from_season, from_episode, tmdb_id, to_season, to_episode, created_at
FROM season_maps WHERE library_id = ?2)",
              {target, moving});
}

// The IN subquery names each connection once, so a connection gets +1 even when several of its
// sections link to the library.
core::Status LibraryMoveQueries::StaleLibraryPlexPreviews(const core::Context& ctx, int64_t library_id) {
  return Exec(db(), ctx, R"(-- name: StaleLibraryPlexPreviews :exec
UPDATE plex_connections SET generation = generation + 1
WHERE id IN (SELECT connection_id FROM plex_library_links WHERE library_id = ?))",
              {library_id});
}

// Takes show_id from each episode play's history entry, so it belongs after history show ids have
// been rewritten. It filters on library_id, so it must come before MoveLibraryPlays changes that
// column.
core::Status LibraryMoveQueries::SyncLibraryPlayShows(const core::Context& ctx, std::optional<int64_t> library_id) {
  return Exec(db(), ctx, R"(-- name: SyncLibraryPlayShows :exec
UPDATE plays
SET show_id = (SELECT h.show_id FROM history_items AS h WHERE h.id = plays.history_item_id)
WHERE library_id = ? AND item_type = 'episode')",
              {library_id});
}

// ---------------------------------------------------------------- re-reading and removing

core::Result<int64_t> LibraryMoveQueries::DeleteEpisodeFilesForFiles(const core::Context& ctx,
                                                          const std::vector<int64_t>& ids) {
  // The SLICE marker expands to one placeholder per id. Returns the number of links removed: a
  // file linked to two episodes counts 2, and an empty list gives 0.
  return ExecRows(db(), ctx, R"(-- name: DeleteEpisodeFilesForFiles :execrows
DELETE FROM episode_files WHERE media_file_id IN (/*SLICE:ids*/?))",
                  {List("ids", ids)});
}

// Moves the files into library_id and clears movie, extra and every match field, so they go back
// to pending for a fresh match. extra_kind and matched_at are not touched. Returns the number of
// files changed.
core::Result<int64_t> LibraryMoveQueries::UnlinkFilesForOtherType(const core::Context& ctx, int64_t library_id,
                                                       const std::vector<int64_t>& ids) {
  return ExecRows(db(), ctx, R"(-- name: UnlinkFilesForOtherType :execrows
UPDATE media_files
SET library_id = ?,
    movie_id = NULL,
    extra_of = NULL,
    match_status = 'pending',
    match_locked = 0,
    match_ignored = 0,
    match_candidates = NULL,
    match_error = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id IN (/*SLICE:ids*/?))",
                  {library_id, List("ids", ids)});
}

// Returns the number of file rows deleted.
core::Result<int64_t> LibraryMoveQueries::DeleteFilesByID(const core::Context& ctx, const std::vector<int64_t>& ids) {
  return ExecRows(db(), ctx, R"(-- name: DeleteFilesByID :execrows
DELETE FROM media_files WHERE id IN (/*SLICE:ids*/?))",
                  {List("ids", ids)});
}

}  // namespace pellucine::db
