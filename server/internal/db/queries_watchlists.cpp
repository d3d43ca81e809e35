#include "db/queries_watchlists.h"

#include "db/stmt.h"

namespace pellucine::db {

core::Status ScanRow(Row& r, ListWatchlistEntriesRow& out) {
  return r.Scan(out.ListID, out.Rank, out.MediaType, out.TmdbID, out.PosterPath, out.AddedAt);
}

core::Result<std::vector<ListWatchlistEntriesRow>> WatchlistQueries::ListWatchlistEntries(
    const core::Context& ctx, std::optional<int64_t> owner) {
  return Many<ListWatchlistEntriesRow>(db(), ctx, R"(-- name: ListWatchlistEntries :many
SELECT e.list_id, e.rank, e.media_type, coalesce(e.tmdb_id, 0), e.poster_path, e.added_at
FROM media_lists AS l
JOIN media_list_entries AS e ON e.list_id = l.id
WHERE l.owner_id = ?1 AND l.source_kind = 'watchlist' AND e.added_at IS NOT NULL
ORDER BY e.list_id, e.rank)",
                                       {owner});
}

// Saved entries carry added_at, as the condition of the unique index on
// (list, media type, TMDB id) says, so that index answers each list's test.
core::Result<std::vector<int64_t>> WatchlistQueries::ListWatchlistsHolding(const core::Context& ctx,
                                                                           std::string_view media_type,
                                                                           std::optional<int64_t> tmdb_id,
                                                                           std::optional<int64_t> owner) {
  return Many<int64_t>(db(), ctx, R"(-- name: ListWatchlistsHolding :many
SELECT l.id FROM media_lists AS l
WHERE l.owner_id = ?3 AND l.source_kind = 'watchlist'
  AND EXISTS (
    SELECT 1 FROM media_list_entries AS e
    WHERE e.list_id = l.id AND e.media_type = ?1 AND e.tmdb_id = ?2 AND e.added_at IS NOT NULL
  )
ORDER BY l.id)",
                       {media_type, tmdb_id, owner});
}

}  // namespace pellucine::db
