#include "api/unmatched.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "db/errors.h"
#include "library/library.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "parser/guess.h"
#include "parser/parser.h"
#include "parser/unicode.h"

namespace pellucine::api {

void Describe(Record<GroupShowRef>& r) {
  r.Name("GroupShowRef");
  r.Field("id", &GroupShowRef::id);
  r.Field("tmdbId", &GroupShowRef::tmdbId);
  r.Field("title", &GroupShowRef::title);
  r.Field("year", &GroupShowRef::year, {.omit_empty = true});
  r.Field("posterPath", &GroupShowRef::posterPath, {.omit_empty = true});
}

void Describe(Record<UnmatchedFile>& r) {
  r.Name("UnmatchedFile");
  r.Field("id", &UnmatchedFile::id, {.doc = "Media file ID."});
  r.Field("relativePath", &UnmatchedFile::relativePath,
          {.doc = "The file's path relative to the library folder that holds it."});
  r.Field("season", &UnmatchedFile::season, {.doc = "Season number read from the name.", .omit_empty = true});
  r.Field("episodes", &UnmatchedFile::episodes, {.doc = "Episode numbers read from the name.", .omit_empty = true});
  r.Field("airDate", &UnmatchedFile::airDate,
          {.doc = "For files named by air date (daily shows), YYYY-MM-DD.", .omit_empty = true});
  r.Field("airDateAlt", &UnmatchedFile::airDateAlt,
          {.doc = "The other reading of a date whose day and month could be either way round.", .omit_empty = true});
  r.Field("matchStatus", &UnmatchedFile::matchStatus, {.enum_values = {"pending", "unmatched", "failed"}});
  r.Field("matchError", &UnmatchedFile::matchError, {.omit_empty = true});
  r.Field("size", &UnmatchedFile::size);
  r.Field("durationMs", &UnmatchedFile::durationMs, {.omit_empty = true});
}

void Describe(Record<UnmatchedGroup>& r) {
  r.Name("UnmatchedGroup");
  r.Field("key", &UnmatchedGroup::key);
  r.Field("kind", &UnmatchedGroup::kind, {.enum_values = {"show", "episodes", "lookup", "ignored"}});
  r.Field("folder", &UnmatchedGroup::folder,
          {.doc = "Folder relative to the library root that names the show or movie; empty when the file names "
                  "alone do.",
           .omit_empty = true});
  r.Field("title", &UnmatchedGroup::title, {.doc = "Title read from the folder or file names."});
  r.Field("year", &UnmatchedGroup::year, {.omit_empty = true});
  r.Field("reason", &UnmatchedGroup::reason, {.doc = "Why these files need a person, in plain words."});
  r.Field("seasons", &UnmatchedGroup::seasons);
  r.Field("candidates", &UnmatchedGroup::candidates);
  r.Field("show", &UnmatchedGroup::show, {.omit_empty = true});
  r.Field("files", &UnmatchedGroup::files);
}

namespace {

const std::map<std::string, int, std::less<>> kUnmatchedKindOrder = {
    {"show", 0}, {"episodes", 1}, {"lookup", 2}, {"ignored", 3}};

int kindRank(const std::string& kind) {
  auto it = kUnmatchedKindOrder.find(kind);
  return it == kUnmatchedKindOrder.end() ? static_cast<int>(kUnmatchedKindOrder.size()) : it->second;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string formatted(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

std::string groupReason(const std::string& library_type, const UnmatchedGroup& g) {
  const std::string noun = library_type == "movie" ? "movie" : "show";
  if (g.kind == "ignored") return "Ignored: left out of matching and of the unmatched count.";
  if (g.kind == "lookup") {
    for (const auto& f : g.files) {
      if (f.matchStatus == "failed") return "TMDB did not answer: " + f.matchError;
    }
    for (const auto& f : g.files) {
      if (f.matchStatus == "pending" && !f.matchError.empty()) return f.matchError;
    }
    return "Not looked up on TMDB yet.";
  }
  if (g.kind == "episodes") {
    const std::string show = g.show ? g.show->title : "";
    bool dated = false;
    for (const auto& f : g.files) {
      if (f.airDate.empty() && !(f.season && !f.episodes.empty()))
        return "Some file names have no season and episode numbers.";
    }
    for (const auto& f : g.files) {
      if (endsWith(f.matchError, "pick the right one"))
        return "Some dates fit more than one episode, such as two that aired the same day. Pick the right one for "
               "each.";
      if (!f.airDate.empty()) dated = true;
    }
    if (!dated) return formatted("%s has no episodes with these numbers on TMDB.", show);
    return formatted("TMDB lists no episode of %s on some of these air dates. It may not have them yet.", show);
  }
  if (g.title.empty()) return formatted("Neither the folder nor the file names say which %s this is.", noun);
  bool dated = std::any_of(g.files.begin(), g.files.end(), [](const UnmatchedFile& f) { return !f.airDate.empty(); });
  if (library_type == "tv" && g.seasons.empty() && !dated) return "The file names have no season and episode numbers.";
  if (g.candidates.empty()) return "TMDB has no results for \u201c" + g.title + "\u201d.";
  for (size_t i = 0; i < g.candidates.size(); ++i) {
    for (size_t j = i + 1; j < g.candidates.size(); ++j) {
      const auto& a = g.candidates[i];
      const auto& b = g.candidates[j];
      if (parser::text::EqualFold(a.Title, b.Title) && std::fabs(a.Score - b.Score) < 0.05) {
        if (g.year != 0) return formatted("More than one %s has this name.", noun);
        return formatted(
            "More than one %s has this name and the folder has no year. Pick one, or add the year to the folder "
            "name.",
            noun);
      }
    }
  }
  const auto& nearest = g.candidates.front();
  if (nearest.Year == 0)
    return "No result was close enough to match on its own. The nearest was " + nearest.Title + ".";
  return "No result was close enough to match on its own. The nearest was " + nearest.Title + " (" +
         std::to_string(nearest.Year) + ").";
}

core::Result<std::vector<UnmatchedGroup>> buildUnmatchedGroups(const core::Context& ctx, UnmatchedQueries q,
                                                               const std::vector<db::ListFilesNeedingMatchRow>& rows,
                                                               const std::vector<db::MatchOverride>& overrides,
                                                               const db::Library& lib) {
  auto roots = TRY(library::Roots(ctx, q, lib));
  std::map<std::string, int64_t, std::less<>> override_of;
  for (const auto& o : overrides) override_of.emplace(o.Folder, o.TmdbID);
  std::map<std::string, std::optional<GroupShowRef>, std::less<>> show_of;  // a miss is kept too
  std::unordered_map<std::string, size_t> by_key;
  std::vector<UnmatchedGroup> groups;

  auto refOf = [](const db::Show& s) {
    return GroupShowRef{s.ID, s.TmdbID, s.Title, s.Year.value_or(0), s.PosterPath.value_or("")};
  };
  // The show the folder's files already belong to, asked once per folder.
  auto folderShow = [&](const std::string& folder) -> core::Result<std::optional<GroupShowRef>> {
    if (auto it = show_of.find(folder); it != show_of.end()) return it->second;
    std::optional<GroupShowRef> found;
    if (auto o = override_of.find(folder); o != override_of.end()) {
      auto s = q.GetShowByTMDB(ctx, lib.ID, o->second);
      if (s) found = refOf(*s);
      else if (!s.error().Is(db::kErrNoRows)) return core::Fail(s.error());
    } else {
      for (const auto& root : roots) {
        db::Library at = lib;
        at.Path = root;
        auto [from, to] = metadata::FolderRange(folder, at);
        auto s = q.GetShowForFolder(ctx, from, to, lib.ID);
        if (s) {
          found = refOf(*s);
          break;
        }
        if (!s.error().Is(db::kErrNoRows)) return core::Fail(s.error());
      }
    }
    show_of.emplace(folder, found);
    return found;
  };

  for (const auto& row : rows) {
    auto decoded = parser::Guess::FromJSON(row.Parsed);
    parser::Guess guess = decoded ? *decoded : parser::Guess{};
    std::string rel = metadata::RelPath(library::RootOf(roots, row.Path), row.Path);
    std::string folder = parser::MatchFolder(lib.Type, rel);

    std::string kind;
    std::optional<GroupShowRef> show;
    if (row.MatchIgnored == 1) {
      kind = "ignored";
    } else if (row.MatchStatus == "unmatched") {
      kind = "show";
      if (lib.Type == "tv" && !folder.empty()) {
        show = TRY(folderShow(folder));
        if (show) kind = "episodes";
      }
    } else {
      kind = "lookup";
    }
    if (kind != "episodes") show.reset();

    std::string key = folder;
    if (key.empty()) {
      key = "title:" + parser::text::ToLower(guess.Title);
      if (lib.Type == "movie" && guess.Year) key += " (" + std::to_string(*guess.Year) + ")";
    }
    key = kind + ":" + key;

    auto [it, fresh] = by_key.emplace(key, groups.size());
    if (fresh) {
      UnmatchedGroup g;
      g.key = key;
      g.kind = kind;
      g.folder = folder;
      g.title = guess.Title;
      g.year = guess.Year.value_or(0);
      g.show = show;
      if (guess.Kind == parser::Kind::kUnknown && folder.empty()) g.title.clear();
      groups.push_back(std::move(g));
    }
    UnmatchedGroup& g = groups[it->second];
    if (g.candidates.empty() && row.MatchCandidates) g.candidates = storedCandidates(*row.MatchCandidates);
    if (guess.Season && std::find(g.seasons.begin(), g.seasons.end(), *guess.Season) == g.seasons.end())
      g.seasons.push_back(*guess.Season);

    UnmatchedFile f;
    f.id = row.ID;
    f.relativePath = rel;
    if (guess.Season) f.season = *guess.Season;
    f.episodes.assign(guess.Episodes.begin(), guess.Episodes.end());
    f.airDate = guess.AirDate;
    f.airDateAlt = guess.AirDateAlt;
    f.matchStatus = row.MatchStatus;
    f.matchError = row.MatchError.value_or("");
    f.size = row.Size;
    f.durationMs = row.DurationMs.value_or(0);
    g.files.push_back(std::move(f));
  }

  for (auto& g : groups) {
    std::sort(g.seasons.begin(), g.seasons.end());
    g.reason = groupReason(lib.Type, g);
  }
  // Titles compare with case folded; the keys are made once, not per comparison.
  std::vector<std::pair<std::string, size_t>> order(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) order[i] = {parser::text::ToLower(groups[i].title + groups[i].folder), i};
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    int ra = kindRank(groups[a.second].kind), rb = kindRank(groups[b.second].kind);
    if (ra != rb) return ra < rb;
    return a.first < b.first;
  });
  std::vector<UnmatchedGroup> sorted;
  sorted.reserve(groups.size());
  for (auto& [_, i] : order) sorted.push_back(std::move(groups[i]));
  return sorted;
}

}  // namespace pellucine::api
