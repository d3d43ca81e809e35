// Title folders: a file's library root, the folder that names its title, and
// what a person's choice for a folder means to automatic matching.
#include <filesystem>

#include "core/path.h"
#include "db/errors.h"
#include "library/library.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "parser/parser.h"

namespace pellucine::metadata {

std::string RelPath(std::string_view root, std::string_view path) {
  std::string r = core::CleanPath(root), p = core::CleanPath(path);
  if (r.starts_with('/') != p.starts_with('/')) return std::string(path);
  std::filesystem::path rel = std::filesystem::path(p).lexically_relative(r);
  if (rel.empty()) return std::string(path);
  return rel.generic_string();
}

std::string Folder(const db::Library& lib, const db::MediaFile& file) {
  return parser::MatchFolder(lib.Type, RelPath(lib.Path, file.Path));
}

std::pair<std::string, std::string> FolderRange(std::string_view folder, const db::Library& lib) {
  std::string lower = core::JoinPath(lib.Path, folder) + "/";
  std::string upper = lower;
  upper.back() = '0';
  return {lower, upper};
}

std::string sharedFolder(const std::vector<std::string>& roots, const std::vector<db::MediaFile>& files,
                         const db::Library& lib) {
  std::string shared;
  for (size_t i = 0; i < files.size(); ++i) {
    db::Library at = lib;
    at.Path = library::RootOf(roots, files[i].Path);
    std::string f = Folder(at, files[i]);
    if (f.empty() || (i > 0 && f != shared)) return "";
    shared = f;
  }
  return shared;
}

std::vector<std::string> Matcher::roots(const core::Context& ctx, const db::Library& lib) {
  auto r = library::Roots(ctx, q_, lib);
  if (!r || r->empty()) return {core::CleanPath(lib.Path)};
  return *r;
}

std::pair<std::vector<std::string>, db::Library> Matcher::rooted(const core::Context& ctx,
                                                                 const std::vector<db::MediaFile>& files,
                                                                 const db::Library& lib) {
  auto rs = roots(ctx, lib);
  db::Library at = lib;
  if (!files.empty()) at.Path = library::RootOf(rs, files.front().Path);
  return {std::move(rs), std::move(at)};
}

std::optional<int64_t> Matcher::folderShow(const core::Context& ctx, const db::Library& lib,
                                           const db::MediaFile& file) {
  std::string folder = Folder(lib, file);
  if (folder.empty()) return std::nullopt;
  auto [from, to] = FolderRange(folder, lib);
  auto show = q_.GetShowForFolder(ctx, from, to, lib.ID);
  if (!show) {
    if (!show.error().Is(db::kErrNoRows)) log_.Warn("read show for folder", {{"folder", folder}, {"err", show.error()}});
    return std::nullopt;
  }
  return show->TmdbID;
}

std::optional<int64_t> Matcher::folderOverride(const core::Context& ctx, const db::Library& lib,
                                               const db::MediaFile& file) {
  std::string folder = Folder(lib, file);
  if (folder.empty()) return std::nullopt;
  auto id = q_.GetMatchOverride(ctx, lib.ID, folder);
  if (!id) {
    if (!id.error().Is(db::kErrNoRows)) log_.Warn("read match override", {{"folder", folder}, {"err", id.error()}});
    return std::nullopt;
  }
  return *id;
}

}  // namespace pellucine::metadata
