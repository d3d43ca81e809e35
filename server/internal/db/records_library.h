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
