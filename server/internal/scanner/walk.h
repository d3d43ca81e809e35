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
