/*
 * Runs the read-only queries behind watch listings: the continue-watching list, what to play next,
 * per-show and per-season completion counts, and shows with newly added episodes. Rows are mapped
 * into records by positional ScanRow overloads, so each overload's field order must follow its
 * query's select list. Two of the longer statements are named constants, the rest are literals at
 * the call. Some queries pin SQLite's plan with INDEXED BY and CROSS JOIN, which SQLite does not
 * reorder; if a named index is missing, the statement fails to prepare.
 */
#include "db/queries_watch_listing.h"

#include "db/stmt.h"

namespace pellucine::db {

// Twenty-four columns in select order: the state's fields, then the movie's, then episode, season
// and show fields; the side not matching item_type comes back NULL.
core::Status ScanRow(Row& r, ListContinueWatchingItemsRow& out) {
  return r.Scan(out.ItemType, out.ItemID, out.MediaFileID, out.PositionMs, out.DurationMs, out.UpdatedAt,
                out.MovieTitle, out.MovieYear, out.MoviePosterPath, out.MovieBackdropPath, out.MovieContentRating,
                out.MovieOverview, out.MovieTmdbID, out.EpisodeNumber, out.EpisodeTitle, out.EpisodeStillPath,
                out.EpisodeOverview, out.SeasonNumber, out.ShowID, out.ShowTitle, out.ShowPosterPath,
                out.ShowBackdropPath, out.ShowContentRating, out.ShowTmdbID);
}

// Eleven columns, ending with the computed file_id, duration_ms and season_finale.
core::Status ScanRow(Row& r, NextEpisodeAfterFileRow& out) {
  return r.Scan(out.EpisodeID, out.EpisodeNumber, out.Title, out.StillPath, out.RuntimeMin, out.SeasonNumber,
                out.ShowID, out.ShowTitle, out.FileID, out.DurationMs, out.SeasonFinale);
}

core::Status ScanRow(Row& r, NextUnwatchedEpisodeRow& out) {
  return r.Scan(out.EpisodeID, out.EpisodeNumber, out.Title, out.SeasonNumber, out.FileID);
}

core::Status ScanRow(Row& r, ListShowWatchedCountsRow& out) { return r.Scan(out.ShowID, out.Watched); }

core::Status ScanRow(Row& r, ListSeasonWatchedCountsRow& out) { return r.Scan(out.SeasonID, out.Watched); }

core::Status ScanRow(Row& r, ListShowsWithNewEpisodesRow& out) { return r.Scan(out.ShowID, out.Episodes); }

// The person's newest states first, through the (user_id, updated_at)
// index, stopping at the limit.
const std::string_view kListContinueWatchingItemsSQL = R"(-- name: ListContinueWatchingItems :many
SELECT ws.item_type, ws.item_id, ws.media_file_id, ws.position_ms, ws.duration_ms, ws.updated_at,
       m.title, m.year, m.poster_path, m.backdrop_path, m.content_rating, m.overview, m.tmdb_id,
       e.number, e.title, e.still_path, e.overview,
       se.number, sh.id, sh.title, sh.poster_path, sh.backdrop_path, sh.content_rating, sh.tmdb_id
FROM watch_state AS ws INDEXED BY watch_state_user_updated_idx
CROSS JOIN media_files AS mf ON mf.id = ws.media_file_id
LEFT JOIN movies AS m ON ws.item_type = 'movie' AND m.id = ws.item_id
LEFT JOIN episodes AS e ON ws.item_type = 'episode' AND e.id = ws.item_id
LEFT JOIN seasons AS se ON se.id = e.season_id
LEFT JOIN shows AS sh ON sh.id = e.show_id
WHERE ws.user_id = ?1 AND ws.completed = 0 AND ws.position_ms > 0 AND ws.hidden_at IS NULL
  AND mf.status = 'present'
  AND ((ws.item_type = 'movie' AND m.id IS NOT NULL)
       OR (ws.item_type = 'episode' AND e.id IS NOT NULL AND se.id IS NOT NULL AND sh.id IS NOT NULL))
ORDER BY ws.updated_at DESC
LIMIT ?2)";

// TV libraries, then their present files added since, then the files'
// episodes: the order is fixed so the added-files index does the walking.
const std::string_view kListShowsWithNewEpisodesSQL = R"(-- name: ListShowsWithNewEpisodes :many
SELECT e.show_id, count(DISTINCT e.id)
FROM libraries AS lib
CROSS JOIN media_files AS mf INDEXED BY media_files_added_idx
CROSS JOIN episode_files AS ef
CROSS JOIN episodes AS e
WHERE lib.type = 'tv'
  AND mf.library_id = lib.id AND mf.status = 'present' AND mf.added_at >= ?1
  AND ef.media_file_id = mf.id
  AND e.id = ef.episode_id
  AND NOT EXISTS (SELECT 1 FROM watch_state AS ws
                  WHERE ws.user_id = ?2 AND ws.item_type = 'episode' AND ws.item_id = e.id AND ws.completed = 1)
GROUP BY e.show_id)";

core::Result<std::vector<ListContinueWatchingItemsRow>> WatchListingQueries::ListContinueWatchingItems(
    const core::Context& ctx, int64_t user_id, int64_t limit) {
  // Keeps only started, unfinished, visible states whose file has status 'present' and whose
  // movie, or episode with its season and show, still exists; a state with no media_file_id drops
  // out at the file join. With limit 20 and 25 such states, the 20 most recently updated come
  // back.
  return Many<ListContinueWatchingItemsRow>(db(), ctx, kListContinueWatchingItemsSQL,
                                            {user_id, limit});
}

// If the file links to no episode, cur is empty and no row comes back. Otherwise the answer is the
// earliest later episode in season and episode order passing PELLUCINE_EPISODE_HAS_PRESENT_FILE:
// after S2E5 comes S2E6 if it qualifies, else the first qualifying episode of a later season.
// season_finale is 1 only outside season 0 for the highest-numbered episode of its season, e.g.
// episode 10 of a ten-episode season 3.
core::Result<NextEpisodeAfterFileRow> WatchListingQueries::NextEpisodeAfterFile(const core::Context& ctx,
                                                                                int64_t media_file_id) {
  // A file of two episodes counts as its later one. Specials follow only
  // specials; regular episodes only regular ones.
  return One<NextEpisodeAfterFileRow>(db(), ctx, R"(-- name: NextEpisodeAfterFile :one
WITH cur AS (
  SELECT e.show_id AS show_id, se.number AS season, e.number AS episode
  FROM episode_files AS ef
  JOIN episodes AS e ON e.id = ef.episode_id
  JOIN seasons AS se ON se.id = e.season_id
  WHERE ef.media_file_id = ?1
  ORDER BY se.number DESC, e.number DESC
  LIMIT 1
)
SELECT e.id, e.number, e.title, e.still_path, e.runtime_min, se.number, sh.id, sh.title,
       (SELECT max(f.id) FROM episode_files AS l JOIN media_files AS f ON f.id = l.media_file_id
        WHERE l.episode_id = e.id AND f.status = 'present') AS file_id,
       (SELECT max(f.duration_ms) FROM episode_files AS l JOIN media_files AS f ON f.id = l.media_file_id
        WHERE l.episode_id = e.id AND f.status = 'present') AS duration_ms,
       CASE WHEN se.number > 0
             AND e.number = (SELECT max(o.number) FROM episodes AS o WHERE o.season_id = e.season_id)
            THEN 1 ELSE 0 END AS season_finale
FROM cur
JOIN episodes AS e ON e.show_id = cur.show_id
JOIN seasons AS se ON se.id = e.season_id
JOIN shows AS sh ON sh.id = e.show_id
WHERE ((cur.season = 0 AND se.number = 0) OR (cur.season <> 0 AND se.number <> 0))
  AND (se.number > cur.season OR (se.number = cur.season AND e.number > cur.episode))
  AND )" PELLUCINE_EPISODE_HAS_PRESENT_FILE R"(
ORDER BY se.number, e.number
LIMIT 1)",
                                      {media_file_id});
}

// finished is the regular episode completed most recently, ties going to the later episode;
// candidates are regular, unfinished episodes with a present file, and LEFT JOIN on 1 keeps them
// all when nothing is finished. With nothing started and S1E3 finished last, S1E4 comes first;
// unfinished episodes at or before S1E3 rank after every later one, so the search wraps to the
// start instead of returning nothing.
core::Result<NextUnwatchedEpisodeRow> WatchListingQueries::NextUnwatchedEpisode(const core::Context& ctx,
                                                                                int64_t user_id, int64_t show_id) {
  // A started episode wins, the latest first; otherwise the first after the
  // last finished one, then from the start of the show.
  return One<NextUnwatchedEpisodeRow>(db(), ctx, R"(-- name: NextUnwatchedEpisode :one
WITH finished AS (
  SELECT se.number AS season, e.number AS episode
  FROM episodes AS e
  CROSS JOIN seasons AS se ON se.id = e.season_id
  CROSS JOIN watch_state AS ws ON ws.user_id = ?1 AND ws.item_type = 'episode' AND ws.item_id = e.id
  WHERE e.show_id = ?2 AND se.number <> 0 AND ws.completed = 1
  ORDER BY ws.updated_at DESC, se.number DESC, e.number DESC
  LIMIT 1
),
candidates AS (
  SELECT e.id AS id, e.number AS number, e.title AS title, se.number AS season,
         (SELECT max(f.id) FROM episode_files AS l JOIN media_files AS f ON f.id = l.media_file_id
          WHERE l.episode_id = e.id AND f.status = 'present') AS file_id,
         coalesce(ws.completed, 0) AS completed, coalesce(ws.position_ms, 0) AS position_ms,
         ws.updated_at AS updated_at
  FROM episodes AS e
  JOIN seasons AS se ON se.id = e.season_id
  LEFT JOIN watch_state AS ws ON ws.user_id = ?1 AND ws.item_type = 'episode' AND ws.item_id = e.id
  WHERE e.show_id = ?2 AND se.number <> 0
)
SELECT c.id, c.number, c.title, c.season, c.file_id
FROM candidates AS c
LEFT JOIN finished AS l ON 1
WHERE c.file_id IS NOT NULL AND c.completed <> 1
ORDER BY c.position_ms > 0 DESC,
         CASE WHEN c.position_ms > 0 THEN c.updated_at END DESC,
         CASE WHEN l.season IS NULL OR c.season > l.season OR (c.season = l.season AND c.number > l.episode)
              THEN 0 ELSE 1 END,
         c.season, c.number
LIMIT 1)",
                                      {user_id, show_id});
}

core::Result<std::vector<ListShowsWithNewEpisodesRow>> WatchListingQueries::ListShowsWithNewEpisodes(
    const core::Context& ctx, std::string_view since, int64_t user_id) {
  // Counts distinct episodes, so two new files of one episode count once; a show appears only if
  // one of its new episodes is not completed by the person, and since is compared as text against
  // added_at.
  return Many<ListShowsWithNewEpisodesRow>(db(), ctx, kListShowsWithNewEpisodesSQL,
                                           {since, user_id});
}

core::Result<std::vector<ListShowWatchedCountsRow>> WatchListingQueries::ListShowWatchedCounts(
    const core::Context& ctx, int64_t user_id) {
  // Only completed episodes passing PELLUCINE_EPISODE_HAS_PRESENT_FILE count, so episodes whose
  // files are gone leave the totals; a show with none is absent rather than zero.
  return Many<ListShowWatchedCountsRow>(db(), ctx, R"(-- name: ListShowWatchedCounts :many
SELECT e.show_id, count(DISTINCT e.id)
FROM watch_state AS ws
JOIN episodes AS e ON e.id = ws.item_id
WHERE ws.user_id = ?1 AND ws.item_type = 'episode' AND ws.completed = 1
  AND )" PELLUCINE_EPISODE_HAS_PRESENT_FILE R"(
GROUP BY e.show_id)",
                                        {user_id});
}

core::Result<std::vector<ListSeasonWatchedCountsRow>> WatchListingQueries::ListSeasonWatchedCounts(
    const core::Context& ctx, int64_t user_id, int64_t show_id) {
  // Same count grouped by season, limited to one show.
  return Many<ListSeasonWatchedCountsRow>(db(), ctx, R"(-- name: ListSeasonWatchedCounts :many
SELECT e.season_id, count(DISTINCT e.id)
FROM watch_state AS ws
JOIN episodes AS e ON e.id = ws.item_id
WHERE ws.user_id = ?1 AND ws.item_type = 'episode' AND ws.completed = 1 AND e.show_id = ?2
  AND )" PELLUCINE_EPISODE_HAS_PRESENT_FILE R"(
GROUP BY e.season_id)",
                                          {user_id, show_id});
}

core::Result<std::vector<WatchState>> WatchListingQueries::ListWatchStatesByType(const core::Context& ctx,
                                                                                 int64_t user_id,
                                                                                 std::string_view item_type) {
  // Rows come in no set order, as the query has no ORDER BY.
  return Many<WatchState>(db(), ctx, R"(-- name: ListWatchStatesByType :many
SELECT )" PELLUCINE_WATCH_STATE_COLUMNS R"(
FROM watch_state WHERE user_id = ?1 AND item_type = ?2)",
                          {user_id, item_type});
}

core::Result<std::vector<WatchState>> WatchListingQueries::ListShowWatchStates(const core::Context& ctx,
                                                                               int64_t user_id, int64_t show_id) {
  // Selects the nine columns in the WatchState scan order, and includes hidden and in-progress
  // states, not only completed ones.
  return Many<WatchState>(db(), ctx, R"(-- name: ListShowWatchStates :many
SELECT ws.user_id, ws.item_type, ws.item_id, ws.media_file_id, ws.position_ms, ws.duration_ms, ws.completed,
       ws.updated_at, ws.hidden_at
FROM watch_state AS ws
JOIN episodes AS e ON e.id = ws.item_id
WHERE ws.user_id = ?1 AND ws.item_type = 'episode' AND e.show_id = ?2)",
                          {user_id, show_id});
}

core::Result<std::vector<int64_t>> WatchListingQueries::ListWatchedEpisodeIDs(const core::Context& ctx,
                                                                              int64_t user_id,
                                                                              const std::vector<int64_t>& ids) {
  // Returns the subset of ids the person has completed, in no set order; an id passed twice comes
  // back at most once, since IN only tests membership.
  return Many<int64_t>(db(), ctx, R"(-- name: ListWatchedEpisodeIDs :many
SELECT item_id FROM watch_state
WHERE user_id = ? AND item_type = 'episode' AND completed = 1 AND item_id IN (/*SLICE:ids*/?))",
                       {user_id, List("ids", ids)});
}

}  // namespace pellucine::db
