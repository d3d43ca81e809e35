/*
 * Runs every statement on the offline_downloads table and returns its records, plus two lookups of
 * present file ids for a film or an episode. Each method sends one SQL statement through One,
 * Many, Exec or ExecRows, and every read or RETURNING selects PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS,
 * which the ScanRow overloads unpack field by field. A record carries two separate states: state
 * on the server side and device_state as the device reports it. The updates that move them test
 * the current value in their WHERE clause, so a move that doesn't apply leaves the row unchanged
 * instead of failing. Once a record's state is 'revoked', the guarded updates leave it alone.
 */
#include "db/queries_offline.h"
#include "db/stmt.h"

namespace pellucine::db {

// The fields are read in the order the shared column list selects them, so the two must change
// together.
core::Status ScanRow(Row& r, OfflineDownload& out) {
  return r.Scan(out.ID, out.PublicID, out.UserID, out.DeviceKey, out.DeviceName, out.MediaFileID, out.ItemType,
                out.ItemID, out.Item, out.FileSize, out.FileMtime, out.Mode, out.Quality, out.Request,
                out.InitHash, out.SizeBytes, out.BytesSent, out.State, out.DeviceState, out.CreatedAt,
                out.CompletedAt, out.SyncedAt, out.RevokedAt, out.RevokedBy, out.RevokedByUser);
}

// The base record comes first, then the three columns ListAllOfflineDownloads appends after the
// shared list.
core::Status ScanRow(Row& r, ListAllOfflineDownloadsRow& out) {
  TRY(ScanRow(r, out.OfflineDownload));
  return r.Scan(out.UserName, out.UserIsAdmin, out.RevokedByName);
}

core::Result<OfflineDownload> OfflineQueries::CreateOfflineDownload(const core::Context& ctx,
                                                                    const CreateOfflineDownloadParams& p) {
  // RETURNING gives back the stored row, so the caller gets the id and every column the insert
  // didn't set.
  return One<OfflineDownload>(db(), ctx, R"(-- name: CreateOfflineDownload :one
INSERT INTO offline_downloads (
  public_id, user_id, device_key, device_name, media_file_id, item_type, item_id, item, file_size,
  file_mtime, mode, quality, request, size_bytes
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING )" PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS,
                              {p.PublicID, p.UserID, p.DeviceKey, p.DeviceName, p.MediaFileID, p.ItemType, p.ItemID,
                               p.Item, p.FileSize, p.FileMtime, p.Mode, p.Quality, p.Request, p.SizeBytes});
}

core::Status OfflineQueries::DeleteDeviceFileDownloads(const core::Context& ctx, int64_t user_id,
                                                       std::string_view device_key, int64_t media_file_id) {
  // Removes every record of this user, device and file, in any state.
  return Exec(db(), ctx, R"(-- name: DeleteDeviceFileDownloads :exec
DELETE FROM offline_downloads WHERE user_id = ? AND device_key = ? AND media_file_id = ?)",
              {user_id, device_key, media_file_id});
}

core::Result<OfflineDownload> OfflineQueries::GetOfflineDownload(const core::Context& ctx,
                                                                 std::string_view public_id) {
  return One<OfflineDownload>(db(), ctx, R"(-- name: GetOfflineDownload :one
SELECT )" PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS R"( FROM offline_downloads WHERE public_id = ?)",
                              {public_id});
}

core::Result<std::vector<OfflineDownload>> OfflineQueries::ListUserOfflineDownloads(const core::Context& ctx,
                                                                                   int64_t user_id) {
  // Newest first by id.
  return Many<OfflineDownload>(db(), ctx, R"(-- name: ListUserOfflineDownloads :many
SELECT )" PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS R"( FROM offline_downloads WHERE user_id = ? ORDER BY id DESC)",
                               {user_id});
}

core::Result<std::vector<OfflineDownload>> OfflineQueries::ListDeviceOfflineDownloads(const core::Context& ctx,
                                                                                     int64_t user_id,
                                                                                     std::string_view device_key) {
  return Many<OfflineDownload>(db(), ctx, R"(-- name: ListDeviceOfflineDownloads :many
SELECT )" PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS R"( FROM offline_downloads
WHERE user_id = ? AND device_key = ?
ORDER BY id DESC)",
                               {user_id, device_key});
}

core::Result<std::vector<ListAllOfflineDownloadsRow>> OfflineQueries::ListAllOfflineDownloads(
    const core::Context& ctx) {
  // Scalar subqueries with COALESCE keep a record whose user or revoker can't be found: it shows
  // '' and 0 instead of being dropped as an inner join would drop it. An unset revoked_by_user
  // also gives ''.
  return Many<ListAllOfflineDownloadsRow>(db(), ctx, R"(-- name: ListAllOfflineDownloads :many
SELECT )" PELLUCINE_OFFLINE_DOWNLOAD_COLUMNS R"(,
  COALESCE((SELECT u.name FROM users u WHERE u.id = offline_downloads.user_id), '') AS user_name,
  COALESCE((SELECT u.is_admin FROM users u WHERE u.id = offline_downloads.user_id), 0) AS user_is_admin,
  COALESCE((SELECT r.name FROM users r WHERE r.id = offline_downloads.revoked_by_user), '') AS revoked_by_name
FROM offline_downloads
ORDER BY id DESC)");
}

// The guarded moves test and write in one statement, so a concurrent
// revocation is never undone by them.
core::Status OfflineQueries::MarkOfflineDownloading(const core::Context& ctx, int64_t id) {
  // Moves only 'queued' to 'downloading'; in any other device state the row stays as it is and no
  // error is returned.
  return Exec(db(), ctx, R"(-- name: MarkOfflineDownloading :exec
UPDATE offline_downloads SET device_state = 'downloading' WHERE id = ? AND device_state = 'queued')",
              {id});
}

// Added inside the database, so concurrent responses never lose bytes.
core::Status OfflineQueries::AddOfflineBytes(const core::Context& ctx, int64_t bytes, int64_t id) {
  // The count grows by the given amount rather than being overwritten, so two reports of 100 bytes
  // each add 200.
  return Exec(db(), ctx, R"(-- name: AddOfflineBytes :exec
UPDATE offline_downloads SET bytes_sent = bytes_sent + ? WHERE id = ?)",
              {bytes, id});
}

core::Status OfflineQueries::SetOfflineInitHash(const core::Context& ctx, std::string_view init_hash,
                                                std::string_view state, int64_t id) {
  // Sets the hash and state together unless the record has been revoked.
  return Exec(db(), ctx, R"(-- name: SetOfflineInitHash :exec
UPDATE offline_downloads SET init_hash = ?, state = ? WHERE id = ? AND state != 'revoked')",
              {init_hash, state, id});
}

core::Status OfflineQueries::RestartOfflineDownload(const core::Context& ctx, int64_t id) {
  // Moves only 'restart' to 'ready'; every other state is left as it is.
  return Exec(db(), ctx, R"(-- name: RestartOfflineDownload :exec
UPDATE offline_downloads SET state = 'ready' WHERE id = ? AND state = 'restart')",
              {id});
}

// A size of 0 or less keeps the stored one; the first "downloaded" report
// stamps completed_at, later reports keep it.
core::Status OfflineQueries::SetOfflineDeviceState(const core::Context& ctx, std::string_view device_state,
                                                   int64_t size, int64_t id) {
  // Numbered parameters let ?1 and ?2 be used twice. The CAST compares the size as a number: 0
  // keeps the stored size, while 5000 stores 5000. synced_at is stamped on every call.
  return Exec(db(), ctx, R"(-- name: SetOfflineDeviceState :exec
UPDATE offline_downloads SET
  device_state = ?1,
  size_bytes = CASE WHEN CAST(?2 AS INTEGER) > 0 THEN CAST(?2 AS INTEGER) ELSE size_bytes END,
  completed_at = CASE WHEN ?1 = 'downloaded' AND completed_at IS NULL
    THEN strftime('%Y-%m-%dT%H:%M:%fZ', 'now') ELSE completed_at END,
  synced_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?3)",
              {device_state, size, id});
}

core::Status OfflineQueries::TouchDeviceOfflineDownloads(const core::Context& ctx, int64_t user_id,
                                                         std::string_view device_key) {
  // Stamps every record of the device, whatever its state.
  return Exec(db(), ctx, R"(-- name: TouchDeviceOfflineDownloads :exec
UPDATE offline_downloads SET synced_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE user_id = ? AND device_key = ?)",
              {user_id, device_key});
}

// A revoked record keeps its first reason and time.
core::Status OfflineQueries::RevokeOfflineDownload(const core::Context& ctx, std::string_view reason,
                                                   std::optional<int64_t> revoked_by_user, int64_t id) {
  // revoked_by holds the reason given; revoked_by_user may be unset for a revocation no user made.
  return Exec(db(), ctx, R"(-- name: RevokeOfflineDownload :exec
UPDATE offline_downloads SET state = 'revoked', revoked_by = ?, revoked_by_user = ?,
  revoked_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ? AND state != 'revoked')",
              {reason, revoked_by_user, id});
}

core::Result<int64_t> OfflineQueries::RevokeUserOfflineDownloads(const core::Context& ctx, int64_t user_id) {
  // Returns how many records were revoked now; records already revoked keep their earlier reason
  // and are not counted.
  return ExecRows(db(), ctx, R"(-- name: RevokeUserOfflineDownloads :execrows
UPDATE offline_downloads SET state = 'revoked', revoked_by = 'access', revoked_by_user = NULL,
  revoked_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE user_id = ? AND state != 'revoked')",
                  {user_id});
}

core::Status OfflineQueries::DeleteOfflineDownload(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteOfflineDownload :exec
DELETE FROM offline_downloads WHERE id = ?)",
              {id});
}

core::Result<std::vector<int64_t>> OfflineQueries::ListPresentMovieFileIDs(const core::Context& ctx,
                                                                           std::optional<int64_t> movie_id) {
  // If movie_id binds as NULL, the equality can never be true in SQL, so no ids come back. Results
  // run highest id first.
  return Many<int64_t>(db(), ctx, R"(-- name: ListPresentMovieFileIDs :many
SELECT id FROM media_files WHERE movie_id = ? AND status = 'present' ORDER BY id DESC)",
                       {movie_id});
}

// The episode's links drive; each file is then read by its id.
core::Result<std::vector<int64_t>> OfflineQueries::ListPresentEpisodeFileIDs(const core::Context& ctx,
                                                                             int64_t episode_id) {
  // A file linked to the episode more than once appears once for each link. Results run highest id
  // first.
  return Many<int64_t>(db(), ctx, R"(-- name: ListPresentEpisodeFileIDs :many
SELECT f.id FROM episode_files ef
CROSS JOIN media_files f ON f.id = ef.media_file_id
WHERE ef.episode_id = ? AND f.status = 'present'
ORDER BY f.id DESC)",
                       {episode_id});
}

}  // namespace pellucine::db
