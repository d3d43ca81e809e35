/*
 * Checks a library list's parameters against fixed sort and filter words and a decade range; Fetch
 * always fails with kErrLibraryListFetch.
 */
#include "lists/library.h"

#include <set>

namespace pellucine::lists {

namespace {

const std::set<std::string>& sortWords() {
  static const std::set<std::string> words{"title", "added", "year", "rating", "released", "runtime", "aired"};
  return words;
}

const std::set<std::string>& filterWords() {
  // The empty word is in this set, so no filter passes here, whereas an empty sort is let through
  // by its own check.
  static const std::set<std::string> words{"", "continuing", "ended", "4k", "hdr", "unwatched"};
  return words;
}

}  // namespace

core::Result<lists::Result> Library::Fetch(const core::Context&, const Request&) {
  return core::Fail(kErrLibraryListFetch);
}

core::Status Library::Validate(const Request& req) {
  const auto& p = req.Params;
  if (p.LibraryID <= 0) return std::unexpected(invalid("Choose a library"));
  if (!p.Sort.empty() && !sortWords().contains(p.Sort)) {
    return std::unexpected(invalid("Sort by title, added, year, rating, released, runtime or aired"));
  }
  if (!filterWords().contains(p.Filter)) {
    return std::unexpected(invalid("Filter by continuing, ended, 4k, hdr or unwatched"));
  }
  // Decade 0 means none; otherwise e.g. 1995 fails for not ending in 0 and 2110 for lying past
  // 2100.
  if (p.Decade != 0 && (p.Decade < 1870 || p.Decade > 2100 || p.Decade % 10 != 0)) {
    return std::unexpected(invalid("A decade is a year ending in 0, such as 1990"));
  }
  return {};
}

}  // namespace pellucine::lists
