#include "db/queries_media_lists.h"

#include "db/stmt.h"

namespace pellucine::db {

// Scan fills fields by position, so every MediaList query must select
// PELLUCINE_MEDIA_LISTS_COLUMNS in exactly this field order; adding a column means changing both.
core::Status ScanRow(Row& r, MediaList& out) {
  return r.Scan(out.ID, out.OwnerID, out.CreatedBy, out.Screen, out.Name, out.SourceKind, out.Params, out.MediaType,
                out.EntryLimit, out.SourceUrl, out.FetchedAt, out.NextFetchAt, out.Error, out.ErrorAt, out.Failures,
                out.WantedAt, out.CreatedAt, out.UpdatedAt, out.RemoveWatched);
}

// The same positional rule holds for entries and PELLUCINE_MEDIA_LIST_ENTRIES_COLUMNS.
core::Status ScanRow(Row& r, MediaListEntry& out) {
  return r.Scan(out.ListID, out.Rank, out.MediaType, out.TmdbID, out.ImdbID, out.Title, out.Year, out.PosterPath,
                out.AddedAt);
}

// Reads the four columns of CountMediaListEntries in its select order.
core::Status ScanRow(Row& r, CountMediaListEntriesRow& out) {
  return r.Scan(out.ListID, out.MediaType, out.Entries, out.NotFound);
}

// Reads by position over ListMediaListMovieRanks' select: list_id, rank, id, library_id, saved_at,
// arrived_at.
core::Status ScanRow(Row& r, ListMediaListMovieRanksRow& out) {
  return r.Scan(out.ListID, out.Rank, out.ID, out.LibraryID, out.SavedAt, out.ArrivedAt);
}

namespace {

// The card columns, after the ids the query reads first.
core::Status ScanCard(Row& r, MovieCard& out) {
  // The order follows PELLUCINE_MOVIE_CARD_COLUMNS column for column, from title to total_size.
  return r.Scan(out.Title, out.Year, out.ReleaseDate, out.Overview, out.RuntimeMin, out.Genres, out.Rating,
                out.PosterPath, out.BackdropPath, out.ContentRating, out.FileCount, out.AddedAt, out.MaxHeight,
                out.HasHdr, out.TotalSize);
}

// The order follows PELLUCINE_SHOW_CARD_COLUMNS column for column, ending with season_count.
core::Status ScanCard(Row& r, ShowCard& out) {
  return r.Scan(out.Title, out.Year, out.Overview, out.Status, out.Genres, out.Rating, out.PosterPath,
                out.BackdropPath, out.LastAirDate, out.NextAirDate, out.ContentRating, out.EpisodeCount, out.AddedAt,
                out.MaxHeight, out.HasHdr, out.TotalSize, out.SeasonCount);
}

}  // namespace

core::Status ScanRow(Row& r, ListMovieCardsByIDsRow& out) {
  // The by-id queries select id, library_id and tmdb_id before the card columns. TRY returns the
  // scan error before any card field is read.
  TRY(r.Scan(out.ID, out.LibraryID, out.TmdbID));
  return ScanCard(r, out);
}

core::Status ScanRow(Row& r, ListMovieItemsByTMDBRow& out) {
  // The by-TMDB queries put tmdb_id first, so the ids are read in a different order than in the
  // by-id rows.
  TRY(r.Scan(out.TmdbID, out.ID, out.LibraryID));
  return ScanCard(r, out);
}

core::Status ScanRow(Row& r, ListShowCardsByIDsRow& out) {
  TRY(r.Scan(out.ID, out.LibraryID, out.TmdbID));
  return ScanCard(r, out);
}

core::Status ScanRow(Row& r, ListShowItemsByTMDBRow& out) {
  TRY(r.Scan(out.TmdbID, out.ID, out.LibraryID));
  return ScanCard(r, out);
}

// Read by position from ListMoviesByIMDb's select.
core::Status ScanRow(Row& r, ListMoviesByIMDbRow& out) {
  return r.Scan(out.ImdbID, out.TmdbID, out.Title, out.Year, out.PosterPath);
}

// ---------------------------------------------------------------- lists

core::Result<MediaList> MediaListQueries::CreateMediaList(const core::Context& ctx, const CreateMediaListParams& p) {
  // The twelve placeholders bind in the order of the column list. Columns not named, such as
  // error, failures and remove_watched, are left to the table for a new row. RETURNING hands back
  // the stored row in the same statement.
  return One<MediaList>(db(), ctx, R"(-- name: CreateMediaList :one
INSERT INTO media_lists (owner_id, created_by, screen, name, source_kind, params, media_type, entry_limit,
  source_url, fetched_at, next_fetch_at, wanted_at)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING )" PELLUCINE_MEDIA_LISTS_COLUMNS,
                        {p.OwnerID, p.CreatedBy, p.Screen, p.Name, p.SourceKind, p.Params, p.MediaType, p.EntryLimit,
                         p.SourceUrl, p.FetchedAt, p.NextFetchAt, p.WantedAt});
}

core::Result<MediaList> MediaListQueries::GetMediaList(const core::Context& ctx, int64_t id) {
  return One<MediaList>(db(), ctx, R"(-- name: GetMediaList :one
SELECT )" PELLUCINE_MEDIA_LISTS_COLUMNS R"( FROM media_lists WHERE id = ?)",
                        {id});
}

core::Result<MediaList> MediaListQueries::UpdateMediaList(const core::Context& ctx, const UpdateMediaListParams& p) {
  // The id binds last because WHERE follows SET. updated_at becomes the current UTC time as text
  // with milliseconds, the same fixed shape as the other stored timestamps, so they keep comparing
  // correctly as strings.
  return One<MediaList>(db(), ctx, R"(-- name: UpdateMediaList :one
UPDATE media_lists
SET name = ?, source_kind = ?, params = ?, entry_limit = ?, owner_id = ?, source_url = ?, next_fetch_at = ?,
  updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?
RETURNING )" PELLUCINE_MEDIA_LISTS_COLUMNS,
                        {p.Name, p.SourceKind, p.Params, p.EntryLimit, p.OwnerID, p.SourceUrl, p.NextFetchAt, p.ID});
}

core::Result<int64_t> MediaListQueries::DeleteMediaList(const core::Context& ctx, int64_t id) {
  // Returns the number of rows deleted, so 0 tells the caller the id did not exist.
  return ExecRows(db(), ctx, R"(-- name: DeleteMediaList :execrows
DELETE FROM media_lists WHERE id = ?)",
                  {id});
}

core::Result<std::vector<MediaList>> MediaListQueries::ListVisibleMediaLists(const core::Context& ctx,
                                                                             std::optional<int64_t> viewer) {
  // ORDER BY owner_id IS NULL sorts owned rows (0) before household rows (1). A null viewer makes
  // owner_id = ? never true, leaving only household lists.
  return Many<MediaList>(db(), ctx, R"(-- name: ListVisibleMediaLists :many
SELECT )" PELLUCINE_MEDIA_LISTS_COLUMNS R"( FROM media_lists
WHERE owner_id = ? OR owner_id IS NULL
ORDER BY owner_id IS NULL, id DESC)",
                         {viewer});
}

core::Result<std::vector<MediaList>> MediaListQueries::ListHouseholdMediaLists(const core::Context& ctx) {
  return Many<MediaList>(db(), ctx, R"(-- name: ListHouseholdMediaLists :many
SELECT )" PELLUCINE_MEDIA_LISTS_COLUMNS R"( FROM media_lists WHERE owner_id IS NULL ORDER BY id DESC)");
}

core::Result<int64_t> MediaListQueries::CountMediaLists(const core::Context& ctx) {
  // source_kind <> 'watchlist' also drops rows whose source_kind is NULL, because the comparison
  // yields NULL.
  return One<int64_t>(db(), ctx, R"(-- name: CountMediaLists :one
SELECT count(*) FROM media_lists WHERE source_kind <> 'watchlist')");
}

core::Result<int64_t> MediaListQueries::CountOwnedMediaLists(const core::Context& ctx, std::optional<int64_t> owner) {
  // A null owner never equals owner_id, so the count is 0, not the household count.
  return One<int64_t>(db(), ctx, R"(-- name: CountOwnedMediaLists :one
SELECT count(*) FROM media_lists WHERE owner_id = ? AND source_kind <> 'watchlist')",
                      {owner});
}

core::Result<std::vector<MediaList>> MediaListQueries::ListDueMediaLists(const core::Context& ctx,
                                                                         std::optional<std::string> now,
                                                                         std::optional<std::string> wanted_since,
                                                                         const std::vector<std::string>& kinds) {
  // Timestamps compare as text, which orders correctly because they share one fixed-width format.
  // A null now or wanted_since makes the comparison NULL and returns nothing. Ties on
  // next_fetch_at fall back to id, so the 100-row cut is deterministic.
  return Many<MediaList>(db(), ctx, R"(-- name: ListDueMediaLists :many
SELECT )" PELLUCINE_MEDIA_LISTS_COLUMNS R"( FROM media_lists
WHERE next_fetch_at IS NOT NULL AND next_fetch_at <= ?
  AND wanted_at IS NOT NULL AND wanted_at >= ?
  AND source_kind IN (/*SLICE:kinds*/?)
ORDER BY next_fetch_at, id
LIMIT 100)",
                         {now, wanted_since, List("kinds", kinds)});
}

core::Status MediaListQueries::SetMediaListFetched(const core::Context& ctx, std::optional<std::string> fetched_at,
                                                   std::optional<std::string> next_fetch_at,
                                                   std::string_view source_url, int64_t id) {
  // A successful fetch resets error, error_at and failures in the same statement, so a later
  // failure counts from zero.
  return Exec(db(), ctx, R"(-- name: SetMediaListFetched :exec
UPDATE media_lists
SET fetched_at = ?, next_fetch_at = ?, source_url = ?, error = NULL, error_at = NULL, failures = 0
WHERE id = ?)",
              {fetched_at, next_fetch_at, source_url, id});
}

core::Status MediaListQueries::SetMediaListFailed(const core::Context& ctx, std::optional<std::string> error,
                                                  std::optional<std::string> error_at, int64_t failures,
                                                  std::optional<std::string> next_fetch_at, int64_t id) {
  // failures is stored as passed rather than incremented here, so the caller supplies both the
  // running count and the next retry time.
  return Exec(db(), ctx, R"(-- name: SetMediaListFailed :exec
UPDATE media_lists SET error = ?, error_at = ?, failures = ?, next_fetch_at = ? WHERE id = ?)",
              {error, error_at, failures, next_fetch_at, id});
}

core::Status MediaListQueries::SetMediaListsWanted(const core::Context& ctx, std::optional<std::string> wanted_at,
                                                   const std::vector<int64_t>& ids) {
  // Sets the same wanted_at on every listed id; ListDueMediaLists only picks lists whose wanted_at
  // is at or after its cutoff.
  return Exec(db(), ctx, R"(-- name: SetMediaListsWanted :exec
UPDATE media_lists SET wanted_at = ? WHERE id IN (/*SLICE:ids*/?))",
              {wanted_at, List("ids", ids)});
}

core::Status MediaListQueries::MoveMediaListsToHome(const core::Context& ctx, std::string_view screen) {
  // Only exact screen matches move, and their updated_at is set to now, as in UpdateMediaList.
  return Exec(db(), ctx, R"(-- name: MoveMediaListsToHome :exec
UPDATE media_lists SET screen = 'home', updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE screen = ?)",
              {screen});
}

// ---------------------------------------------------------------- entries

core::Status MediaListQueries::InsertMediaListEntry(const core::Context& ctx, const InsertMediaListEntryParams& p) {
  // added_at is not bound here; later ListMediaListMovieRanks reads it back as saved_at. The
  // caller picks rank, which orders ListMediaListEntries and the rank queries.
  return Exec(db(), ctx, R"(-- name: InsertMediaListEntry :exec
INSERT INTO media_list_entries (list_id, rank, media_type, tmdb_id, imdb_id, title, year, poster_path)
VALUES (?, ?, ?, ?, ?, ?, ?, ?))",
              {p.ListID, p.Rank, p.MediaType, p.TmdbID, p.ImdbID, p.Title, p.Year, p.PosterPath});
}

core::Result<std::vector<MediaListEntry>> MediaListQueries::ListMediaListEntries(const core::Context& ctx,
                                                                                int64_t list_id) {
  // Ordered by rank; entries sharing a rank come in no fixed order.
  return Many<MediaListEntry>(db(), ctx, R"(-- name: ListMediaListEntries :many
SELECT )" PELLUCINE_MEDIA_LIST_ENTRIES_COLUMNS R"( FROM media_list_entries WHERE list_id = ? ORDER BY rank)",
                              {list_id});
}

core::Status MediaListQueries::DeleteMediaListEntries(const core::Context& ctx, int64_t list_id) {
  // Removes every entry of one list and leaves the list row itself.
  return Exec(db(), ctx, R"(-- name: DeleteMediaListEntries :exec
DELETE FROM media_list_entries WHERE list_id = ?)",
              {list_id});
}

// ---------------------------------------------------------------- row layouts

core::Result<std::string> MediaListQueries::GetUserPreference(const core::Context& ctx, int64_t user_id,
                                                              std::string_view key) {
  // Reads one user's stored value for one key.
  return One<std::string>(db(), ctx, R"(-- name: GetUserPreference :one
SELECT value FROM user_preferences WHERE user_id = ? AND key = ?)",
                          {user_id, key});
}

core::Result<int64_t> MediaListQueries::CountUserPreferencesByKey(const core::Context& ctx, std::string_view key) {
  // Counts how many users hold a value for the key.
  return One<int64_t>(db(), ctx, R"(-- name: CountUserPreferencesByKey :one
SELECT count(*) FROM user_preferences WHERE key = ?)",
                      {key});
}

core::Status MediaListQueries::DeleteUserPreference(const core::Context& ctx, int64_t user_id, std::string_view key) {
  return Exec(db(), ctx, R"(-- name: DeleteUserPreference :exec
DELETE FROM user_preferences WHERE user_id = ? AND key = ?)",
              {user_id, key});
}

core::Status MediaListQueries::DeleteUserPreferencesByKey(const core::Context& ctx, std::string_view key) {
  // Removes the key for all users at once, where DeleteUserPreference removes it for one.
  return Exec(db(), ctx, R"(-- name: DeleteUserPreferencesByKey :exec
DELETE FROM user_preferences WHERE key = ?)",
              {key});
}

// ---------------------------------------------------------------- entries paired with the library
//
// The join orders are spelled out with CROSS JOIN (SQLite keeps their order):
// the entries come through their primary key, list by list (the unary plus
// keeps the media-type test off media_list_entries_tmdb_idx), then the
// titles of each entry's TMDB id through the TMDB-id index, then the test
// for a present file.

core::Result<std::vector<CountMediaListEntriesRow>> MediaListQueries::CountMediaListEntries(
    const core::Context& ctx, const std::vector<int64_t>& list_ids) {
  // Counts entries per list and media type, with not_found counting those with no TMDB id. For
  // example, three movie entries, one lacking a TMDB id, give one row (list, movie, 3, 1). A list
  // with no entries yields no row.
  return Many<CountMediaListEntriesRow>(db(), ctx, R"(-- name: CountMediaListEntries :many
SELECT list_id, media_type, count(*) AS entries,
  sum(CASE WHEN tmdb_id IS NULL THEN 1 ELSE 0 END) AS not_found
FROM media_list_entries
WHERE list_id IN (/*SLICE:ids*/?)
GROUP BY list_id, media_type
ORDER BY list_id, media_type)",
                                        {List("ids", list_ids)});
}

core::Result<std::vector<ListMediaListMovieRanksRow>> MediaListQueries::ListMediaListMovieRanks(
    const core::Context& ctx, const std::vector<int64_t>& list_ids) {
  // Gives one row per entry and per library copy of its film that has a present file, so an entry
  // whose film sits in two libraries yields two rows ordered by library. saved_at is when the
  // entry was stored; arrived_at is the earliest added_at among the film's present files. INDEXED
  // BY makes SQLite fail the statement if movies_tmdb_idx is dropped or renamed.
  return Many<ListMediaListMovieRanksRow>(db(), ctx, R"(-- name: ListMediaListMovieRanks :many
SELECT e.list_id, e.rank, m.id, m.library_id, e.added_at AS saved_at,
  (SELECT min(af.added_at) FROM media_files AS af
   WHERE af.movie_id = m.id AND af.status = 'present') AS arrived_at
FROM media_list_entries AS e
CROSS JOIN movies AS m INDEXED BY movies_tmdb_idx
WHERE e.list_id IN (/*SLICE:ids*/?) AND +e.media_type = 'movie' AND m.tmdb_id = e.tmdb_id
  AND EXISTS (SELECT 1 FROM media_files AS f WHERE f.movie_id = m.id AND f.status = 'present')
ORDER BY e.list_id, e.rank, m.library_id, m.id)",
                                          {List("ids", list_ids)});
}

core::Result<std::vector<ListMediaListShowRanksRow>> MediaListQueries::ListMediaListShowRanks(
    const core::Context& ctx, const std::vector<int64_t>& list_ids) {
  // The show form reaches files through episodes and episode_files. Both the EXISTS test and
  // arrived_at need a present file on some episode of the show; shows_tmdb_idx is forced the same
  // way as for movies.
  return Many<ListMediaListShowRanksRow>(db(), ctx, R"(-- name: ListMediaListShowRanks :many
SELECT e.list_id, e.rank, s.id, s.library_id, e.added_at AS saved_at,
  (SELECT min(af.added_at) FROM episodes AS aep
   CROSS JOIN episode_files AS aef
   CROSS JOIN media_files AS af
   WHERE aep.show_id = s.id AND aef.episode_id = aep.id AND af.id = aef.media_file_id
     AND af.status = 'present') AS arrived_at
FROM media_list_entries AS e
CROSS JOIN shows AS s INDEXED BY shows_tmdb_idx
WHERE e.list_id IN (/*SLICE:ids*/?) AND +e.media_type = 'tv' AND s.tmdb_id = e.tmdb_id
  AND EXISTS (SELECT 1 FROM episodes AS ep
              CROSS JOIN episode_files AS ef
              CROSS JOIN media_files AS f
              WHERE ep.show_id = s.id AND ef.episode_id = ep.id AND f.id = ef.media_file_id
                AND f.status = 'present')
ORDER BY e.list_id, e.rank, s.library_id, s.id)",
                                         {List("ids", list_ids)});
}

// A card's title columns and the aggregates over its present files. A show's
// total size counts each file once, however many of its episodes the file
// covers, so it agrees with the show's file count; its files are looked up
// by id from the show's episodes (the unary plus keeps the status test off
// the indexes that would read every present file).
#define PELLUCINE_MOVIE_CARD_COLUMNS                                                                         \
  "m.title, m.year, m.release_date, m.overview, m.runtime_min, m.genres, m.rating, m.poster_path, "        \
  "m.backdrop_path, m.content_rating, count(*) AS file_count, max(f.added_at) AS added_at, "               \
  "max(f.height) AS max_height, max(f.hdr <> '') AS has_hdr, sum(f.size) AS total_size"
// The joins give one row per episode and file, so count(DISTINCT ep.id) counts each episode once
// however many files it has. season_count counts distinct seasons numbered above zero, leaving
// season 0 out. has_hdr is 1 when any present file has a non-empty hdr.
#define PELLUCINE_SHOW_CARD_COLUMNS                                                                         \
  "s.title, s.year, s.overview, s.status, s.genres, s.rating, s.poster_path, s.backdrop_path, "            \
  "s.last_air_date, s.next_air_date, s.content_rating, count(DISTINCT ep.id) AS episode_count, "           \
  "max(f.added_at) AS added_at, max(f.height) AS max_height, max(f.hdr <> '') AS has_hdr, "               \
  "(SELECT sum(tf.size) FROM media_files AS tf WHERE tf.id IN "                                            \
  "(SELECT tef.media_file_id FROM episodes AS tep CROSS JOIN episode_files AS tef "                        \
  "WHERE tep.show_id = s.id AND tef.episode_id = tep.id) AND +tf.status = 'present') AS total_size, "      \
  "count(DISTINCT CASE WHEN se.number > 0 THEN se.id END) AS season_count"
// Every table joined here is needed by the test below, so a show without any present episode file
// produces no row.
#define PELLUCINE_SHOW_CARD_JOINS                                                                           \
  " CROSS JOIN episodes AS ep CROSS JOIN episode_files AS ef CROSS JOIN media_files AS f "                  \
  "CROSS JOIN seasons AS se "
// Begins with AND because it follows the id test in WHERE; se ties each episode to its season for
// season_count.
#define PELLUCINE_SHOW_CARD_TEST \
  " AND ep.show_id = s.id AND ef.episode_id = ep.id AND f.id = ef.media_file_id AND f.status = 'present' " \
  "AND se.id = ep.season_id "

core::Result<std::vector<ListMovieCardsByIDsRow>> MediaListQueries::ListMovieCardsByIDs(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // The CROSS JOIN with present files drops movies that have none, so fewer rows than ids can come
  // back. count(*) is the number of present files. With no ORDER BY, rows come in no promised
  // order.
  return Many<ListMovieCardsByIDsRow>(db(), ctx, R"(-- name: ListMovieCardsByIDs :many
SELECT m.id, m.library_id, m.tmdb_id, )" PELLUCINE_MOVIE_CARD_COLUMNS R"(
FROM movies AS m
CROSS JOIN media_files AS f
WHERE m.id IN (/*SLICE:ids*/?) AND f.movie_id = m.id AND f.status = 'present'
GROUP BY m.id)",
                                      {List("ids", ids)});
}

core::Result<std::vector<ListMovieItemsByTMDBRow>> MediaListQueries::ListMovieItemsByTMDB(
    const core::Context& ctx, const std::vector<int64_t>& tmdb_ids) {
  // Gives one row per movie, so a TMDB id held by several libraries yields several rows.
  return Many<ListMovieItemsByTMDBRow>(db(), ctx, R"(-- name: ListMovieItemsByTMDB :many
SELECT m.tmdb_id, m.id, m.library_id, )" PELLUCINE_MOVIE_CARD_COLUMNS R"(
FROM movies AS m INDEXED BY movies_tmdb_idx
CROSS JOIN media_files AS f
WHERE m.tmdb_id IN (/*SLICE:ids*/?) AND f.movie_id = m.id AND f.status = 'present'
GROUP BY m.id
ORDER BY m.library_id, m.id)",
                                       {List("ids", tmdb_ids)});
}

core::Result<std::vector<ListShowCardsByIDsRow>> MediaListQueries::ListShowCardsByIDs(
    const core::Context& ctx, const std::vector<int64_t>& ids) {
  // As in ListMovieCardsByIDs, shows without present episode files are absent and the order is not
  // fixed.
  return Many<ListShowCardsByIDsRow>(db(), ctx, R"(-- name: ListShowCardsByIDs :many
SELECT s.id, s.library_id, s.tmdb_id, )" PELLUCINE_SHOW_CARD_COLUMNS R"(
FROM shows AS s)" PELLUCINE_SHOW_CARD_JOINS R"(
WHERE s.id IN (/*SLICE:ids*/?))" PELLUCINE_SHOW_CARD_TEST R"(
GROUP BY s.id)",
                                     {List("ids", ids)});
}

core::Result<std::vector<ListShowItemsByTMDBRow>> MediaListQueries::ListShowItemsByTMDB(
    const core::Context& ctx, const std::vector<int64_t>& tmdb_ids) {
  // Rows are grouped per show and ordered by library and then show id.
  return Many<ListShowItemsByTMDBRow>(db(), ctx, R"(-- name: ListShowItemsByTMDB :many
SELECT s.tmdb_id, s.id, s.library_id, )" PELLUCINE_SHOW_CARD_COLUMNS R"(
FROM shows AS s INDEXED BY shows_tmdb_idx)" PELLUCINE_SHOW_CARD_JOINS R"(
WHERE s.tmdb_id IN (/*SLICE:ids*/?))" PELLUCINE_SHOW_CARD_TEST R"(
GROUP BY s.id
ORDER BY s.library_id, s.id)",
                                      {List("ids", tmdb_ids)});
}

core::Result<std::vector<ListMoviesByIMDbRow>> MediaListQueries::ListMoviesByIMDb(
    const core::Context& ctx, const std::vector<std::optional<std::string>>& imdb_ids) {
  // An id of nullopt binds NULL, which IN never matches; rows come in movie id order.
  return Many<ListMoviesByIMDbRow>(db(), ctx, R"(-- name: ListMoviesByIMDb :many
SELECT imdb_id, tmdb_id, title, year, poster_path FROM movies
WHERE imdb_id IN (/*SLICE:ids*/?)
ORDER BY id)",
                                   {List("ids", imdb_ids)});
}

}  // namespace pellucine::db
