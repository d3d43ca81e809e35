#include "db/queries_watchlists.h"

#include "db/stmt.h"

namespace pellucine::db {

// The field order in each Scan call must match the column order of the statement that returns that
// row type.
core::Status ScanRow(Row& r, ListWatchlistEntriesRow& out) {
  return r.Scan(out.ListID, out.Rank, out.MediaType, out.TmdbID, out.PosterPath, out.AddedAt);
}
core::Status ScanRow(Row& r, ListLeavingWatchlistEntriesRow& out) {
  return r.Scan(out.ListID, out.Rank, out.TmdbID, out.AddedAt);
}
core::Status ScanRow(Row& r, ListFinishedMoviesRow& out) { return r.Scan(out.TmdbID, out.UpdatedAt); }
core::Status ScanRow(Row& r, ListFinishedShowsRow& out) { return r.Scan(out.TmdbID, out.FinishedAt); }
// Entries is the count and Lowest the smallest rank, both as selected by WatchlistRoom.
core::Status ScanRow(Row& r, WatchlistRoomRow& out) { return r.Scan(out.Entries, out.Lowest); }
core::Status ScanRow(Row& r, ListedTitleDetailsRow& out) {
  return r.Scan(out.Title, out.Year, out.PosterPath, out.ImdbID);
}
core::Status ScanRow(Row& r, SavedShowDetailsRow& out) { return r.Scan(out.Title, out.Year, out.PosterPath); }

// ---------------------------------------------------------------- watchlists

core::Result<MediaList> WatchlistQueries::CreateWatchlist(const core::Context& ctx, std::optional<int64_t> owner,
                                                          std::string_view name, int64_t entry_limit,
                                                          int64_t remove_watched, std::optional<std::string> at) {
  // ?1 fills both owner_id and created_by, and ?5 stamps fetched_at, created_at and updated_at
  // alike; the list always goes on the home screen with media type all.
  return One<MediaList>(db(), ctx, R"(-- name: CreateWatchlist :one
INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, media_type, entry_limit, remove_watched,
  fetched_at, created_at, updated_at)
VALUES (?1, ?1, 'home', ?2, 'watchlist', 'all', ?3, ?4, ?5, ?5, ?5)
RETURNING )" PELLUCINE_MEDIA_LISTS_COLUMNS,
                        {owner, name, entry_limit, remove_watched, at});
}

core::Result<MediaList> WatchlistQueries::UpdateWatchlist(const core::Context& ctx, std::string_view name,
                                                          int64_t remove_watched, std::string_view at, int64_t id) {
  // Refreshes fetched_at along with updated_at, as TouchMediaList does.
  return One<MediaList>(db(), ctx, R"(-- name: UpdateWatchlist :one
UPDATE media_lists SET name = ?1, remove_watched = ?2, updated_at = ?3, fetched_at = ?3
WHERE id = ?4
RETURNING )" PELLUCINE_MEDIA_LISTS_COLUMNS,
                        {name, remove_watched, at, id});
}

core::Result<std::vector<MediaList>> WatchlistQueries::ListWatchlists(const core::Context& ctx,
                                                                      std::optional<int64_t> owner) {
  // Only watchlists come back, in id order; with a null owner, owner_id = NULL is never true in
  // SQL, so no rows come back.
  return Many<MediaList>(db(), ctx, R"(-- name: ListWatchlists :many
SELECT )" PELLUCINE_MEDIA_LISTS_COLUMNS R"( FROM media_lists
WHERE owner_id = ? AND source_kind = 'watchlist'
ORDER BY id)",
                         {owner});
}

core::Status WatchlistQueries::TouchMediaList(const core::Context& ctx, std::string_view at, int64_t id) {
  return Exec(db(), ctx, R"(-- name: TouchMediaList :exec
UPDATE media_lists SET updated_at = ?1, fetched_at = ?1 WHERE id = ?2)",
              {at, id});
}

// ---------------------------------------------------------------- saved titles

core::Result<WatchlistRoomRow> WatchlistQueries::WatchlistRoom(const core::Context& ctx, int64_t list_id) {
  // On an empty list, count is 0 and min(rank) is null, so coalesce gives (0, 1); with ranks 3 and
  // 5 it gives (2, 3).
  return One<WatchlistRoomRow>(db(), ctx, R"(-- name: WatchlistRoom :one
SELECT count(*), coalesce(min(rank), 1) FROM media_list_entries WHERE list_id = ?)",
                               {list_id});
}

// Saved entries carry added_at, as the condition of the unique index on
// (list, media type, TMDB id) says, so that index answers here and in the two
// queries below.
core::Result<MediaListEntry> WatchlistQueries::GetWatchlistEntry(const core::Context& ctx, int64_t list_id,
                                                                 std::string_view media_type,
                                                                 std::optional<int64_t> tmdb_id) {
  // A null tmdb_id compares as never equal, so it matches no row.
  return One<MediaListEntry>(db(), ctx, R"(-- name: GetWatchlistEntry :one
SELECT )" PELLUCINE_MEDIA_LIST_ENTRIES_COLUMNS R"( FROM media_list_entries
WHERE list_id = ? AND media_type = ? AND tmdb_id = ? AND added_at IS NOT NULL)",
                             {list_id, media_type, tmdb_id});
}

core::Status WatchlistQueries::InsertWatchlistEntry(const core::Context& ctx, const InsertWatchlistEntryParams& p) {
  // The caller supplies the rank and added_at; an entry needs added_at set for the saved-title
  // queries here to see it.
  return Exec(db(), ctx, R"(-- name: InsertWatchlistEntry :exec
INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, imdb_id, title, year, poster_path, added_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))",
              {p.ListID, p.Rank, p.MediaType, p.TmdbID, p.ImdbID, p.Title, p.Year, p.PosterPath, p.AddedAt});
}

core::Result<int64_t> WatchlistQueries::DeleteWatchlistEntry(const core::Context& ctx, int64_t list_id,
                                                             std::string_view media_type,
                                                             std::optional<int64_t> tmdb_id) {
  // Returns the number of saved entries removed, which is 0 when the title is not saved on that
  // list.
  return ExecRows(db(), ctx, R"(-- name: DeleteWatchlistEntry :execrows
DELETE FROM media_list_entries
WHERE list_id = ? AND media_type = ? AND tmdb_id = ? AND added_at IS NOT NULL)",
                  {list_id, media_type, tmdb_id});
}

core::Status WatchlistQueries::DeleteMediaListEntry(const core::Context& ctx, int64_t list_id, int64_t rank) {
  // Removes the entry at that rank whether it is saved or not, because added_at is not tested.
  return Exec(db(), ctx, R"(-- name: DeleteMediaListEntry :exec
DELETE FROM media_list_entries WHERE list_id = ? AND rank = ?)",
              {list_id, rank});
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

core::Result<std::vector<int64_t>> WatchlistQueries::ListWatchlistsHolding(const core::Context& ctx,
                                                                           std::string_view media_type,
                                                                           std::optional<int64_t> tmdb_id,
                                                                           std::optional<int64_t> owner) {
  // ?1 to ?3 bind media_type, tmdb_id and owner in argument order, wherever they appear in the
  // SQL.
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

// ---------------------------------------------------------------- finished titles

core::Result<std::vector<int64_t>> WatchlistQueries::ListMovieTMDBIDs(const core::Context& ctx,
                                                                      const std::vector<int64_t>& movie_ids) {
  // DISTINCT collapses movies that share a TMDB id, such as copies in two libraries; ids with no
  // movie add nothing.
  return Many<int64_t>(db(), ctx, R"(-- name: ListMovieTMDBIDs :many
SELECT DISTINCT tmdb_id FROM movies WHERE id IN (/*SLICE:ids*/?))",
                       {List("ids", movie_ids)});
}

core::Result<std::vector<int64_t>> WatchlistQueries::ListEpisodeShowTMDBIDs(const core::Context& ctx,
                                                                            const std::vector<int64_t>& episode_ids) {
  // All episodes of one show yield a single TMDB id, and so do two shows that share a TMDB id.
  return Many<int64_t>(db(), ctx, R"(-- name: ListEpisodeShowTMDBIDs :many
SELECT DISTINCT s.tmdb_id
FROM episodes AS e
JOIN shows AS s ON s.id = e.show_id
WHERE e.id IN (/*SLICE:ids*/?))",
                       {List("ids", episode_ids)});
}

// Starts from the titles through the (media type, TMDB id) index, never from
// the lists: a person may keep many lists, a title stands on few.
core::Result<std::vector<ListLeavingWatchlistEntriesRow>> WatchlistQueries::ListLeavingWatchlistEntries(
    const core::Context& ctx, std::string_view media_type, std::optional<int64_t> owner,
    const std::vector<int64_t>& tmdb_ids) {
  // INDEXED BY makes SQLite use that index or fail the statement, and CROSS JOIN keeps
  // media_list_entries as the outer loop. Only the owner's watchlists with remove_watched = 1
  // qualify.
  return Many<ListLeavingWatchlistEntriesRow>(db(), ctx, R"(-- name: ListLeavingWatchlistEntries :many
SELECT e.list_id, e.rank, e.tmdb_id, e.added_at
FROM media_list_entries AS e INDEXED BY media_list_entries_tmdb_idx
CROSS JOIN media_lists AS l
WHERE e.media_type = ? AND e.added_at IS NOT NULL AND l.id = e.list_id
  AND l.owner_id = ? AND l.source_kind = 'watchlist' AND l.remove_watched = 1
  AND e.tmdb_id IN (/*SLICE:tmdb_ids*/?))",
                                              {media_type, owner, List("tmdb_ids", tmdb_ids)});
}

core::Result<std::vector<ListFinishedMoviesRow>> WatchlistQueries::ListFinishedMovies(
    const core::Context& ctx, int64_t user_id, const std::vector<int64_t>& movie_ids) {
  // Gives the TMDB id and last update of each given movie the user has completed; movies not
  // completed are left out.
  return Many<ListFinishedMoviesRow>(db(), ctx, R"(-- name: ListFinishedMovies :many
SELECT m.tmdb_id, ws.updated_at
FROM watch_state AS ws
JOIN movies AS m ON m.id = ws.item_id
WHERE ws.user_id = ? AND ws.item_type = 'movie' AND ws.completed = 1
  AND ws.item_id IN (/*SLICE:ids*/?))",
                                     {user_id, List("ids", movie_ids)});
}

// Each library's copy of a show is judged by its own episodes that have a
// present file; a show with none is never finished.
core::Result<std::vector<ListFinishedShowsRow>> WatchlistQueries::ListFinishedShows(
    const core::Context& ctx, int64_t user_id, const std::vector<int64_t>& tmdb_ids) {
  // CROSS JOIN fixes the join order from shows down to files, and only present files pass.
  // count(DISTINCT ws.item_id) skips the nulls the LEFT JOIN gives for uncompleted episodes: three
  // present episodes with two completed compare 3 to 2, and that copy drops out. An episode with
  // two files still counts once. max(updated_at) is the latest completion, and two copies sharing
  // a TMDB id can each yield a row.
  return Many<ListFinishedShowsRow>(db(), ctx, R"(-- name: ListFinishedShows :many
SELECT s.tmdb_id, max(ws.updated_at)
FROM shows AS s
CROSS JOIN episodes AS e
CROSS JOIN episode_files AS ef
CROSS JOIN media_files AS f
LEFT JOIN watch_state AS ws
  ON ws.user_id = ? AND ws.item_type = 'episode' AND ws.item_id = e.id AND ws.completed = 1
WHERE s.tmdb_id IN (/*SLICE:tmdb_ids*/?)
  AND e.show_id = s.id AND ef.episode_id = e.id AND f.id = ef.media_file_id AND f.status = 'present'
GROUP BY s.id
HAVING count(DISTINCT e.id) = count(DISTINCT ws.item_id))",
                                    {user_id, List("tmdb_ids", tmdb_ids)});
}

// ---------------------------------------------------------------- title facts

core::Result<SavedMovieDetailsRow> WatchlistQueries::SavedMovieDetails(const core::Context& ctx, int64_t tmdb_id) {
  // Of several copies, the one with the lowest library id, then the lowest id, gives the facts.
  return One<SavedMovieDetailsRow>(db(), ctx, R"(-- name: SavedMovieDetails :one
SELECT title, year, poster_path, imdb_id FROM movies
WHERE tmdb_id = ?
ORDER BY library_id, id
LIMIT 1)",
                                   {tmdb_id});
}

core::Result<SavedShowDetailsRow> WatchlistQueries::SavedShowDetails(const core::Context& ctx, int64_t tmdb_id) {
  // Picks the copy the same way as SavedMovieDetails, but has no IMDb id to return.
  return One<SavedShowDetailsRow>(db(), ctx, R"(-- name: SavedShowDetails :one
SELECT title, year, poster_path FROM shows
WHERE tmdb_id = ?
ORDER BY library_id, id
LIMIT 1)",
                                  {tmdb_id});
}

core::Result<ListedTitleDetailsRow> WatchlistQueries::ListedTitleDetails(const core::Context& ctx,
                                                                         std::string_view media_type,
                                                                         std::optional<int64_t> tmdb_id) {
  // Reads facts from a list entry that is not saved (added_at null) and has a non-empty title;
  // with no ORDER BY, which of several such entries answers is not fixed.
  return One<ListedTitleDetailsRow>(db(), ctx, R"(-- name: ListedTitleDetails :one
SELECT title, year, poster_path, imdb_id
FROM media_list_entries INDEXED BY media_list_entries_tmdb_idx
WHERE media_type = ? AND tmdb_id = ? AND added_at IS NULL AND title <> ''
LIMIT 1)",
                                    {media_type, tmdb_id});
}

}  // namespace pellucine::db
