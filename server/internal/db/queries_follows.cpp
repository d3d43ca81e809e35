/*
 * Keeps each user's follows of shows by TMDB id and reads the feed of episode arrivals for the
 * followed shows. A follow is unique per user and TMDB id, and it records since_arrival, the
 * arrival id its feed starts above. LatestArrivalID returns the highest arrival id, or 0. Both
 * feeds splice the standing-episode and completed rules into their SQL as string literals. Both
 * skip quiet arrivals and those before the since time. ListFollowedArrivals pages upward between a
 * cursor and a fixed bound. ListNewestFollowedArrivals reads downward from the newest.
 */
#include "db/queries_follows.h"
#include "db/stmt.h"

namespace pellucine::db {

// Columns in SELECT order. The show and latest-arrival fields are NULL when the follow has no
// local show or no arrival yet.
core::Status ScanRow(Row& r, ListShowFollowsRow& out) {
  return r.Scan(out.TmdbID, out.Title, out.CreatedAt, out.ShowID, out.ShowTitle, out.ShowPosterPath,
                out.LatestArrivedAt, out.LatestSeason, out.LatestNumber, out.LatestTitle);
}

core::Status ScanRow(Row& r, ListFollowedArrivalsRow& out) {
  return r.Scan(out.ID, out.TmdbID, out.ArrivedAt, out.SeasonNumber, out.EpisodeNumber, out.EpisodeID,
                out.ShowID, out.Title, out.StillPath, out.ShowTitle, out.ShowPosterPath);
}

// Columns in SELECT order, ending with file_id.
core::Status ScanRow(Row& r, ListNewestFollowedArrivalsRow& out) {
  return r.Scan(out.ID, out.TmdbID, out.ArrivedAt, out.SeasonNumber, out.EpisodeNumber, out.EpisodeID,
                out.ShowID, out.Title, out.Overview, out.AirDate, out.StillPath, out.RuntimeMin, out.ShowTitle,
                out.ShowPosterPath, out.ShowBackdropPath, out.FileID);
}

// Returns 1 for a new follow and 0 when the user already follows that TMDB id. ON CONFLICT DO
// NOTHING keeps the first row's title and starting point.
core::Result<int64_t> FollowQueries::InsertShowFollow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id,
                                                      std::string_view title, int64_t since_arrival,
                                                      std::string_view created_at) {
  return ExecRows(db(), ctx, R"(-- name: InsertShowFollow :execrows
INSERT INTO show_follows (user_id, tmdb_id, title, since_arrival, created_at)
VALUES (?1, ?2, ?3, ?4, ?5)
ON CONFLICT (user_id, tmdb_id) DO NOTHING)",
                  {user_id, tmdb_id, title, since_arrival, created_at});
}

// Returns the number of rows removed: 1, or 0 when there was no such follow, because a user and
// TMDB id pair is unique.
core::Result<int64_t> FollowQueries::DeleteShowFollow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id) {
  return ExecRows(db(), ctx, R"(-- name: DeleteShowFollow :execrows
DELETE FROM show_follows WHERE user_id = ? AND tmdb_id = ?)",
                  {user_id, tmdb_id});
}

core::Result<bool> FollowQueries::IsFollowingShow(const core::Context& ctx, int64_t user_id, int64_t tmdb_id) {
  // EXISTS yields 0 or 1, so one row comes back even when there is no follow.
  return One<bool>(db(), ctx, R"(-- name: IsFollowingShow :one
SELECT EXISTS (SELECT 1 FROM show_follows WHERE user_id = ? AND tmdb_id = ?) AS is_following)",
                   {user_id, tmdb_id});
}

core::Result<int64_t> FollowQueries::CountShowFollows(const core::Context& ctx, int64_t user_id) {
  return One<int64_t>(db(), ctx, R"(-- name: CountShowFollows :one
SELECT COUNT(*) FROM show_follows WHERE user_id = ?)",
                      {user_id});
}

// There is no ORDER BY, so the order of the ids is not fixed.
core::Result<std::vector<int64_t>> FollowQueries::ListFollowedTMDBIDs(const core::Context& ctx, int64_t user_id) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListFollowedTMDBIDs :many
SELECT tmdb_id FROM show_follows WHERE user_id = ?)",
                       {user_id});
}

// The latest arrival is shown whether quiet or not and whatever the
// follow's own starting point: it names where the show stands.
core::Result<std::vector<ListShowFollowsRow>> FollowQueries::ListShowFollows(const core::Context& ctx,
                                                                             int64_t user_id) {
  // Several local show rows may share a TMDB id, so MIN(id) picks one and each follow yields a
  // single row. MAX(id) is the newest arrival. The newest follows come first. Ties fall to
  // since_arrival and then tmdb_id, so the order stays stable between calls.
  return Many<ListShowFollowsRow>(db(), ctx, R"(-- name: ListShowFollows :many
SELECT sf.tmdb_id, sf.title, sf.created_at, s.id AS show_id, s.title AS show_title,
  s.poster_path AS show_poster_path, a.arrived_at AS latest_arrived_at, a.season AS latest_season,
  a.number AS latest_number, e.title AS latest_title
FROM show_follows sf
LEFT JOIN shows s ON s.id = (SELECT MIN(ms.id) FROM shows ms WHERE ms.tmdb_id = sf.tmdb_id)
LEFT JOIN episode_arrivals a ON a.id = (SELECT MAX(ma.id) FROM episode_arrivals ma WHERE ma.tmdb_id = sf.tmdb_id)
LEFT JOIN episodes e ON e.id = a.episode_id
WHERE sf.user_id = ?1
ORDER BY sf.created_at DESC, sf.since_arrival DESC, sf.tmdb_id DESC)",
                                  {user_id});
}

// COALESCE gives 0 on an empty table, where MAX alone is NULL.
core::Result<int64_t> FollowQueries::LatestArrivalID(const core::Context& ctx) {
  return One<int64_t>(db(), ctx, R"(-- name: LatestArrivalID :one
SELECT CAST(COALESCE(MAX(id), 0) AS INTEGER) AS id FROM episode_arrivals)");
}

// Both feeds share two rules, spliced in as fixed text over the arrival `a`:
//
// The standing episode: among the episode rows of any library for the
// arrival's TMDB show, season and number that have a present file, the
// arrival's own episode first, else the lowest id. No such row (no present
// file anywhere) leaves the arrival out until a file is present again.
#define ARRIVAL_EPISODE_WITH_FILE(e)                                               \
  "EXISTS (SELECT 1 FROM episode_files pef\n"                                      \
  "       CROSS JOIN media_files pmf ON pmf.id = pef.media_file_id\n"              \
  "       WHERE pef.episode_id = " e ".id AND pmf.status = 'present')"
// The first branch keeps the arrival's own episode only if it still sits under a show with the
// arrival's TMDB id, season and number, and has a present file. Otherwise the second branch takes
// the lowest episode id with that season and number and a present file, across all local shows
// with the TMDB id. When both are NULL, the CROSS JOIN drops the arrival. The alias passed to
// ARRIVAL_EPISODE_WITH_FILE must be a string literal, since it is pasted in by literal
// concatenation.
#define ARRIVAL_STANDING_EPISODE                                                   \
  "COALESCE(\n"                                                                    \
  "  (SELECT oe.id FROM episodes oe\n"                                             \
  "   CROSS JOIN seasons ose ON ose.id = oe.season_id\n"                           \
  "   CROSS JOIN shows os ON os.id = oe.show_id\n"                                 \
  "   WHERE oe.id = a.episode_id AND os.tmdb_id = a.tmdb_id\n"                     \
  "     AND ose.number = a.season AND oe.number = a.number\n"                      \
  "     AND " ARRIVAL_EPISODE_WITH_FILE("oe") "),\n"                               \
  "  (SELECT MIN(se.id) FROM shows ss\n"                                           \
  "   CROSS JOIN seasons sse ON sse.show_id = ss.id\n"                             \
  "   CROSS JOIN episodes se ON se.season_id = sse.id\n"                           \
  "   WHERE ss.tmdb_id = a.tmdb_id AND sse.number = a.season AND se.number = a.number\n" \
  "     AND " ARRIVAL_EPISODE_WITH_FILE("se") "))"
// The person completed that TMDB episode in some library.
#define ARRIVAL_COMPLETED_BY(user)                                                       \
  "EXISTS (SELECT 1 FROM shows cs\n"                                                     \
  "   CROSS JOIN seasons cse ON cse.show_id = cs.id\n"                                   \
  "   CROSS JOIN episodes ce ON ce.season_id = cse.id\n"                                 \
  "   CROSS JOIN watch_state cw ON cw.user_id = " user " AND cw.item_type = 'episode'\n" \
  "     AND cw.item_id = ce.id AND cw.completed = 1\n"                                   \
  "   WHERE cs.tmdb_id = a.tmdb_id AND cse.number = a.season AND ce.number = a.number)"

// A page from the cursor ?1 up to the bound ?2 that the caller fixed before
// reading, so arrivals committed meanwhile fall into the next page. Each
// follow reads only its show's arrivals above its own starting point.
core::Result<std::vector<ListFollowedArrivalsRow>> FollowQueries::ListFollowedArrivals(
    const core::Context& ctx, int64_t after, int64_t up_to, int64_t user_id, std::string_view since, int64_t limit) {
  // MAX picks the higher of the follow's since_arrival and the cursor. For example, since_arrival
  // 40 and cursor 55 start at 56 and run up to the bound ?2. Rows come in ascending id, so the
  // last id of a page is the cursor that continues from it. INDEXED BY makes SQLite use that index
  // or fail the statement. ?3 is reused inside the completed check. ?4 is compared as text with
  // arrived_at, so it must be in the same format.
  return Many<ListFollowedArrivalsRow>(db(), ctx, R"(-- name: ListFollowedArrivals :many
SELECT a.id, a.tmdb_id, a.arrived_at, a.season AS season_number, a.number AS episode_number,
  e.id AS episode_id, e.show_id, e.title, e.still_path, s.title AS show_title, s.poster_path AS show_poster_path
FROM show_follows sf
CROSS JOIN episode_arrivals a INDEXED BY episode_arrivals_follow_idx
  ON a.tmdb_id = sf.tmdb_id AND a.id > MAX(sf.since_arrival, ?1) AND a.id <= ?2
CROSS JOIN episodes e ON e.id = )" ARRIVAL_STANDING_EPISODE R"(
CROSS JOIN shows s ON s.id = e.show_id
WHERE sf.user_id = ?3 AND a.quiet = 0 AND a.arrived_at >= ?4
  AND NOT )" ARRIVAL_COMPLETED_BY("?3") R"(
ORDER BY a.id
LIMIT ?5)",
                                       {after, up_to, user_id, since, limit});
}

core::Result<std::vector<ListNewestFollowedArrivalsRow>> FollowQueries::ListNewestFollowedArrivals(
    const core::Context& ctx, int64_t user_id, std::string_view since, int64_t limit) {
  // Newest first and with no cursor: each follow reads every arrival above its since_arrival.
  // file_id is the present file with the greatest height, or 0 when the subquery finds none.
  return Many<ListNewestFollowedArrivalsRow>(db(), ctx, R"(-- name: ListNewestFollowedArrivals :many
SELECT a.id, a.tmdb_id, a.arrived_at, a.season AS season_number, a.number AS episode_number,
  e.id AS episode_id, e.show_id, e.title, e.overview, e.air_date, e.still_path, e.runtime_min,
  s.title AS show_title, s.poster_path AS show_poster_path, s.backdrop_path AS show_backdrop_path,
  COALESCE((
    SELECT mf.id FROM episode_files ef
    CROSS JOIN media_files mf ON mf.id = ef.media_file_id
    WHERE ef.episode_id = e.id AND mf.status = 'present'
    ORDER BY mf.height DESC
    LIMIT 1
  ), 0) AS file_id
FROM show_follows sf
CROSS JOIN episode_arrivals a INDEXED BY episode_arrivals_follow_idx
  ON a.tmdb_id = sf.tmdb_id AND a.id > sf.since_arrival
CROSS JOIN episodes e ON e.id = )" ARRIVAL_STANDING_EPISODE R"(
CROSS JOIN shows s ON s.id = e.show_id
WHERE sf.user_id = ?1 AND a.quiet = 0 AND a.arrived_at >= ?2
  AND NOT )" ARRIVAL_COMPLETED_BY("?1") R"(
ORDER BY a.id DESC
LIMIT ?3)",
                                             {user_id, since, limit});
}

}  // namespace pellucine::db
