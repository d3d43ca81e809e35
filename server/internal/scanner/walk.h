// Reading library folders from disk: which folders a scan or the watcher
// leaves out, and the depth-first walk that finds video files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"

namespace pellucine::scanner {

// Whether scans and the watcher leave out this folder below the root: the
// folder rules applied to its path relative to the root, or to its own name
// when it does not lie below the root.
bool SkipDirUnder(std::string_view root, std::string_view folder);

// Whether a file's library-relative path lies in a folder that scans leave out
// (the file's own name is not tested).
bool InIgnoredDir(std::string_view rel);

// One entry of a directory listing.
struct DirEntry {
  std::string name;
  bool dir = false;      // a directory (links are not followed)
  bool symlink = false;  // a symbolic link
};
// The entries of a folder in byte order; "." and ".." left out.
core::Result<std::vector<DirEntry>> ReadDir(const std::string& path);

}  // namespace pellucine::scanner

namespace pellucine::scanner {

// One video file found on disk.
struct Entry {
  std::string path;  // absolute, as the walk produced it
  std::string rel;   // relative to the folder's root
  int64_t size = 0;
  core::TimePoint mtime;
  std::string extra;  // the extra kind by its relative path ("trailer"); empty for library content
};
Entry NewEntry(std::string path, std::string rel, int64_t size, core::TimePoint mtime);

struct Collected {
  std::vector<Entry> entries;            // in walk order
  std::vector<std::string> unreadable;   // folders below the walked one that could not be read
};

// Walks folder (the root itself in a full scan) depth-first, each folder's
// entries in byte order, taking the video files scans read. Links below the
// folder are not followed; the folder itself may be a link. Fails only when
// the folder itself can't be read or ctx ends.
core::Status Collect(const core::Context& ctx, const core::Logger& log, const std::string& root,
                     const std::string& folder, Collected& out);

// Reads the given paths below root: folders are walked, files taken as
// found. A path that does not exist is kept (rows below it may go missing);
// one that can't be read is dropped. Returns the kept paths; fails only when
// ctx ends.
core::Result<std::vector<std::string>> CollectPaths(const core::Context& ctx, const core::Logger& log,
                                                    const std::string& root,
                                                    const std::vector<std::string>& paths, Collected& out);

}  // namespace pellucine::scanner
