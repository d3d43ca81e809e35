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

}  // namespace pellucine::db
