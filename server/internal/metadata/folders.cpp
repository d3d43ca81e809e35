// Title folders: a file's library root, the folder that names its title, and
// what a person's choice for a folder means to automatic matching.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/path.h"
#include "db/errors.h"
#include "library/library.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "parser/parser.h"

namespace pellucine::metadata {

// Both paths are cleaned first; when one is absolute and the other not, or lexically_relative
// gives nothing, the path is returned unchanged, e.g. root "/tv" and "/tv/Show/a.mkv" give
// "Show/a.mkv".
std::string RelPath(std::string_view root, std::string_view path) {
  std::string r = core::CleanPath(root), p = core::CleanPath(path);
  if (r.starts_with('/') != p.starts_with('/')) return std::string(path);
  std::filesystem::path rel = std::filesystem::path(p).lexically_relative(r);
  if (rel.empty()) return std::string(path);
  return rel.generic_string();
}

std::string Folder(const db::Library& lib, const db::MediaFile& file) {
  // An empty result means the parser found no title folder, which every caller here treats as
  // having no folder.
  return parser::MatchFolder(lib.Type, RelPath(lib.Path, file.Path));
}

// Gives a string range for everything under the folder: '0' is the character after '/', so
// "/tv/Show/" to "/tv/Show0" covers every path starting with "/tv/Show/".
std::pair<std::string, std::string> FolderRange(std::string_view folder, const db::Library& lib) {
  std::string lower = core::JoinPath(lib.Path, folder) + "/";
  std::string upper = lower;
  upper.back() = '0';
  return {lower, upper};
}

// Each file's folder is read against its own root; any file without a folder, or any two that
// differ, gives "", and so does an empty file list.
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
  // A failed or empty roots lookup falls back to the cleaned library path.
  if (!r || r->empty()) return {core::CleanPath(lib.Path)};
  return *r;
}

std::pair<std::vector<std::string>, db::Library> Matcher::rooted(const core::Context& ctx,
                                                                 const std::vector<db::MediaFile>& files,
                                                                 const db::Library& lib) {
  auto rs = roots(ctx, lib);
  db::Library at = lib;
  // The returned library copy is rooted at the first file's root, so a group is treated as if all
  // its files share that root.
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
    // No rows just means no show is linked yet; other errors are logged and also give no show.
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

void to_json(nlohmann::ordered_json& j, const LineUpSeason& v) {
  j = nlohmann::ordered_json::object();
  j["season"] = v.Season;
  j["files"] = v.Files;
  j["found"] = v.Found;
  j["onTmdb"] = v.OnTMDB;
}

void to_json(nlohmann::ordered_json& j, const LineUp& v) {
  j = nlohmann::ordered_json::object();
  j["total"] = v.Total;
  j["found"] = v.Found;
  j["unnumbered"] = v.Unnumbered;
  j["dated"] = v.Dated;
  j["datedFound"] = v.DatedFound;
  j["seasons"] = nlohmann::ordered_json::array();
  for (const auto& s : v.Seasons) j["seasons"].push_back(s);
}

// Counts files whose numbers or dates fall within what TMDB lists; for non-TV libraries every file
// counts as found and TMDB is not asked.
core::Result<LineUp> Matcher::LineUp(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                     int64_t tmdb_id, const db::Library& lib) {
  metadata::LineUp out;
  out.Total = static_cast<int64_t>(files.size());
  if (lib.Type != "tv") {
    out.Found = out.Total;
    return out;
  }
  const tmdb::TVShow show = TRY(getTV(ctx, tmdb_id));
  std::map<int64_t, int64_t> counts;
  std::map<std::string, int64_t> by_year;
  for (const auto& s : show.Seasons) {
    counts[s.SeasonNumber] = s.EpisodeCount;
    // emplace keeps the first season seen for a year, so a year with two season starts maps to the
    // first one listed.
    if (s.SeasonNumber > 0 && s.AirDate.size() >= 4) by_year.emplace(s.AirDate.substr(0, 4), s.SeasonNumber);
  }
  // For an ended or canceled show dates must also fall on or before the last air date; an ongoing
  // show accepts any date from its first air date on.
  const bool ended = show.Status == "Ended" || show.Status == "Canceled";
  // Dates compare as text in year-month-day form.
  auto in_run = [&](const std::string& date) {
    return !date.empty() && date >= show.FirstAirDate && (!ended || date <= show.LastAirDate);
  };
  std::map<int64_t, LineUpSeason> seasons;
  for (const auto& file : files) {
    const parser::Guess g = guessOf(file);
    if (!g.AirDate.empty()) {
      ++out.Dated;
      if (in_run(g.AirDate) || in_run(g.AirDateAlt)) {
        ++out.Found;
        ++out.DatedFound;
      }
    } else if (g.Season && !g.Episodes.empty()) {
      const int64_t number = *g.Season;
      auto [at, fresh] = seasons.try_emplace(number);
      LineUpSeason& s = at->second;
      if (fresh) {
        s.Season = number;
        if (auto c = counts.find(number); c != counts.end()) {
          s.OnTMDB = c->second;
        } else if (number > 1899) {
          if (auto y = by_year.find(std::to_string(number)); y != by_year.end()) s.OnTMDB = counts[y->second];
        }
      }
      ++s.Files;
      // Every episode must lie between 1 and the season's count, e.g. with 10 episodes {9, 10} is
      // found but {10, 11} is not.
      if (std::ranges::all_of(g.Episodes, [&](int e) { return e >= 1 && e <= s.OnTMDB; })) {
        ++s.Found;
        ++out.Found;
      }
    } else {
      ++out.Unnumbered;
    }
  }
  // The map is ordered, so seasons come out in ascending number.
  for (auto& [number, s] : seasons) out.Seasons.push_back(s);
  return out;
}

std::pair<GroupResult, core::Status> Matcher::ApplyGroup(const core::Context& ctx,
                                                         const std::vector<db::MediaFile>& files, int64_t tmdb_id,
                                                         bool remember, const db::Library& library) {
  GroupResult out;
  auto fail = [&](core::Error e) { return std::pair<GroupResult, core::Status>{out, std::unexpected(std::move(e))}; };
  const auto [rs, lib] = rooted(ctx, files, library);
  // The override is saved only when every file shares one title folder.
  if (remember) {
    std::string folder = sharedFolder(rs, files, lib);
    if (!folder.empty()) {
      if (auto st = q_.UpsertMatchOverride(ctx, lib.ID, folder, tmdb_id); !st) return fail(st.error());
      out.Folder = std::move(folder);
    }
  }
  if (lib.Type == "movie") {
    auto movie = storeMovie(ctx, tmdb_id, lib);
    if (!movie) return fail(movie.error());
    for (const auto& file : files) {
      // The movie is stored once and each file is recorded against it; the first failure stops the
      // loop, leaving earlier files recorded.
      if (auto st = record(ctx, file.ID, "matched", *movie, std::nullopt, true, {}, {}); !st) return fail(st.error());
      ++out.Matched;
    }
    out.MovieID = *movie;
    linkTrailers(ctx, library);
    return {out, {}};
  }
  if (lib.Type == "tv") {
    for (const auto& file : files) {
      // Apply gets the caller's library rather than the rooted copy; the copy is used for the
      // override folder and lib.ID.
      auto st = Apply(ctx, tmdb_id, std::nullopt, {}, library, file);
      if (st) {
        ++out.Matched;
        continue;
      }
      // Only a no-match continues: the file gets any file-named rows and is recorded unmatched
      // with the message, counted in NeedEpisodes.
      if (!IsNoMatch(st.error())) return fail(st.error());
      db::Library at = lib;
      at.Path = library::RootOf(rs, file.Path);
      auto ids = fileNamed(ctx, tmdb_id, st.error(), at, file, guessOf(file));
      if (!ids) return fail(ids.error());
      if (auto rec = record(ctx, file.ID, "unmatched", std::nullopt, st.error().message(), false, *ids, {}); !rec)
        return fail(rec.error());
      ++out.NeedEpisodes;
    }
    // ShowID is set only when the show row can be read; a failed read is not reported.
    if (auto show = q_.GetShowByTMDB(ctx, lib.ID, tmdb_id)) out.ShowID = show->ID;
    return {out, {}};
  }
  return fail(unsupportedType(lib.Type));
}

}  // namespace pellucine::metadata
