// Path spelling: paths that come from outside a walk (the watcher, the
// download apps, the recorder) re-spelled in the Unicode form the disk uses,
// or, for parts gone from disk, the form the stored rows use, so that byte
// comparisons with walked paths and stored rows hold. Case is never folded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/log.h"
#include "db/queries_media_file.h"

namespace pellucine::scanner {

// The same in normalisation forms C and D (all ASCII text is).
bool Invariant(std::string_view text);

// The name as the folder spells it, and whether it was found. An invariant
// name is returned as found without reading the folder.
std::pair<std::string, bool> EntryNamed(const std::string& folder, std::string_view name);

struct Spelled {
  std::string path;     // the spelled path
  std::string deepest;  // the deepest folder that exists on disk, as spelled
  std::string rest;     // the part not found on disk; empty when all was
};
// Spells a path relative to root element by element.
Spelled Spell(const std::string& root, std::string_view rel);

// Position of the n-th occurrence (from 1) of c, or -1.
int64_t NthIndex(std::string_view s, char c, int n);

// The path as stored below folder when a stored row's path matches it in
// form C, else the path unchanged.
std::string SpelledAsKnown(const core::Context& ctx, db::MediaFileQueries& q, const core::Logger& log,
                           int64_t library_id, const std::string& folder, const std::string& path);

// Every path (at or below root) spelled, then collapsed.
std::vector<std::string> SpellPaths(const core::Context& ctx, db::MediaFileQueries& q, const core::Logger& log,
                                    int64_t library_id, const std::string& root,
                                    const std::vector<std::string>& paths);

}  // namespace pellucine::scanner
