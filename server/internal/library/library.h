// What a library is on disk: its folders, the roots that paths are read
// against, and the one-time seeding of the first libraries from the
// configuration. Every function is stateless and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/queries_library.h"
#include "db/queries_settings.h"
#include "library/paths.h"

namespace pellucine::library {

// What seeding reads and writes: the libraries and the "seeded" mark.
using SeedQueries = db::Domains<db::LibraryQueries, db::SettingsQueries>;

// The setting that records that seeding happened or a library was found.
inline constexpr std::string_view kSeededKey = "libraries.seeded";

// Creates "Movies" and "TV Shows" from the configured folders the first time
// the server starts on a database without libraries; skips folders that are
// missing, not folders, unreadable or empty (with a warning).
core::Status EnsureFromConfig(const core::Context& ctx, SeedQueries q, std::string_view movies,
                              std::string_view tv, const core::Logger& log);
// Records that seeding is done.
core::Status MarkSeeded(const core::Context& ctx, SeedQueries q);

// Why a configured folder can't become a library; empty when it can.
std::string Unusable(const std::string& folder);

// A library's folder rows by position then id; a library without folder rows
// gives one folder made from the library row itself (id 0).
core::Result<std::vector<db::LibraryFolder>> Folders(const core::Context& ctx, db::LibraryQueries q,
                                                     const db::Library& lib);
// The cleaned paths of Folders, in the same order.
core::Result<std::vector<std::string>> Roots(const core::Context& ctx, db::LibraryQueries q,
                                             const db::Library& lib);
// A copy of the library whose Path is the root that holds the path.
core::Result<db::Library> At(const core::Context& ctx, db::LibraryQueries q, const db::Library& lib,
                             std::string_view path);
// One copy of each library per folder, Path set to that folder's path.
core::Result<std::vector<db::Library>> EachFolder(const core::Context& ctx, db::LibraryQueries q);

}  // namespace pellucine::library
