/*
 * Decides which movie each trailer file of a movie library belongs to and writes that link to the
 * file's row. LinkTrailers lists the library's trailers and its root folders, and parses each
 * trailer's root-relative path as an extra. A Linker then looks up the movie: by the title's video
 * files for a named trailer, or by the library content of the folder for a bare one. Single turns
 * those file ids into movie ids and accepts only one agreed movie. Answers are cached per folder
 * and title, and a row is written only when its link changes.
 */
#include "scanner/trailers.h"

#include <map>
#include <string>

#include "library/library.h"
#include "parser/parser.h"
#include "core/path.h"

namespace pellucine::scanner {
namespace {

// Returns "." for a bare name and "/" for a file directly under the filesystem root; otherwise the
// path before the last slash.
std::string_view Parent(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name;
// "/m/Heat.mkv" gives "Heat".
std::string_view Stem(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

class Linker {
 public:
  Linker(const core::Context& ctx, db::MediaFileQueries& q) : ctx_(ctx), q_(q) {}

  // Set by LinkTrailers to the trailer's own library folder before each MovieFor call.
  std::string root;

  core::Result<std::optional<int64_t>> MovieFor(std::string_view extra_folder, std::string_view title) {
    // Keys use the absolute folder, so one cache serves trailers under different roots.
    std::string folder = extra_folder.empty() ? root : core::CleanPath(root + "/" + std::string(extra_folder));
    std::string key = folder;
    // The NUL separator keeps folder "a" with title "bc" apart from folder "ab" with title "c".
    key.push_back('\0');
    key.append(title);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    auto found = title.empty() ? Only(folder) : Named(folder, title);
    // Only successful answers are cached, a "no movie" answer included; a query error is returned
    // again and not remembered.
    if (found) cache_.emplace(std::move(key), *found);
    return found;
  }

 private:
  // The files called after the title, directly in the folder.
  core::Result<std::optional<int64_t>> Named(const std::string& folder, std::string_view title) {
    std::string base = core::CleanPath(folder + "/" + std::string(title));
    // The bounds select the paths that continue base with a '.', since '.' sorts directly before
    // '/'. Files in deeper folders such as "Heat.d/x.mkv" also fall in this range, and the Parent
    // test below drops them.
    auto rows = TRY(q_.ListPathsUnder(ctx_, base + ".", base + "/"));
    std::vector<int64_t> ids;
    for (const auto& r : rows) {
      // The stem is compared byte for byte, so "heat.mp4" does not match the title "Heat".
      if (Parent(r.Path) != folder || !parser::IsVideo(r.Path) || Stem(r.Path) != title) continue;
      ids.push_back(r.ID);
    }
    // Not strict: an unmatched file of that name is passed over while the others decide.
    return Single(ids, /*strict=*/false);
  }

  // The library content directly in the folder.
  core::Result<std::optional<int64_t>> Only(const std::string& folder) {
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::string upper = prefix;
    // '0' is the byte after '/', so "/m/Pair/" gives the bound "/m/Pair0" and the range holds
    // every path under the folder.
    upper.back() = '0';
    auto rows = TRY(q_.ListPathsUnder(ctx_, prefix, upper));
    std::vector<int64_t> ids;
    for (const auto& r : rows) {
      if (Parent(r.Path) != folder) continue;
      auto [rel, ok] = library::Below(root, r.Path);
      // Other extras in the folder, the trailer itself included, are not library content.
      if (ok && parser::ParseExtra(rel)) continue;
      ids.push_back(r.ID);
    }
    // Strict: a single unmatched content file in the folder means no link.
    return Single(ids, /*strict=*/true);
  }

  // The one movie of these files, if they have exactly one.
  core::Result<std::optional<int64_t>> Single(const std::vector<int64_t>& ids, bool strict) {
    std::optional<int64_t> movie;
    // Ids go to the database in chunks of at most 64; an empty list gives no movie.
    for (size_t i = 0; i < ids.size(); i += 64) {
      std::vector<int64_t> chunk(ids.begin() + i, ids.begin() + std::min(ids.size(), i + 64));
      auto rows = TRY(q_.ListLinkTargets(ctx_, chunk));
      for (const auto& r : rows) {
        if (!r.MovieID) {
          // A successful empty answer, not an error; it clears the trailer's link.
          if (strict) return std::optional<int64_t>();
          continue;
        }
        if (!movie) movie = r.MovieID;
        else if (*movie != *r.MovieID) return std::optional<int64_t>();
      }
    }
    return movie;
  }

  const core::Context& ctx_;
  db::MediaFileQueries& q_;
  std::map<std::string, std::optional<int64_t>> cache_;
};

}  // namespace

LinkTrailersResult LinkTrailers(const core::Context& ctx, TrailerQueries q, const db::Library& lib) {
  LinkTrailersResult out;
  if (lib.Type != "movie") return out;
  auto trailers = q.ListLibraryTrailers(ctx, lib.ID);
  if (!trailers) {
    out.Err = trailers.error();
    return out;
  }
  if (trailers->empty()) return out;
  auto roots = library::Roots(ctx, q, lib);
  if (!roots) {
    out.Err = roots.error();
    return out;
  }
  Linker linker(ctx, q);
  for (const auto& t : *trailers) {
    linker.root = library::RootOf(*roots, t.Path);
    auto [rel, ok] = library::Below(linker.root, t.Path);
    std::optional<int64_t> movie;
    if (ok) {
      if (auto extra = parser::ParseExtra(rel)) {
        auto found = linker.MovieFor(extra->Folder, extra->Title);
        if (!found) {
          out.Err = found.error();
          return out;
        }
        movie = *found;
      }
    }
    // Unchanged links are skipped, so a second run over the same rows writes nothing.
    if (movie == t.ExtraOf) continue;
    // An empty movie clears the stored link; clears count in Linked as well.
    if (auto st = q.SetMediaFileExtraOf(ctx, movie, t.ID); !st) {
      out.Err = st.error();
      return out;
    }
    ++out.Linked;
  }
  return out;
}

}  // namespace pellucine::scanner
