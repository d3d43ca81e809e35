/*
 * Three statements over episode_arrivals and media_files, each one SQL text run through One or
 * Exec on the connection that Domain holds. RecordEpisodeArrival inserts from a join of episode,
 * season and show, so an unknown or file-named episode gives no row rather than an error;
 * AdoptEpisodeArrival re-links an arrival that lost its episode to another episode with the same
 * TMDB key.
 */
#include "db/queries_arrival.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Result<std::string> ArrivalQueries::GetMediaFileAddedAt(const core::Context& ctx, int64_t id) {
  return One<std::string>(db(), ctx, R"(-- name: GetMediaFileAddedAt :one
SELECT added_at FROM media_files WHERE id = ?)", {id});
}

// The NOT EXISTS test keeps the unique index from ever raising a constraint error.
core::Status ArrivalQueries::RecordEpisodeArrival(const core::Context& ctx, std::string_view arrived_at,
                                                  int64_t quiet, int64_t episode_id) {
  // An unknown or file-named episode id selects nothing, so the call succeeds and inserts nothing.
  // The CASTs store arrived_at as TEXT and quiet as INTEGER, however the arguments are bound.
  return Exec(db(), ctx, R"(-- name: RecordEpisodeArrival :exec
INSERT INTO episode_arrivals (tmdb_id, season, number, episode_id, arrived_at, quiet)
SELECT sh.tmdb_id, se.number, e.number, e.id, CAST(?1 AS TEXT), CAST(?2 AS INTEGER)
FROM episodes AS e
JOIN seasons AS se ON se.id = e.season_id
JOIN shows AS sh ON sh.id = e.show_id
WHERE e.id = ?3
  AND e.file_named = 0
  AND NOT EXISTS (
    SELECT 1 FROM episode_arrivals AS a
    WHERE a.tmdb_id = sh.tmdb_id AND a.season = se.number AND a.number = e.number
  ))", {arrived_at, quiet, episode_id});
}

// ?1 is both the new value and the episode that is looked up. When the subquery finds no row
// (unknown or file-named episode), the row-value comparison is NULL and no arrival changes; only
// arrivals whose episode_id is NULL are touched.
core::Status ArrivalQueries::AdoptEpisodeArrival(const core::Context& ctx, int64_t episode_id) {
  return Exec(db(), ctx, R"(-- name: AdoptEpisodeArrival :exec
UPDATE episode_arrivals
SET episode_id = ?1
WHERE episode_id IS NULL
  AND (tmdb_id, season, number) = (
    SELECT sh.tmdb_id, se.number, e.number
    FROM episodes AS e
    JOIN seasons AS se ON se.id = e.season_id
    JOIN shows AS sh ON sh.id = e.show_id
    WHERE e.id = ?1 AND e.file_named = 0
  ))", {episode_id});
}

}  // namespace pellucine::db
