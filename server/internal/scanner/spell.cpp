/*
 * Re-spells incoming paths to match the bytes on disk, one path element at a time, checking each
 * element against its parent folder's listing. When part of a path no longer exists, that part is
 * matched in Unicode form C against the stored rows below the deepest folder that does exist.
 * SpellPaths does this for every path and then collapses the result. Case is compared exactly
 * throughout.
 */
#include "scanner/spell.h"

#include "library/paths.h"
#include "scanner/scope.h"
#include "scanner/walk.h"
#include "core/path.h"

namespace pellucine::scanner {

bool Invariant(std::string_view text) {
  // Pure ASCII returns true without normalising; at the first byte of 0x80 or above, the whole
  // text must be unchanged by both NFC and NFD.
  for (unsigned char c : text)
    if (c >= 0x80) return library::NFC(text) == text && library::NFD(text) == text;
  return true;
}

std::pair<std::string, bool> EntryNamed(const std::string& folder, std::string_view name) {
  if (Invariant(name)) return {std::string(name), true};
  // If the folder cannot be read, the name counts as not found.
  auto entries = ReadDir(folder);
  if (!entries) return {"", false};
  const std::string want = library::NFC(name);
  const std::string* similar = nullptr;
  for (const auto& e : *entries) {
    // An exact byte match wins, even over an entry listed earlier that is only equal in form C.
    if (e.name == name) return {e.name, true};
    if (similar == nullptr && library::NFC(e.name) == want) similar = &e.name;
  }
  if (similar) return {*similar, true};
  return {"", false};
}

Spelled Spell(const std::string& root, std::string_view rel) {
  // An empty relative path spells the root itself, with nothing left over.
  if (rel.empty()) return {root, root, ""};
  std::vector<std::string_view> parts;
  // Splits on each slash; for example "x/y.mkv" gives "x" and "y.mkv".
  for (size_t i = 0;;) {
    size_t j = rel.find('/', i);
    parts.push_back(rel.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  std::string current = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    auto [name, found] = EntryNamed(current, parts[k]);
    if (!found) {
      // From the first element not found, the remaining elements are rejoined and cleaned, then
      // appended to the deepest folder that was found.
      std::string rest;
      for (size_t m = k; m < parts.size(); ++m) {
        if (m > k) rest += '/';
        rest += parts[m];
      }
      rest = core::CleanPath(rest);
      return {core::JoinPath(current, rest), current, rest};
    }
    current = core::JoinPath(current, name);
  }
  return {current, current, ""};
}

int64_t NthIndex(std::string_view s, char c, int n) {
  int seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The count goes from 1, so n = 1 finds the first occurrence.
    if (s[i] == c && ++seen == n) return static_cast<int64_t>(i);
  }
  return -1;
}

std::string SpelledAsKnown(const core::Context& ctx, db::MediaFileQueries& q, const core::Logger& log,
                           int64_t library_id, const std::string& folder, const std::string& path) {
  auto [lower, upper] = library::Range(folder);
  auto rows = q.ListScanFilesUnder(ctx, library_id, folder, lower, upper);
  if (!rows) {
    // On a lookup error the path is returned as given, after a warning.
    log.Warn("scan: look up a removed path", {{"path", path}, {"err", rows.error()}});
    return path;
  }
  // Counts the path's components so that each stored row can be cut to the same depth; "/m/a/é"
  // has 3 slashes, so a row "/m/a/é/f.mkv" is cut at its 4th slash, giving "/m/a/é".
  int depth = 0;
  for (char c : path)
    if (c == '/') ++depth;
  const std::string want = library::NFC(path);
  for (const auto& r : *rows) {
    int64_t cut = NthIndex(r.Path, '/', depth + 1);
    std::string_view candidate = cut < 0 ? std::string_view(r.Path) : std::string_view(r.Path).substr(0, cut);
    if (library::NFC(candidate) == want) return std::string(candidate);
  }
  return path;
}

std::vector<std::string> SpellPaths(const core::Context& ctx, db::MediaFileQueries& q, const core::Logger& log,
                                    int64_t library_id, const std::string& root,
                                    const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    auto [rel, ok] = library::Below(root, p);
    Spelled s = Spell(root, rel);
    // Only a leftover part that is not invariant can differ in form from the stored rows, so only
    // then are the rows read.
    if (!s.rest.empty() && !Invariant(s.rest)) s.path = SpelledAsKnown(ctx, q, log, library_id, s.deepest, s.path);
    out.push_back(std::move(s.path));
  }
  // Spelling can turn different inputs into the same path, and Collapse drops those duplicates
  // along with paths below others.
  return Collapse(out);
}

}  // namespace pellucine::scanner
