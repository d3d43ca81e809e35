// Records of the library and library-folder queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A row of libraries; path is always its first folder's path.
struct Library {
  int64_t ID = 0;
  std::string Type;
  std::string Name;
  std::string Path;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> LastScannedAt;
  std::optional<std::string> LastScanError;
  std::optional<std::string> LastScanErrorAt;
};
core::Status ScanRow(Row& r, Library& out);
// The columns of libraries in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_LIBRARY_COLUMNS R"( FROM libraries ...)".
#define PELLUCINE_LIBRARY_COLUMNS \
  "id, type, name, path, created_at, updated_at, last_scanned_at, last_scan_error,\n" \
  "  last_scan_error_at"

// A row of library_folders; the first folder has the lowest position, then id.
struct LibraryFolder {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  std::string Path;
  int64_t Position = 0;
  std::optional<std::string> LastScannedAt;
  std::optional<std::string> LastScanError;
  std::optional<std::string> LastScanErrorAt;
  std::string CreatedAt;
  std::string UpdatedAt;
};
core::Status ScanRow(Row& r, LibraryFolder& out);
// The columns of library_folders in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_LIBRARY_FOLDER_COLUMNS R"( FROM library_folders ...)".
#define PELLUCINE_LIBRARY_FOLDER_COLUMNS \
  "id, library_id, path, position, last_scanned_at, last_scan_error, last_scan_error_at,\n" \
  "  created_at, updated_at"

// What removing a library would delete.
struct CountLibraryRemovalRow {
  int64_t Movies = 0;
  int64_t Shows = 0;
  int64_t Episodes = 0;
  int64_t Files = 0;
};
core::Status ScanRow(Row& r, CountLibraryRemovalRow& out);

// The watch state that removing a library would drop.
struct CountLibraryWatchStateRow {
  int64_t Watched = 0;
  int64_t InProgress = 0;
  int64_t People = 0;
};
core::Status ScanRow(Row& r, CountLibraryWatchStateRow& out);

}  // namespace pellucine::db
