// Path predicates and extras: which files and folders a scan reads, and which
// files are trailers of which folder.
#include <algorithm>
#include <array>
#include <string>

#include "parser/internal.h"
#include "parser/parser.h"
#include "parser/patterns.h"
#include "parser/unicode.h"

namespace pellucine::parser {
namespace {

// Entries must be lower-case with their leading dot, because IsVideo lower-cases the extension
// before looking it up.
constexpr std::array<std::string_view, 17> kVideoExtensions = {
    ".mkv", ".mp4", ".m4v", ".mov", ".avi", ".wmv",  ".ts",  ".m2ts", ".mts",
    ".webm", ".flv", ".mpg", ".mpeg", ".vob", ".ogm", ".ogv", ".divx"};

// Matched against the whole folder name after lower-casing. "trailers" is listed here, but SkipDir
// still reads a trailers folder when it is the last element.
constexpr std::array<std::string_view, 19> kIgnoredFolders = {
    "extras",  "featurettes", "behind the scenes", "deleted scenes", "interviews",
    "scenes",  "shorts",      "trailers",          "other",          "samples",
    "sample",  "subs",        "subtitles",         "@eadir",         "#recycle",
    ".recycle", "lost+found", "$recycle.bin",      "system volume information"};

template <size_t N>
bool In(const std::array<std::string_view, N>& table, std::string_view s) {
  // A linear search, which is enough for these short tables.
  return std::find(table.begin(), table.end(), s) != table.end();
}

// The extension of a path: from the last "." of its last element, dot included.
std::string_view Extension(std::string_view path) {
  // Scans backward from the end and stops at the first '/', so a dot in a folder name is never
  // taken. For example, "Film.2019.mkv" gives ".mkv", "a.b/c" gives empty and ".hidden" gives the
  // whole name.
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

// The rules read names as valid UTF-8; a name that is not gets U+FFFD for
// each stray byte.
std::string ForMatching(std::string_view s) {
  // Repairs only when the input is invalid; otherwise the bytes are passed through as a copy.
  return text::IsValidUTF8(s) ? std::string(s) : text::RepairUTF8(s);
}

bool MatchesStem(const RE2& re, std::string_view name) {
  // The extension is stripped first, so the pattern sees "Film-sample" rather than
  // "Film-sample.mkv".
  return internal::Contains(re, ForMatching(internal::stem(name)));
}

}  // namespace

namespace internal {

std::string_view stem(std::string_view name) {
  // A dotfile such as ".hidden" has an empty stem, because its whole name counts as the extension.
  return name.substr(0, name.size() - Extension(name).size());
}

std::string spaced(std::string_view s) { return text::ReplaceAll(s, '_', " "); }

std::string filepathToSlash(std::string_view s) { return text::ReplaceAll(s, '\\', "/"); }

}  // namespace internal

bool IsVideo(std::string_view path) {
  std::string_view ext = Extension(path);
  if (ext.empty()) return false;
  return In(kVideoExtensions, text::ToLower(ext));
}

bool IgnoreDir(std::string_view name) {
  // A leading dot or underscore hides a folder whatever the rest of its name is.
  if (name.starts_with('.') || name.starts_with('_')) return true;
  return In(kIgnoredFolders, text::ToLower(name));
}

bool TrailersDir(std::string_view name) { return text::EqualFold(name, "trailers"); }

bool IgnoreFile(std::string_view name) {
  // Hidden files are rejected before the pattern is consulted.
  if (name.starts_with('.')) return true;
  return MatchesStem(internal::P().sampleOrTrailerName, name);
}

bool SkipFile(std::string_view name) {
  if (name.starts_with('.')) return true;
  return MatchesStem(internal::P().sampleName, name);
}

bool SkipDir(std::string_view rel_folder) {
  // Backslashes become slashes first, so Windows-style separators split the same way.
  std::string path = internal::filepathToSlash(rel_folder);
  auto parts = text::Split(text::Trim(path, "/"), '/');
  // The library root, given as empty or ".", is never skipped.
  if (parts.size() == 1 && (parts[0].empty() || parts[0] == ".")) return false;
  // Any ignored ancestor skips the whole subtree, and this includes an ancestor named trailers:
  // "Trailers/x" is skipped while "Film/Trailers" is not.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (IgnoreDir(parts[i])) return true;
  }
  const std::string_view last = parts.back();
  return IgnoreDir(last) && !TrailersDir(last);
}

std::optional<Extra> ParseExtra(std::string_view rel_path) {
  std::string path = internal::filepathToSlash(rel_path);
  auto parts = text::Split(text::Trim(path, "/"), '/');
  const size_t n = parts.size();
  // The owning folder is every element but the last, which is empty for a file at the root.
  std::string_view name = internal::stem(parts.back());
  std::string folder = text::Join(parts, n - 1, "/");

  // A file inside a trailers folder belongs to that folder's parent, and its title is left empty.
  if (n >= 2 && TrailersDir(parts[n - 2])) {
    return Extra{"trailer", text::Join(parts, n - 2, "/"), ""};
  }
  // Surrounding spaces, dots, underscores and hyphens are trimmed first, so "_Trailer." still
  // counts as a bare trailer name.
  std::string bare = text::ToLower(text::Trim(name, " ._-"));
  if (bare == "trailer" || bare == "movie-trailer") {
    return Extra{"trailer", std::move(folder), ""};
  }
  std::string readable = ForMatching(name);
  internal::Match m;
  // Only here, for "<title> - trailer" style names, is a title taken, from group 0 of the
  // namedTrailer match.
  if (internal::Find(internal::P().namedTrailer, readable, &m)) {
    return Extra{"trailer", std::move(folder), std::string(m.group[0])};
  }
  return std::nullopt;
}

}  // namespace pellucine::parser
