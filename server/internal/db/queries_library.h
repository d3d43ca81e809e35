// Libraries and their folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_library.h"

namespace pellucine::db {

// Query set for libraries and their folders, built on Domain and taking all of Domain's
// constructors. Each method takes a core::Context. Reads return core::Result with the record,
// flag, count or list. Writes that produce nothing return core::Status.
class LibraryQueries : public Domain {
 public:
  using Domain::Domain;

  core::Result<Library> CreateLibrary(const core::Context& ctx, std::string_view type,
                                       std::string_view name, std::string_view path);
  // The library id comes last, after the new values. SetLibraryPath and the scan setters below use
  // the same order, so a swapped pair of arguments compiles silently when both are integers or
  // both are strings.
  core::Result<Library> UpdateLibrary(const core::Context& ctx, std::string_view name,
                                       std::string_view path, int64_t id);
  core::Status DeleteLibrary(const core::Context& ctx, int64_t id);
  core::Result<Library> GetLibrary(const core::Context& ctx, int64_t id);
  core::Result<bool> HasLibraries(const core::Context& ctx);
  core::Result<std::vector<Library>> ListLibraries(const core::Context& ctx);
  // Both counters take the library id and return row records from records_library.h rather than a
  // single number, so one call yields several figures.
  core::Result<CountLibraryRemovalRow> CountLibraryRemoval(const core::Context& ctx, int64_t library_id);
  core::Result<CountLibraryWatchStateRow> CountLibraryWatchState(const core::Context& ctx,
                                                                 int64_t library_id);
  core::Result<LibraryFolder> CreateLibraryFolder(const core::Context& ctx, int64_t library_id,
                                                  std::string_view path);
  core::Result<LibraryFolder> GetLibraryFolder(const core::Context& ctx, int64_t id);
  // Lists folders across every library, while ListLibraryFolders narrows the list to one library
  // id.
  core::Result<std::vector<LibraryFolder>> ListFolders(const core::Context& ctx);
  core::Result<std::vector<LibraryFolder>> ListLibraryFolders(const core::Context& ctx, int64_t library_id);
  core::Status DeleteLibraryFolder(const core::Context& ctx, int64_t id);
  // The receiving library comes before the folder being moved.
  core::Status MoveLibraryFolder(const core::Context& ctx, int64_t target_library_id, int64_t folder_id);
  core::Status SetLibraryPath(const core::Context& ctx, std::string_view path, int64_t id);
  // The timestamp is an optional string, so a caller can pass no value at all.
  core::Status SetLibraryScannedAt(const core::Context& ctx, const std::optional<std::string>& scanned_at,
                                   int64_t id);
  // The error text and its timestamp are separate optionals, set in one call against the same
  // library id.
  core::Status SetLibraryScanError(const core::Context& ctx, const std::optional<std::string>& error,
                                   const std::optional<std::string>& error_at, int64_t id);
  core::Status SetLibraryFolderScannedAt(const core::Context& ctx,
                                         const std::optional<std::string>& scanned_at, int64_t folder_id);
  core::Status SetLibraryFolderScanError(const core::Context& ctx, const std::optional<std::string>& error,
                                         const std::optional<std::string>& error_at, int64_t folder_id);
  // Takes only the folder id, unlike the folder setters above, which also take values.
  core::Status SetLibraryFolderUnscanned(const core::Context& ctx, int64_t folder_id);
};

}  // namespace pellucine::db
