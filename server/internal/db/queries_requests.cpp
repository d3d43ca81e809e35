/*
 * Runs the SQL behind RequestQueries: it stores title requests and problem reports, moves them
 * through their statuses, and looks titles up by TMDB id in every library to see whether one is
 * already present. Each method hands one statement and its bound arguments to One, Many, Exec or
 * ExecRows on db(). The ScanRow overloads read a row's columns in the order those statements
 * select them, with the shared column list first and any user_name after it. Every timestamp
 * written here comes from SQLite's strftime as UTC text with milliseconds, so text order matches
 * time order.
 */
#include "db/queries_requests.h"
#include "db/stmt.h"

namespace pellucine::db {

// Reads the fifteen request columns in the order the request column list selects them. Adding or
// moving a column in that list needs the same change here, or values land in the wrong fields.
core::Status ScanRow(Row& r, Request& out) {
  return r.Scan(out.ID, out.UserID, out.MediaType, out.TmdbID, out.Title, out.Year, out.PosterPath, out.Seasons,
                out.Status, out.Note, out.IntegrationID, out.DecidedBy, out.DecidedAt, out.CreatedAt,
                out.UpdatedAt);
}

// Fills the shared request fields first, then user_name, the one column REQUEST_WITH_NAME adds
// after them. TRY returns at once if the first part fails.
core::Status ScanRow(Row& r, GetRequestRow& out) {
  TRY(ScanRow(r, static_cast<Request&>(out)));
  return r.Scan(out.UserName);
}

// Reads twelve problem columns, in the order of the problem column list that CreateProblem returns
// and ListOpenProblems selects.
core::Status ScanRow(Row& r, Problem& out) {
  return r.Scan(out.ID, out.UserID, out.ItemType, out.ItemID, out.MediaFileID, out.Kind, out.Note, out.Details,
                out.Status, out.ResolvedBy, out.ResolvedAt, out.CreatedAt);
}

// Uses the same split as for requests: the Problem fields first, then the user_name that
// ListOpenProblems selects last.
core::Status ScanRow(Row& r, ListOpenProblemsRow& out) {
  TRY(ScanRow(r, static_cast<Problem&>(out)));
  return r.Scan(out.UserName);
}

// Matches the two columns GetLibraryMovieByTMDB selects: id, then library_id.
core::Status ScanRow(Row& r, GetLibraryMovieByTMDBRow& out) { return r.Scan(out.ID, out.LibraryID); }

// Matches ListSeasonAvailabilityByTMDB's select order: season number and episode count, then the
// two computed counts.
core::Status ScanRow(Row& r, ListSeasonAvailabilityByTMDBRow& out) {
  return r.Scan(out.Number, out.EpisodeCount, out.AvailableCount, out.AiredCount);
}

// A request with its requester's name; the columns are read from requests
// alone and the name by a lookup, so the shared column list stays unprefixed.
#define REQUEST_WITH_NAME                                   \
  "SELECT " PELLUCINE_REQUEST_COLUMNS ",\n"                 \
  "  (SELECT u.name FROM users u WHERE u.id = requests.user_id) AS user_name\n" \
  "FROM requests\n"

// Status is always 'pending' on insert, whatever the caller holds. RETURNING hands back the stored
// row, so values the table fills in itself, such as the id, come back in the record.
core::Result<Request> RequestQueries::CreateRequest(const core::Context& ctx, int64_t user_id,
                                                    std::string_view media_type, int64_t tmdb_id,
                                                    std::string_view title, std::optional<int64_t> year,
                                                    const std::optional<std::string>& poster_path,
                                                    std::string_view seasons) {
  return One<Request>(db(), ctx, R"(-- name: CreateRequest :one
INSERT INTO requests (user_id, media_type, tmdb_id, title, year, poster_path, seasons, status)
VALUES (?, ?, ?, ?, ?, ?, ?, 'pending')
RETURNING )" PELLUCINE_REQUEST_COLUMNS,
                      {user_id, media_type, tmdb_id, title, year, poster_path, seasons});
}

core::Result<GetRequestRow> RequestQueries::GetRequest(const core::Context& ctx, int64_t id) {
  // The unqualified id is requests.id, the only table in the outer FROM. A missing request reports
  // kErrNoRows, as the tests show.
  return One<GetRequestRow>(db(), ctx, "-- name: GetRequest :one\n" REQUEST_WITH_NAME "WHERE id = ?", {id});
}

core::Result<std::vector<ListOpenRequestsRow>> RequestQueries::ListOpenRequests(const core::Context& ctx) {
  // Open means pending, approved or failed. Requests with equal created_at stamps fall back to id
  // order, so the list order is stable.
  return Many<ListOpenRequestsRow>(db(), ctx, "-- name: ListOpenRequests :many\n" REQUEST_WITH_NAME R"(
WHERE status IN ('pending', 'approved', 'failed')
ORDER BY created_at, id)");
}

core::Result<std::vector<ListRequestsForMediaRow>> RequestQueries::ListRequestsForMedia(const core::Context& ctx,
                                                                                        std::string_view media_type,
                                                                                        int64_t tmdb_id) {
  // Declined requests are kept and only cancelled ones drop out. Rows come newest first, with id
  // breaking ties.
  return Many<ListRequestsForMediaRow>(db(), ctx, "-- name: ListRequestsForMedia :many\n" REQUEST_WITH_NAME R"(
WHERE media_type = ? AND tmdb_id = ? AND status != 'cancelled'
ORDER BY created_at DESC, id DESC)",
                                       {media_type, tmdb_id});
}

core::Result<std::vector<ListUserRequestsRow>> RequestQueries::ListUserRequests(const core::Context& ctx,
                                                                                int64_t user_id, int64_t limit) {
  // Uses the same filter as ListRequestsForMedia but for one user, newest first, with at most
  // limit rows.
  return Many<ListUserRequestsRow>(db(), ctx, "-- name: ListUserRequests :many\n" REQUEST_WITH_NAME R"(
WHERE user_id = ? AND status != 'cancelled'
ORDER BY created_at DESC, id DESC
LIMIT ?)",
                                   {user_id, limit});
}

// An integration is recorded only when one is given; a NULL note clears it.
core::Status RequestQueries::SetRequestStatus(const core::Context& ctx, std::string_view status,
                                              const std::optional<std::string>& note,
                                              std::optional<int64_t> integration_id, int64_t id) {
  // When integration_id is NULL, COALESCE keeps the stored integration, so once set it is never
  // cleared here. The note and updated_at are always overwritten. The status word is not checked
  // in this code; the tests show the table rejecting an unknown one, which makes Exec fail.
  return Exec(db(), ctx, R"(-- name: SetRequestStatus :exec
UPDATE requests SET status = ?, note = ?, integration_id = COALESCE(?, integration_id),
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {status, note, integration_id, id});
}

core::Status RequestQueries::DecideRequest(const core::Context& ctx, std::optional<int64_t> decided_by, int64_t id) {
  // Stamps who decided, when, and updated_at without changing the status. The status moves only
  // through a separate SetRequestStatus call.
  return Exec(db(), ctx, R"(-- name: DecideRequest :exec
UPDATE requests SET decided_by = ?, decided_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'),
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {decided_by, id});
}

core::Status RequestQueries::SetRequestSeasons(const core::Context& ctx, std::string_view seasons, int64_t id) {
  // Replaces the whole seasons text; nothing is merged with the old list.
  return Exec(db(), ctx, R"(-- name: SetRequestSeasons :exec
UPDATE requests SET seasons = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?)",
              {seasons, id});
}

core::Result<int64_t> RequestQueries::CountPendingRequests(const core::Context& ctx) {
  // Only 'pending' counts here: approved and failed requests are open but not pending.
  return One<int64_t>(db(), ctx, R"(-- name: CountPendingRequests :one
SELECT COUNT(*) FROM requests WHERE status = 'pending')");
}

core::Result<Problem> RequestQueries::CreateProblem(const core::Context& ctx, int64_t user_id,
                                                    std::string_view item_type, int64_t item_id,
                                                    std::optional<int64_t> media_file_id, std::string_view kind,
                                                    std::string_view note, std::string_view details) {
  // Every new problem starts as 'open'. The table refuses an unknown kind, as the tests' 'smell'
  // shows.
  return One<Problem>(db(), ctx, R"(-- name: CreateProblem :one
INSERT INTO problems (user_id, item_type, item_id, media_file_id, kind, note, details, status)
VALUES (?, ?, ?, ?, ?, ?, ?, 'open')
RETURNING )" PELLUCINE_PROBLEM_COLUMNS,
                      {user_id, item_type, item_id, media_file_id, kind, note, details});
}

core::Result<std::vector<ListOpenProblemsRow>> RequestQueries::ListOpenProblems(const core::Context& ctx) {
  // Builds the same requester-name lookup as REQUEST_WITH_NAME, but against problems, because that
  // macro is tied to the request columns and table.
  return Many<ListOpenProblemsRow>(db(), ctx, R"(-- name: ListOpenProblems :many
SELECT )" PELLUCINE_PROBLEM_COLUMNS R"(,
  (SELECT u.name FROM users u WHERE u.id = problems.user_id) AS user_name
FROM problems
WHERE status = 'open'
ORDER BY created_at, id)");
}

core::Result<int64_t> RequestQueries::ResolveProblem(const core::Context& ctx, std::optional<int64_t> resolved_by,
                                                     int64_t id) {
  // The status = 'open' condition means a problem is resolved only once. The first call changes 1
  // row; a repeat or an unknown id changes 0. The returned count lets the caller tell these cases
  // apart.
  return ExecRows(db(), ctx, R"(-- name: ResolveProblem :execrows
UPDATE problems SET status = 'resolved', resolved_by = ?, resolved_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ? AND status = 'open')",
                  {resolved_by, id});
}

core::Result<int64_t> RequestQueries::CountOpenProblems(const core::Context& ctx) {
  // Counts only reports still 'open'; resolved ones drop out at once.
  return One<int64_t>(db(), ctx, R"(-- name: CountOpenProblems :one
SELECT COUNT(*) FROM problems WHERE status = 'open')");
}

// The look-ups search every library, so they find titles through the TMDB
// id indexes (the tables' unique keys put the library first).
core::Result<int64_t> RequestQueries::CountPresentMovieFilesByTMDB(const core::Context& ctx, int64_t tmdb_id) {
  // CROSS JOIN stops SQLite from reordering the join, so the movies found through the TMDB index
  // drive the loop over their files. Example: a film with two copies that each have one present
  // file gives a count of 2.
  return One<int64_t>(db(), ctx, R"(-- name: CountPresentMovieFilesByTMDB :one
SELECT COUNT(*) FROM movies m INDEXED BY movies_tmdb_idx
CROSS JOIN media_files f ON f.movie_id = m.id
WHERE m.tmdb_id = ? AND f.status = 'present')",
                      {tmdb_id});
}

core::Result<GetLibraryMovieByTMDBRow> RequestQueries::GetLibraryMovieByTMDB(const core::Context& ctx,
                                                                             int64_t tmdb_id) {
  // Among the copies of the film that have at least one present file, the lowest movie id wins. If
  // no copy has one, One reports kErrNoRows.
  return One<GetLibraryMovieByTMDBRow>(db(), ctx, R"(-- name: GetLibraryMovieByTMDB :one
SELECT m.id, m.library_id FROM movies m INDEXED BY movies_tmdb_idx
WHERE m.tmdb_id = ?
  AND EXISTS (SELECT 1 FROM media_files f WHERE f.movie_id = m.id AND f.status = 'present')
ORDER BY m.id
LIMIT 1)",
                                       {tmdb_id});
}

core::Result<GetLibraryShowByTMDBRow> RequestQueries::GetLibraryShowByTMDB(const core::Context& ctx,
                                                                           int64_t tmdb_id) {
  // A show qualifies only when some episode links, through episode_files, to a present file. As
  // for movies, the lowest show id wins.
  return One<GetLibraryShowByTMDBRow>(db(), ctx, R"(-- name: GetLibraryShowByTMDB :one
SELECT s.id, s.library_id FROM shows s INDEXED BY shows_tmdb_idx
WHERE s.tmdb_id = ?
  AND EXISTS (
    SELECT 1 FROM episodes e
    CROSS JOIN episode_files ef ON ef.episode_id = e.id
    CROSS JOIN media_files f ON f.id = ef.media_file_id
    WHERE e.show_id = s.id AND f.status = 'present'
  )
ORDER BY s.id
LIMIT 1)",
                                      {tmdb_id});
}

// Dates compare as text: an empty air date sorts before every date and so
// counts as aired, and a NULL date counts nothing as aired. Episodes made
// from a file name never count as available.
core::Result<std::vector<ListSeasonAvailabilityByTMDBRow>> RequestQueries::ListSeasonAvailabilityByTMDB(
    const core::Context& ctx, const std::optional<std::string>& date, int64_t tmdb_id) {
  // Numbered parameters let the date bind first even though tmdb_id is the one in the outer WHERE.
  // DISTINCT e.id stops an episode with two present files from counting twice. Aired episodes
  // count whether or not they have a file. Example: a cutoff of 2024-02-01 with episodes dated
  // 2024-01-01, '' and 2024-03-01 gives 2 aired.
  return Many<ListSeasonAvailabilityByTMDBRow>(db(), ctx, R"(-- name: ListSeasonAvailabilityByTMDB :many
SELECT se.number, se.episode_count,
  (SELECT COUNT(DISTINCT e.id) FROM episodes e
   CROSS JOIN episode_files ef ON ef.episode_id = e.id
   CROSS JOIN media_files f ON f.id = ef.media_file_id
   WHERE e.season_id = se.id AND e.file_named = 0 AND f.status = 'present') AS available_count,
  (SELECT COUNT(*) FROM episodes e
   WHERE e.season_id = se.id AND e.air_date IS NOT NULL AND e.air_date <= ?1) AS aired_count
FROM shows s INDEXED BY shows_tmdb_idx
CROSS JOIN seasons se ON se.show_id = s.id
WHERE s.tmdb_id = ?2)",
                                               {date, tmdb_id});
}

core::Result<std::vector<std::string>> RequestQueries::ListShowFilePaths(const core::Context& ctx,
                                                                         int64_t show_id) {
  // DISTINCT drops a path shared by several episodes before LIMIT takes up to three, in no set
  // order.
  return Many<std::string>(db(), ctx, R"(-- name: ListShowFilePaths :many
SELECT DISTINCT f.path FROM episodes e
CROSS JOIN episode_files ef ON ef.episode_id = e.id
CROSS JOIN media_files f ON f.id = ef.media_file_id
WHERE e.show_id = ? AND f.status = 'present'
LIMIT 3)",
                           {show_id});
}

}  // namespace pellucine::db
