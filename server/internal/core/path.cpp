/*
 * Cleans paths, takes their last element and joins them, all as text; JoinPath relies on
 * CleanPath, while ChildPath only concatenates.
 */
#include "core/path.h"

#include <vector>

namespace pellucine::core {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." elements of a relative path, kept
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    // This may step past the end, which ends the loop, so a trailing slash adds no empty element.
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A '..' cancels the previous name but never a kept leading '..'. With nothing to cancel, it
      // is dropped at the root and kept otherwise, so 'a/../..' ends as '..'.
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out;
  out.reserve(path.size());
  if (rooted) out = "/";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  // A relative path whose names all cancel, such as 'a/..', has nothing left and becomes '.'.
  if (out.empty()) return ".";
  return out;
}

std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are stripped down to one character, so a path of only slashes is now '/'.
  if (path == "/") return path;
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  // Without this the joined text would start with '/' and become rooted.
  if (dir.empty()) return CleanPath(name);
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir);
  joined += '/';
  joined.append(name);
  return CleanPath(joined);
}

std::string ChildPath(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // Adds a separator only when dir lacks one, so '/' doesn't give '//name'.
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
  return out;
}

}  // namespace pellucine::core
