/*
 * Works out which folders a library covers and which of them holds a given path. Folders reads the
 * library's folder rows and, when there are none, builds one folder from the library row itself.
 * Roots cleans each of those paths, and At passes them with a path to RootOf, returning a copy of
 * the library whose Path is the chosen root. EachFolder works from two list queries and expands
 * every library into one copy per folder row; a library with no rows appears once, unchanged.
 */
#include <map>

#include "library/library.h"
#include "core/path.h"

namespace pellucine::library {

core::Result<std::vector<db::LibraryFolder>> Folders(const core::Context& ctx, db::LibraryQueries q,
                                                     const db::Library& lib) {
  auto folders = TRY(q.ListLibraryFolders(ctx, lib.ID));
  // An empty list means the library has no folder rows; the fallback below copies the library's
  // fields and leaves the folder's own ID at its default, which the test checks is 0.
  if (!folders.empty()) return folders;
  db::LibraryFolder f;
  f.LibraryID = lib.ID;
  f.Path = lib.Path;
  f.LastScannedAt = lib.LastScannedAt;
  f.LastScanError = lib.LastScanError;
  f.LastScanErrorAt = lib.LastScanErrorAt;
  return std::vector<db::LibraryFolder>{std::move(f)};
}

core::Result<std::vector<std::string>> Roots(const core::Context& ctx, db::LibraryQueries q,
                                             const db::Library& lib) {
  auto folders = TRY(Folders(ctx, q, lib));
  std::vector<std::string> roots;
  roots.reserve(folders.size());
  // Cleaning normalises each path, so the test's "/m/one/" comes back as "/m/one"; the order stays
  // that of Folders.
  for (const auto& f : folders) roots.push_back(core::CleanPath(f.Path));
  return roots;
}

core::Result<db::Library> At(const core::Context& ctx, db::LibraryQueries q, const db::Library& lib,
                             std::string_view path) {
  auto roots = Roots(ctx, q, lib);
  if (!roots) return std::unexpected(roots.error());
  db::Library out = lib;
  // Only Path changes; ID and every other field stay the library's, so the result reads as the
  // library narrowed to one root.
  out.Path = RootOf(*roots, path);
  return out;
}

core::Result<std::vector<db::Library>> EachFolder(const core::Context& ctx, db::LibraryQueries q) {
  auto libs = TRY(q.ListLibraries(ctx));
  auto folders = TRY(q.ListFolders(ctx));
  std::map<int64_t, std::vector<std::string>> by_library;
  // Paths are moved out of the rows, which are not read again; within a library they keep the
  // order ListFolders returned them in.
  for (auto& f : folders) by_library[f.LibraryID].push_back(std::move(f.Path));
  std::vector<db::Library> out;
  for (const auto& lib : libs) {
    auto it = by_library.find(lib.ID);
    // A library with no folder rows, or an empty path list, is still emitted once with its own
    // Path.
    if (it == by_library.end() || it->second.empty()) {
      out.push_back(lib);
      continue;
    }
    for (const auto& path : it->second) {
      db::Library copy = lib;
      copy.Path = path;
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace pellucine::library
