/*
 * Reduces path lists to the cleaned paths that are not below another one, and folds scopes
 * together. A partial scope that ends up with more than kMaxScopePaths paths, or any merge with a
 * full scope, becomes the whole library with no paths.
 */
#include "scanner/scope.h"

#include <set>

#include "library/paths.h"
#include "core/path.h"

namespace pellucine::scanner {

namespace {
// The parent of a cleaned path; "/" and "." are their own parents.
std::string Parent(const std::string& p) {
  // For example "/m/a" gives "/m", "/m" gives "/", and "a" gives ".".
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}
}  // namespace

std::vector<std::string> Collapse(const std::vector<std::string>& paths) {
  std::set<std::string> set;
  for (const auto& p : paths) set.insert(core::CleanPath(p));
  std::vector<std::string> out;
  for (const auto& p : set) {
    bool covered = false;
    std::string cur = p;
    // Climbs whole path components, so "/m/ab" is not taken as covered by "/m/a".
    while (cur != "/" && cur != ".") {
      cur = Parent(cur);
      if (set.contains(cur)) {
        covered = true;
        break;
      }
    }
    if (!covered) out.push_back(p);
  }
  return out;  // the set iterates in byte order
}

Scope Scope::Paths(const std::vector<std::string>& paths) {
  Scope s;
  // Built through Merge, so new scopes are collapsed and limited in the same way as merged ones.
  s.Merge(Scope{false, paths});
  return s;
}

void Scope::Merge(const Scope& other) {
  if (!full && !other.full) {
    std::vector<std::string> all = paths;
    all.insert(all.end(), other.paths.begin(), other.paths.end());
    paths = Collapse(all);
    // Exactly 256 paths stay partial; 257 make the scope full.
    if (paths.size() <= kMaxScopePaths) return;
  }
  full = true;
  paths.clear();
}

}  // namespace pellucine::scanner
