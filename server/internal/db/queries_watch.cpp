/*
 * Builds and runs the SQL behind WatchQueries: per-person progress rows in watch_state, per-item
 * guards in watch_guards, and the single counter in watch_revision. Shared fragments are macros
 * spliced into raw string literals by adjacent-literal concatenation, so each statement is one
 * compile-time string bound through ?N parameters. Claims always leave a guard owned 'local' with
 * the caller's revision, while the import inserts have no conflict clause and fail on an existing
 * row. Times chosen by SQLite are UTC strftime stamps with fractional seconds; the ...At variants
 * store the caller's string instead. ScanRow overloads map columns to records by position, so
 * their field order must follow each select list.
 */
#include "db/queries_watch.h"

#include "db/stmt.h"

namespace pellucine::db {

// A claim: the guard becomes the person's own under the given revision.
#define PELLUCINE_CLAIM_INSERT "INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision, import_run, updated_at)\n"
// On a clash over the (user_id, item_type, item_id) key, whatever the existing guard held, owner
// becomes 'local', revision and updated_at take the new values, and import_run is cleared, so a
// claimed guard no longer names an import run.
#define PELLUCINE_CLAIM_CONFLICT                                  \
  "\nON CONFLICT (user_id, item_type, item_id) DO UPDATE\n" \
  "SET owner = 'local', revision = excluded.revision, import_run = NULL, updated_at = excluded.updated_at"

// A whole state row written over an existing one (hidden_at follows).
#define PELLUCINE_STATE_INSERT                                                                                     \
  "INSERT INTO watch_state (user_id, item_type, item_id, media_file_id, position_ms, duration_ms, completed,\n" \
  "                         updated_at, hidden_at)\n"
// The SET list ends with a comma, so every statement using it must append a hidden_at assignment
// to be valid SQL; the key columns are never changed by a conflict.
#define PELLUCINE_STATE_CONFLICT                                                                                 \
  "\nON CONFLICT (user_id, item_type, item_id) DO UPDATE\n"                                             \
  "SET media_file_id = excluded.media_file_id, position_ms = excluded.position_ms,\n"                  \
  "    duration_ms = excluded.duration_ms, completed = excluded.completed, updated_at = excluded.updated_at,"

// Reads the nine columns in this field order; any query scanned into WatchState must select
// user_id, item_type, item_id, media_file_id, position_ms, duration_ms, completed, updated_at and
// hidden_at in exactly that order.
core::Status ScanRow(Row& r, WatchState& out) {
  return r.Scan(out.UserID, out.ItemType, out.ItemID, out.MediaFileID, out.PositionMs, out.DurationMs, out.Completed,
                out.UpdatedAt, out.HiddenAt);
}

// Seven columns from user_id to updated_at, the same order as the watch_guards insert column list.
core::Status ScanRow(Row& r, WatchGuard& out) {
  return r.Scan(out.UserID, out.ItemType, out.ItemID, out.Owner, out.Revision, out.ImportRun, out.UpdatedAt);
}

// Follows GetEpisodeIdentity's select list: show library, show tmdb id, season number, episode
// number.
core::Status ScanRow(Row& r, GetEpisodeIdentityRow& out) {
  return r.Scan(out.LibraryID, out.TmdbID, out.SeasonNumber, out.EpisodeNumber);
}

// ---------------------------------------------------------------- revision and guards

core::Result<int64_t> WatchQueries::NextWatchRevision(const core::Context& ctx) {
  // Increments and returns the counter in one statement, e.g. last 41 becomes 42 and 42 is
  // returned. The singleton = 1 row must already exist; without it the UPDATE changes nothing and
  // RETURNING yields no row.
  return One<int64_t>(db(), ctx, R"(-- name: NextWatchRevision :one
UPDATE watch_revision SET last = last + 1 WHERE singleton = 1 RETURNING last)");
}

core::Status WatchQueries::ClaimWatchGuard(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                           int64_t item_id, int64_t revision) {
  // Inserts a fresh 'local' guard, or through the conflict clause turns any existing guard for the
  // item into one, stamped with the database's current UTC time.
  return Exec(db(), ctx, R"(-- name: ClaimWatchGuard :exec
)" PELLUCINE_CLAIM_INSERT R"(VALUES (?1, ?2, ?3, 'local', ?4, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) )" PELLUCINE_CLAIM_CONFLICT,
              {user_id, item_type, item_id, revision});
}

core::Status WatchQueries::ClaimWatchGuardAt(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                             int64_t item_id, int64_t revision, std::string_view at) {
  // Same claim with the caller's time in ?5, stored as given with no format check.
  return Exec(db(), ctx, R"(-- name: ClaimWatchGuardAt :exec
)" PELLUCINE_CLAIM_INSERT R"(VALUES (?1, ?2, ?3, 'local', ?4, NULL, ?5) )" PELLUCINE_CLAIM_CONFLICT,
              {user_id, item_type, item_id, revision, at});
}

core::Status WatchQueries::ClaimSeasonWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                                  int64_t season_id) {
  // One guard row per episode of the season in a single statement; a season with no episodes
  // writes nothing and still succeeds. SQLite needs a WHERE clause on the SELECT of an INSERT ...
  // SELECT that carries an upsert clause, so ON CONFLICT is not read as a join's ON; AND true
  // leaves the filter unchanged.
  return Exec(db(), ctx, R"(-- name: ClaimSeasonWatchGuards :exec
)" PELLUCINE_CLAIM_INSERT R"(SELECT ?1, 'episode', e.id, 'local', ?2, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM episodes AS e WHERE e.season_id = ?3 AND true )" PELLUCINE_CLAIM_CONFLICT,
              {user_id, revision, season_id});
}

core::Status WatchQueries::ClaimShowWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                                int64_t show_id) {
  // Same claim over every episode of the show, selected by show_id instead of season_id.
  return Exec(db(), ctx, R"(-- name: ClaimShowWatchGuards :exec
)" PELLUCINE_CLAIM_INSERT R"(SELECT ?1, 'episode', e.id, 'local', ?2, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM episodes AS e WHERE e.show_id = ?3 AND true )" PELLUCINE_CLAIM_CONFLICT,
              {user_id, revision, show_id});
}

core::Status WatchQueries::ClaimMarkedSeasonWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                                        int64_t season_id, const std::optional<std::string>& date) {
  // Limits the claim to episodes passing PELLUCINE_MARKABLE_EPISODE with the date in ?4, the
  // filter MarkSeasonWatched uses, so a claim and a mark with the same date and season reach the
  // same episodes.
  return Exec(db(), ctx, R"(-- name: ClaimMarkedSeasonWatchGuards :exec
)" PELLUCINE_CLAIM_INSERT R"(SELECT ?1, 'episode', e.id, 'local', ?2, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM episodes AS e WHERE e.season_id = ?3 AND )" PELLUCINE_MARKABLE_EPISODE("?4") R"( )" PELLUCINE_CLAIM_CONFLICT,
              {user_id, revision, season_id, date});
}

core::Status WatchQueries::ClaimMarkedShowWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                                      int64_t show_id, const std::optional<std::string>& date) {
  // Show-wide counterpart, pairing with MarkShowWatched under the same date.
  return Exec(db(), ctx, R"(-- name: ClaimMarkedShowWatchGuards :exec
)" PELLUCINE_CLAIM_INSERT R"(SELECT ?1, 'episode', e.id, 'local', ?2, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM episodes AS e WHERE e.show_id = ?3 AND )" PELLUCINE_MARKABLE_EPISODE("?4") R"( )" PELLUCINE_CLAIM_CONFLICT,
              {user_id, revision, show_id, date});
}

core::Status WatchQueries::InsertImportWatchGuard(const core::Context& ctx, int64_t user_id,
                                                  std::string_view item_type, int64_t item_id, int64_t revision,
                                                  std::optional<int64_t> import_run) {
  // With no conflict clause, an existing guard for the person and item makes this insert fail on
  // the key instead of replacing it, so a local claim is never overwritten by an import.
  return Exec(db(), ctx, R"(-- name: InsertImportWatchGuard :exec
INSERT INTO watch_guards (user_id, item_type, item_id, owner, revision, import_run, updated_at)
VALUES (?1, ?2, ?3, 'import', ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
              {user_id, item_type, item_id, revision, import_run});
}

core::Result<WatchGuard> WatchQueries::GetWatchGuard(const core::Context& ctx, int64_t user_id,
                                                     std::string_view item_type, int64_t item_id) {
  // The three filters form the conflict key, so at most one row matches.
  return One<WatchGuard>(db(), ctx, R"(-- name: GetWatchGuard :one
SELECT )" PELLUCINE_WATCH_GUARD_COLUMNS R"(
FROM watch_guards WHERE user_id = ?1 AND item_type = ?2 AND item_id = ?3)",
                         {user_id, item_type, item_id});
}

core::Status WatchQueries::DeleteWatchGuardsForItem(const core::Context& ctx, std::string_view item_type,
                                                    int64_t item_id) {
  // Removes the item's guards for every person, not just one.
  return Exec(db(), ctx, R"(-- name: DeleteWatchGuardsForItem :exec
DELETE FROM watch_guards WHERE item_type = ?1 AND item_id = ?2)",
              {item_type, item_id});
}

// ---------------------------------------------------------------- watch state

core::Result<WatchState> WatchQueries::UpsertWatchState(const core::Context& ctx, int64_t user_id,
                                                        std::string_view item_type, int64_t item_id,
                                                        std::optional<int64_t> media_file_id, int64_t position_ms,
                                                        int64_t duration_ms, int64_t completed) {
  // Records progress and returns the stored row. A conflict overwrites file, position, duration,
  // completed and time and clears hidden_at, so new progress on a hidden item makes it visible to
  // the continue-watching listing again.
  return One<WatchState>(db(), ctx, R"(-- name: UpsertWatchState :one
)" PELLUCINE_STATE_INSERT R"(VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), NULL))" PELLUCINE_STATE_CONFLICT R"(
    hidden_at = NULL
RETURNING )" PELLUCINE_WATCH_STATE_COLUMNS,
                         {user_id, item_type, item_id, media_file_id, position_ms, duration_ms, completed});
}

core::Status WatchQueries::UpsertWatchStateAt(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                              int64_t item_id, std::optional<int64_t> media_file_id,
                                              int64_t position_ms, int64_t duration_ms, int64_t completed,
                                              std::string_view updated_at) {
  // Same write as UpsertWatchState with the caller's updated_at in ?8 and no returned row; the
  // listing orders updated_at as text, so the string should share the strftime format to sort
  // among other rows.
  return Exec(db(), ctx, R"(-- name: UpsertWatchStateAt :exec
)" PELLUCINE_STATE_INSERT R"(VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, NULL))" PELLUCINE_STATE_CONFLICT R"(
    hidden_at = NULL)",
              {user_id, item_type, item_id, media_file_id, position_ms, duration_ms, completed, updated_at});
}

core::Status WatchQueries::ReplaceWatchState(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                             int64_t item_id, std::optional<int64_t> media_file_id,
                                             int64_t position_ms, int64_t duration_ms, int64_t completed,
                                             std::string_view updated_at,
                                             const std::optional<std::string>& hidden_at) {
  // Every column comes from the caller, hidden_at included: an empty hidden_at makes the row
  // visible, a value sets it hidden, and nothing is derived, so the stored row equals the
  // arguments.
  return Exec(db(), ctx, R"(-- name: ReplaceWatchState :exec
)" PELLUCINE_STATE_INSERT R"(VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))" PELLUCINE_STATE_CONFLICT R"(
    hidden_at = excluded.hidden_at)",
              {user_id, item_type, item_id, media_file_id, position_ms, duration_ms, completed, updated_at,
               hidden_at});
}

core::Status WatchQueries::InsertImportedWatch(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                               int64_t item_id) {
  // Inserts a completed state with no file, zero position and zero duration; with no conflict
  // clause, an existing state for the person and item makes it fail rather than overwrite recorded
  // progress.
  return Exec(db(), ctx, R"(-- name: InsertImportedWatch :exec
)" PELLUCINE_STATE_INSERT R"(VALUES (?1, ?2, ?3, NULL, 0, 0, 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), NULL))",
              {user_id, item_type, item_id});
}

core::Status WatchQueries::MarkSeasonWatched(const core::Context& ctx, int64_t user_id, int64_t season_id,
                                             const std::optional<std::string>& date) {
  // New rows name only six columns, so media_file_id, duration_ms and hidden_at take the table
  // defaults. On a conflict only completed, position and time change, so an existing row keeps its
  // file, duration and hidden_at.
  return Exec(db(), ctx, R"(-- name: MarkSeasonWatched :exec
INSERT INTO watch_state (user_id, item_type, item_id, position_ms, completed, updated_at)
SELECT ?1, 'episode', e.id, 0, 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM episodes AS e WHERE e.season_id = ?2 AND )" PELLUCINE_MARKABLE_EPISODE("?3") R"(
ON CONFLICT (user_id, item_type, item_id) DO UPDATE
SET completed = 1, position_ms = 0, updated_at = excluded.updated_at)",
              {user_id, season_id, date});
}

core::Status WatchQueries::MarkShowWatched(const core::Context& ctx, int64_t user_id, int64_t show_id,
                                           const std::optional<std::string>& date) {
  // Same marking over every markable episode of the show.
  return Exec(db(), ctx, R"(-- name: MarkShowWatched :exec
INSERT INTO watch_state (user_id, item_type, item_id, position_ms, completed, updated_at)
SELECT ?1, 'episode', e.id, 0, 1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM episodes AS e WHERE e.show_id = ?2 AND )" PELLUCINE_MARKABLE_EPISODE("?3") R"(
ON CONFLICT (user_id, item_type, item_id) DO UPDATE
SET completed = 1, position_ms = 0, updated_at = excluded.updated_at)",
              {user_id, show_id, date});
}

core::Status WatchQueries::UnmarkSeasonWatched(const core::Context& ctx, int64_t user_id, int64_t season_id) {
  // Deletes every episode state of the season for the person, started or completed alike, without
  // the markable filter that marking applies; watch_guards rows are not touched.
  return Exec(db(), ctx, R"(-- name: UnmarkSeasonWatched :exec
DELETE FROM watch_state
WHERE user_id = ?1 AND item_type = 'episode'
  AND item_id IN (SELECT id FROM episodes WHERE season_id = ?2))",
              {user_id, season_id});
}

core::Status WatchQueries::UnmarkShowWatched(const core::Context& ctx, int64_t user_id, int64_t show_id) {
  // Show-wide counterpart of UnmarkSeasonWatched.
  return Exec(db(), ctx, R"(-- name: UnmarkShowWatched :exec
DELETE FROM watch_state
WHERE user_id = ?1 AND item_type = 'episode'
  AND item_id IN (SELECT id FROM episodes WHERE show_id = ?2))",
              {user_id, show_id});
}

core::Status WatchQueries::DeleteWatchState(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                            int64_t item_id) {
  // A missing row simply deletes nothing; the statement does not fail on it.
  return Exec(db(), ctx, R"(-- name: DeleteWatchState :exec
DELETE FROM watch_state WHERE user_id = ?1 AND item_type = ?2 AND item_id = ?3)",
              {user_id, item_type, item_id});
}

core::Status WatchQueries::DeleteWatchStatesForItem(const core::Context& ctx, std::string_view item_type,
                                                    int64_t item_id) {
  // Clears the item's state for all people, as DeleteWatchGuardsForItem does for guards.
  return Exec(db(), ctx, R"(-- name: DeleteWatchStatesForItem :exec
DELETE FROM watch_state WHERE item_type = ?1 AND item_id = ?2)",
              {item_type, item_id});
}

core::Result<int64_t> WatchQueries::HideFromContinueWatching(const core::Context& ctx,
                                                             const std::optional<std::string>& hidden_at,
                                                             int64_t user_id, std::string_view item_type,
                                                             int64_t item_id) {
  // Returns the changed-row count: 1 when a visible state was hidden, 0 when no state exists or it
  // was already hidden, in which case the first hidden_at is kept. The stamp is bound first to
  // match ?1.
  return ExecRows(db(), ctx, R"(-- name: HideFromContinueWatching :execrows
UPDATE watch_state SET hidden_at = ?1
WHERE user_id = ?2 AND item_type = ?3 AND item_id = ?4 AND hidden_at IS NULL)",
                  {hidden_at, user_id, item_type, item_id});
}

core::Result<int64_t> WatchQueries::UnhideFromContinueWatching(const core::Context& ctx, int64_t user_id,
                                                               std::string_view item_type, int64_t item_id) {
  // Returns 1 when a hidden state became visible, 0 when no state exists or it was not hidden.
  return ExecRows(db(), ctx, R"(-- name: UnhideFromContinueWatching :execrows
UPDATE watch_state SET hidden_at = NULL
WHERE user_id = ?1 AND item_type = ?2 AND item_id = ?3 AND hidden_at IS NOT NULL)",
                  {user_id, item_type, item_id});
}

core::Result<WatchState> WatchQueries::GetWatchState(const core::Context& ctx, int64_t user_id,
                                                     std::string_view item_type, int64_t item_id) {
  return One<WatchState>(db(), ctx, R"(-- name: GetWatchState :one
SELECT )" PELLUCINE_WATCH_STATE_COLUMNS R"(
FROM watch_state WHERE user_id = ?1 AND item_type = ?2 AND item_id = ?3)",
                         {user_id, item_type, item_id});
}

// ---------------------------------------------------------------- reads of the change protocol

core::Result<std::vector<int64_t>> WatchQueries::ListItemWatchUsers(const core::Context& ctx,
                                                                    std::string_view item_type, int64_t item_id) {
  // Everyone with a state or a guard on the item; UNION drops duplicates and ORDER BY sorts the
  // merged result, e.g. states for users 3 and 7 and guards for 7 and 9 give 3, 7, 9. ?1 and ?2
  // appear twice but are bound once.
  return Many<int64_t>(db(), ctx, R"(-- name: ListItemWatchUsers :many
SELECT user_id FROM watch_state WHERE item_type = ?1 AND item_id = ?2
UNION
SELECT user_id FROM watch_guards WHERE item_type = ?1 AND item_id = ?2
ORDER BY user_id)",
                       {item_type, item_id});
}

core::Result<GetEpisodeIdentityRow> WatchQueries::GetEpisodeIdentity(const core::Context& ctx, int64_t episode_id) {
  // Inner joins mean an episode whose season or show row is gone yields no row rather than NULL
  // columns.
  return One<GetEpisodeIdentityRow>(db(), ctx, R"(-- name: GetEpisodeIdentity :one
SELECT sh.library_id, sh.tmdb_id, se.number, e.number
FROM episodes AS e
JOIN seasons AS se ON se.id = e.season_id
JOIN shows AS sh ON sh.id = e.show_id
WHERE e.id = ?1)",
                                    {episode_id});
}

core::Result<std::vector<int64_t>> WatchQueries::ListShowEpisodeIDs(const core::Context& ctx, int64_t show_id) {
  // An empty show gives an empty list; ascending id keeps the order stable between calls.
  return Many<int64_t>(db(), ctx, R"(-- name: ListShowEpisodeIDs :many
SELECT id FROM episodes WHERE show_id = ?1 ORDER BY id)",
                       {show_id});
}

}  // namespace pellucine::db
