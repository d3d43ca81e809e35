/*
 * Reads and writes libraries, their folders, and the counts gathered before a library is removed.
 * Each method is one SQL statement run through One, Many or Exec, and the ScanRow overloads turn
 * result columns into records. Folders keep a per-library position: create and move both set it to
 * one past the current maximum. Scan outcomes are recorded on libraries and folders alike, and a
 * successful scan clears any earlier error.
 */
#include "db/queries_library.h"
#include "db/stmt.h"

namespace pellucine::db {

// Positional read, so the order must match PELLUCINE_LIBRARY_COLUMNS.
core::Status ScanRow(Row& r, Library& out) {
  return r.Scan(out.ID, out.Type, out.Name, out.Path, out.CreatedAt, out.UpdatedAt,
                out.LastScannedAt, out.LastScanError, out.LastScanErrorAt);
}

// Folder columns end with the timestamps, unlike Library's, and must follow
// PELLUCINE_LIBRARY_FOLDER_COLUMNS.
core::Status ScanRow(Row& r, LibraryFolder& out) {
  return r.Scan(out.ID, out.LibraryID, out.Path, out.Position, out.LastScannedAt,
                out.LastScanError, out.LastScanErrorAt, out.CreatedAt, out.UpdatedAt);
}

// Four counts, in the order the SELECT names them.
core::Status ScanRow(Row& r, CountLibraryRemovalRow& out) {
  return r.Scan(out.Movies, out.Shows, out.Episodes, out.Files);
}

core::Status ScanRow(Row& r, CountLibraryWatchStateRow& out) {
  return r.Scan(out.Watched, out.InProgress, out.People);
}

core::Result<Library> LibraryQueries::CreateLibrary(const core::Context& ctx, std::string_view type,
                                             std::string_view name, std::string_view path) {
  // Only type, name and path are given; id, timestamps and scan fields are read back through
  // RETURNING.
  return One<Library>(db(), ctx, R"(-- name: CreateLibrary :one
INSERT INTO libraries (type, name, path) VALUES (?, ?, ?)
RETURNING )" PELLUCINE_LIBRARY_COLUMNS,
                      {type, name, path});
}

core::Result<Library> LibraryQueries::UpdateLibrary(const core::Context& ctx, std::string_view name,
                                             std::string_view path, int64_t id) {
  // updated_at gets the current UTC time in millisecond text form.
  return One<Library>(db(), ctx, R"(-- name: UpdateLibrary :one
UPDATE libraries
SET name = ?, path = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?
RETURNING )" PELLUCINE_LIBRARY_COLUMNS,
                      {name, path, id});
}

core::Status LibraryQueries::DeleteLibrary(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteLibrary :exec
DELETE FROM libraries WHERE id = ?)",
              {id});
}

core::Result<Library> LibraryQueries::GetLibrary(const core::Context& ctx, int64_t id) {
  return One<Library>(db(), ctx, R"(-- name: GetLibrary :one
SELECT )" PELLUCINE_LIBRARY_COLUMNS R"(
FROM libraries WHERE id = ?)",
                      {id});
}

core::Result<bool> LibraryQueries::HasLibraries(const core::Context& ctx) {
  // EXISTS yields 0 or 1 and stops at the first row found.
  return One<bool>(db(), ctx, R"(-- name: HasLibraries :one
SELECT EXISTS (SELECT 1 FROM libraries))");
}

core::Result<std::vector<Library>> LibraryQueries::ListLibraries(const core::Context& ctx) {
  // There is no id tie-break, so two libraries with the same type and name may come back in either
  // order.
  return Many<Library>(db(), ctx, R"(-- name: ListLibraries :many
SELECT )" PELLUCINE_LIBRARY_COLUMNS R"(
FROM libraries
ORDER BY type, name)");
}

core::Result<CountLibraryRemovalRow> LibraryQueries::CountLibraryRemoval(const core::Context& ctx,
                                                                  int64_t library_id) {
  // ?1 appears in every subquery, so the one bound value serves them all. CROSS JOIN keeps shows
  // as SQLite's outer table, and INDEXED BY forces that index, so the statement fails to prepare
  // if the index is absent. Files counts rows with a NULL extra_kind whatever their status.
  return One<CountLibraryRemovalRow>(db(), ctx, R"(-- name: CountLibraryRemoval :one
SELECT
  (SELECT count(*) FROM movies WHERE library_id = ?1) AS movies,
  (SELECT count(*) FROM shows WHERE library_id = ?1) AS shows,
  (SELECT count(*)
   FROM shows s CROSS JOIN episodes e ON e.show_id = s.id
   WHERE s.library_id = ?1) AS episodes,
  (SELECT count(*)
   FROM media_files INDEXED BY media_files_library_status_idx
   WHERE library_id = ?1 AND extra_kind IS NULL) AS files)",
                                     {library_id});
}

core::Result<CountLibraryWatchStateRow> LibraryQueries::CountLibraryWatchState(const core::Context& ctx,
                                                                        int64_t library_id) {
  // Each half yields one (user, completed) row per watch state on the library's movies or
  // episodes. sum over no rows is NULL, hence coalesce to 0. Example: one person completes a movie
  // and starts an episode, another completes an episode: watched 2, in_progress 1, people 2.
  return One<CountLibraryWatchStateRow>(db(), ctx, R"(-- name: CountLibraryWatchState :one
SELECT
  coalesce(sum(completed <> 0), 0) AS watched,
  coalesce(sum(completed = 0), 0) AS in_progress,
  count(DISTINCT user_id) AS people
FROM (
  SELECT w.user_id, w.completed
  FROM movies m
  CROSS JOIN watch_state w INDEXED BY watch_state_item_idx
    ON w.item_type = 'movie' AND w.item_id = m.id
  WHERE m.library_id = ?1
  UNION ALL
  SELECT w.user_id, w.completed
  FROM shows s
  CROSS JOIN episodes e ON e.show_id = s.id
  CROSS JOIN watch_state w INDEXED BY watch_state_item_idx
    ON w.item_type = 'episode' AND w.item_id = e.id
  WHERE s.library_id = ?1
))",
                                        {library_id});
}

core::Result<LibraryFolder> LibraryQueries::CreateLibraryFolder(const core::Context& ctx, int64_t library_id,
                                                         std::string_view path) {
  // Appends at the end: positions 0, 1 and 3 give the new folder 4. A library's first folder gets
  // 0, because max over no rows is NULL.
  return One<LibraryFolder>(db(), ctx, R"(-- name: CreateLibraryFolder :one
INSERT INTO library_folders (library_id, path, position)
VALUES (?1, ?2, (SELECT coalesce(max(position) + 1, 0) FROM library_folders WHERE library_id = ?1))
RETURNING )" PELLUCINE_LIBRARY_FOLDER_COLUMNS,
                            {library_id, path});
}

core::Result<LibraryFolder> LibraryQueries::GetLibraryFolder(const core::Context& ctx, int64_t id) {
  return One<LibraryFolder>(db(), ctx, R"(-- name: GetLibraryFolder :one
SELECT )" PELLUCINE_LIBRARY_FOLDER_COLUMNS R"(
FROM library_folders WHERE id = ?)",
                            {id});
}

core::Result<std::vector<LibraryFolder>> LibraryQueries::ListFolders(const core::Context& ctx) {
  // Keeps each library's folders together and in position order.
  return Many<LibraryFolder>(db(), ctx, R"(-- name: ListFolders :many
SELECT )" PELLUCINE_LIBRARY_FOLDER_COLUMNS R"(
FROM library_folders
ORDER BY library_id, position, id)");
}

core::Result<std::vector<LibraryFolder>> LibraryQueries::ListLibraryFolders(const core::Context& ctx,
                                                                     int64_t library_id) {
  return Many<LibraryFolder>(db(), ctx, R"(-- name: ListLibraryFolders :many
SELECT )" PELLUCINE_LIBRARY_FOLDER_COLUMNS R"(
FROM library_folders
WHERE library_id = ?
ORDER BY position, id)",
                             {library_id});
}

core::Status LibraryQueries::DeleteLibraryFolder(const core::Context& ctx, int64_t id) {
  return Exec(db(), ctx, R"(-- name: DeleteLibraryFolder :exec
DELETE FROM library_folders WHERE id = ?)",
              {id});
}

core::Status LibraryQueries::MoveLibraryFolder(const core::Context& ctx, int64_t target_library_id,
                                        int64_t folder_id) {
  // The folder goes after the target library's last folder, and the old library is left with a gap
  // in its positions. Moving within the same library counts the folder itself, so a folder at
  // position 2 among 0 to 2 becomes 3.
  return Exec(db(), ctx, R"(-- name: MoveLibraryFolder :exec
UPDATE library_folders
SET library_id = ?1,
    position = (SELECT coalesce(max(position) + 1, 0) FROM library_folders WHERE library_id = ?1),
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?2)",
              {target_library_id, folder_id});
}

core::Status LibraryQueries::SetLibraryPath(const core::Context& ctx, std::string_view path, int64_t id) {
  // Changes the path alone, leaving the scan fields as they were.
  return Exec(db(), ctx, R"(-- name: SetLibraryPath :exec
UPDATE libraries SET path = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {path, id});
}

core::Status LibraryQueries::SetLibraryScannedAt(const core::Context& ctx,
                                          const std::optional<std::string>& scanned_at, int64_t id) {
  // A successful scan sets the time and clears any recorded error with it.
  return Exec(db(), ctx, R"(-- name: SetLibraryScannedAt :exec
UPDATE libraries
SET last_scanned_at = ?, last_scan_error = NULL, last_scan_error_at = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {scanned_at, id});
}

core::Status LibraryQueries::SetLibraryScanError(const core::Context& ctx, const std::optional<std::string>& error,
                                          const std::optional<std::string>& error_at, int64_t id) {
  // last_scanned_at is left alone, so the previous success stays visible next to the error.
  return Exec(db(), ctx, R"(-- name: SetLibraryScanError :exec
UPDATE libraries
SET last_scan_error = ?, last_scan_error_at = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {error, error_at, id});
}

core::Status LibraryQueries::SetLibraryFolderScannedAt(const core::Context& ctx,
                                                const std::optional<std::string>& scanned_at,
                                                int64_t folder_id) {
  // Folder counterpart of SetLibraryScannedAt: any recorded error is cleared along with the new
  // time.
  return Exec(db(), ctx, R"(-- name: SetLibraryFolderScannedAt :exec
UPDATE library_folders
SET last_scanned_at = ?, last_scan_error = NULL, last_scan_error_at = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {scanned_at, folder_id});
}

core::Status LibraryQueries::SetLibraryFolderScanError(const core::Context& ctx,
                                                const std::optional<std::string>& error,
                                                const std::optional<std::string>& error_at,
                                                int64_t folder_id) {
  // As for libraries, the last successful scan time survives a new error.
  return Exec(db(), ctx, R"(-- name: SetLibraryFolderScanError :exec
UPDATE library_folders
SET last_scan_error = ?, last_scan_error_at = ?, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {error, error_at, folder_id});
}

// Resets all three scan fields, as if the folder had never been scanned.
core::Status LibraryQueries::SetLibraryFolderUnscanned(const core::Context& ctx, int64_t folder_id) {
  return Exec(db(), ctx, R"(-- name: SetLibraryFolderUnscanned :exec
UPDATE library_folders
SET last_scanned_at = NULL, last_scan_error = NULL, last_scan_error_at = NULL,
    updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
WHERE id = ?)",
              {folder_id});
}

}  // namespace pellucine::db
