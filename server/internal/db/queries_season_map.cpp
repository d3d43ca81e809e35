/*
 * Reads and writes season_maps rules keyed by library, folder, from_season and from_episode. Each
 * rule points that start at a tmdb id and a target season and episode. One column list feeds every
 * SELECT and must stay in step with ScanRow. GetSeasonMap picks the latest rule starting at or
 * before an episode, UpsertSeasonMap replaces a rule with the same key, and DeleteSeasonMap needs
 * the exact key.
 */
#include "db/queries_season_map.h"
#include "db/stmt.h"

namespace pellucine::db {

core::Status ScanRow(Row& r, SeasonMap& out) {
  return r.Scan(out.LibraryID, out.Folder, out.FromSeason, out.FromEpisode, out.TmdbID, out.ToSeason,
                out.ToEpisode, out.CreatedAt);
}

// This column order must stay in step with the Scan order above, since every SELECT here uses it.
#define PELLUCINE_SEASON_MAP_COLUMNS \
  "library_id, folder, from_season, from_episode, tmdb_id, to_season, to_episode, created_at"

core::Result<SeasonMap> SeasonMapQueries::GetSeasonMap(const core::Context& ctx, int64_t library_id,
                                                       std::string_view folder, int64_t season, int64_t episode) {
  // Worked example: with rules starting at episodes 1 and 10 in season 1, episode 9 keeps only 1,
  // while episodes 10 and 11 keep both and the DESC order picks 10. The season must match exactly,
  // so no rule carries over into another season.
  return One<SeasonMap>(db(), ctx, R"(-- name: GetSeasonMap :one
SELECT )" PELLUCINE_SEASON_MAP_COLUMNS R"( FROM season_maps
WHERE library_id = ?1 AND folder = ?2 AND from_season = ?3 AND from_episode <= ?4
ORDER BY from_episode DESC
LIMIT 1)",
                        {library_id, folder, season, episode});
}

core::Result<std::vector<SeasonMap>> SeasonMapQueries::ListFolderSeasonMaps(const core::Context& ctx,
                                                                           int64_t library_id,
                                                                           std::string_view folder) {
  return Many<SeasonMap>(db(), ctx, R"(-- name: ListFolderSeasonMaps :many
SELECT )" PELLUCINE_SEASON_MAP_COLUMNS R"( FROM season_maps
WHERE library_id = ? AND folder = ?
ORDER BY from_season, from_episode)",
                         {library_id, folder});
}

core::Result<std::vector<SeasonMap>> SeasonMapQueries::ListSeasonMaps(const core::Context& ctx, int64_t library_id) {
  return Many<SeasonMap>(db(), ctx, R"(-- name: ListSeasonMaps :many
SELECT )" PELLUCINE_SEASON_MAP_COLUMNS R"( FROM season_maps
WHERE library_id = ?
ORDER BY folder, from_season, from_episode)",
                         {library_id});
}

core::Status SeasonMapQueries::UpsertSeasonMap(const core::Context& ctx, int64_t library_id, std::string_view folder,
                                               int64_t from_season, int64_t from_episode, int64_t tmdb_id,
                                               int64_t to_season, int64_t to_episode) {
  // The ON CONFLICT target must match a unique constraint on these four columns. On a clash the
  // key columns stay and the target columns plus created_at are replaced. The fixed-width
  // timestamp with milliseconds sorts correctly as text.
  return Exec(db(), ctx, R"(-- name: UpsertSeasonMap :exec
INSERT INTO season_maps (library_id, folder, from_season, from_episode, tmdb_id, to_season, to_episode)
VALUES (?, ?, ?, ?, ?, ?, ?)
ON CONFLICT (library_id, folder, from_season, from_episode) DO UPDATE SET
  tmdb_id = excluded.tmdb_id,
  to_season = excluded.to_season,
  to_episode = excluded.to_episode,
  created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
              {library_id, folder, from_season, from_episode, tmdb_id, to_season, to_episode});
}

core::Result<int64_t> SeasonMapQueries::DeleteSeasonMap(const core::Context& ctx, int64_t library_id,
                                                        std::string_view folder, int64_t from_season,
                                                        int64_t from_episode) {
  // The match is on the exact start, unlike the range lookup in GetSeasonMap. A rule that merely
  // covers from_episode is not deleted.
  return ExecRows(db(), ctx, R"(-- name: DeleteSeasonMap :execrows
DELETE FROM season_maps
WHERE library_id = ? AND folder = ? AND from_season = ? AND from_episode = ?)",
                  {library_id, folder, from_season, from_episode});
}

}  // namespace pellucine::db
