/*
 * Serves a library's unmatched-files page and the admin actions that resolve those files.
 * buildUnmatchedGroups takes the rows that still need a match and puts each in a group keyed by
 * kind and by folder, or by parsed title. For TV folders it looks up the show the folder already
 * belongs to, once per folder. groupReason then writes a plain-language reason for each group, and
 * the groups are sorted by kind, then title. loadGroupFiles and ignoreIn check that every
 * requested file is in the library before the matcher or the ignore flag touches it. inChunks
 * keeps each id list within SQLite's parameter bound. A successful match or ignore calls
 * libraryChanged.
 */
#include "api/unmatched.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "api/access.h"
#include "api/api.h"
#include "api/libraries.h"
#include "api/problem.h"
#include "api/rematch.h"
#include "db/errors.h"
#include "library/library.h"
#include "library/paths.h"
#include "metadata/matcher.h"
#include "parser/guess.h"
#include "parser/parser.h"
#include "parser/unicode.h"

namespace pellucine::api {

// year and posterPath are left out of the JSON when refOf filled them with 0 or "" from empty
// columns.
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
  // The three statuses are the ones that buildUnmatchedGroups turns into kinds: unmatched becomes
  // show or episodes, and the others become lookup unless the file is ignored.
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

// The display order of groups; kindRank places any kind missing from this map after ignored.
const std::map<std::string, int, std::less<>> kUnmatchedKindOrder = {
    {"show", 0}, {"episodes", 1}, {"lookup", 2}, {"ignored", 3}};

int kindRank(const std::string& kind) {
  auto it = kUnmatchedKindOrder.find(kind);
  // For example, "lookup" ranks 2, and an unknown kind ranks 4, the size of the map.
  return it == kUnmatchedKindOrder.end() ? static_cast<int>(kUnmatchedKindOrder.size()) : it->second;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Replaces only the first "%s", and inserts the value literally, so a "%s" inside a title is not
// expanded again. A pattern without "%s" comes back unchanged.
std::string formatted(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

// Checks run in a fixed order, and the first one that applies gives the reason. Ignored comes
// first, then lookup, then episodes. Any other kind, that is a show group, goes through title,
// numbering, candidates, near-ties and finally the nearest candidate.
std::string groupReason(const std::string& library_type, const UnmatchedGroup& g) {
  const std::string noun = library_type == "movie" ? "movie" : "show";
  if (g.kind == "ignored") return "Ignored: left out of matching and of the unmatched count.";
  if (g.kind == "lookup") {
    // A failed file's error wins over a pending file's message, whatever their order in the group.
    for (const auto& f : g.files) {
      if (f.matchStatus == "failed") return "TMDB did not answer: " + f.matchError;
    }
    for (const auto& f : g.files) {
      if (f.matchStatus == "pending" && !f.matchError.empty()) return f.matchError;
    }
    return "Not looked up on TMDB yet.";
  }
  if (g.kind == "episodes") {
    // Without a show the sentence takes an empty title; buildUnmatchedGroups makes an episodes
    // group only when it has found a show.
    const std::string show = g.show ? g.show->title : "";
    bool dated = false;
    for (const auto& f : g.files) {
      // A file counts as numbered with a season and at least one episode, or as dated with an air
      // date; one file with neither decides the reason.
      if (f.airDate.empty() && !(f.season && !f.episodes.empty()))
        return "Some file names have no season and episode numbers.";
    }
    for (const auto& f : g.files) {
      // The first file whose error ends with "pick the right one" returns at once; otherwise dated
      // records whether any file is dated.
      if (endsWith(f.matchError, "pick the right one"))
        return "Some dates fit more than one episode, such as two that aired the same day. Pick the right one for "
               "each.";
      if (!f.airDate.empty()) dated = true;
    }
    if (!dated) return formatted("%s has no episodes with these numbers on TMDB.", show);
    // For example, with the show "Heat" this reads "TMDB lists no episode of Heat on some of these
    // air dates."
    return formatted("TMDB lists no episode of %s on some of these air dates. It may not have them yet.", show);
  }
  if (g.title.empty()) return formatted("Neither the folder nor the file names say which %s this is.", noun);
  bool dated = std::any_of(g.files.begin(), g.files.end(), [](const UnmatchedFile& f) { return !f.airDate.empty(); });
  // A TV group in which no file gave a season and none gave an air date.
  if (library_type == "tv" && g.seasons.empty() && !dated) return "The file names have no season and episode numbers.";
  if (g.candidates.empty()) return "TMDB has no results for \u201c" + g.title + "\u201d.";
  // Compares each pair of candidates once. Two with the same title, ignoring case, and scores less
  // than 0.05 apart count as a tie: 0.81 and 0.78 tie, 0.81 and 0.75 do not.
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
  // The first stored candidate is the one reported as the nearest.
  const auto& nearest = g.candidates.front();
  // A year of 0 leaves out the parenthesised year.
  if (nearest.Year == 0)
    return "No result was close enough to match on its own. The nearest was " + nearest.Title + ".";
  return "No result was close enough to match on its own. The nearest was " + nearest.Title + " (" +
         std::to_string(nearest.Year) + ").";
}

// Files keep their row order within a group, and each group takes its title, year, folder and show
// from the first row that created it.
core::Result<std::vector<UnmatchedGroup>> buildUnmatchedGroups(const core::Context& ctx, UnmatchedQueries q,
                                                               const std::vector<db::ListFilesNeedingMatchRow>& rows,
                                                               const std::vector<db::MatchOverride>& overrides,
                                                               const db::Library& lib) {
  auto roots = TRY(library::Roots(ctx, q, lib));
  // Folder to TMDB id, from the overrides saved with remember. emplace keeps the first entry if a
  // folder repeats.
  std::map<std::string, int64_t, std::less<>> override_of;
  for (const auto& o : overrides) override_of.emplace(o.Folder, o.TmdbID);
  // Caches the absent results as well, so a folder with no show is not queried again for each of
  // its files.
  std::map<std::string, std::optional<GroupShowRef>, std::less<>> show_of;  // a miss is kept too
  std::unordered_map<std::string, size_t> by_key;
  std::vector<UnmatchedGroup> groups;

  auto refOf = [](const db::Show& s) {
    return GroupShowRef{s.ID, s.TmdbID, s.Title, s.Year.value_or(0), s.PosterPath.value_or("")};
  };
  // The show the folder's files already belong to, asked once per folder.
  auto folderShow = [&](const std::string& folder) -> core::Result<std::optional<GroupShowRef>> {
    // Returns the cached answer for a folder that was already looked up, whether a show or none.
    if (auto it = show_of.find(folder); it != show_of.end()) return it->second;
    std::optional<GroupShowRef> found;
    // An override takes precedence over the folder search. If its TMDB id has no show row in this
    // library, the result is none, and any other database error fails the whole list.
    if (auto o = override_of.find(folder); o != override_of.end()) {
      auto s = q.GetShowByTMDB(ctx, lib.ID, o->second);
      if (s) found = refOf(*s);
      else if (!s.error().Is(db::kErrNoRows)) return core::Fail(s.error());
    } else {
      // Each root is tried in turn with the library's path set to that root, and the first show
      // found wins. A no-rows answer moves on to the next root, and any other error fails the
      // list.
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
    // A Parsed value that cannot be decoded gives an empty Guess, with no title, season or year.
    auto decoded = parser::Guess::FromJSON(row.Parsed);
    parser::Guess guess = decoded ? *decoded : parser::Guess{};
    // The path is made relative to the root that holds the file; MatchFolder then picks, by
    // library type, the folder that names the title.
    std::string rel = metadata::RelPath(library::RootOf(roots, row.Path), row.Path);
    std::string folder = parser::MatchFolder(lib.Type, rel);

    std::string kind;
    std::optional<GroupShowRef> show;
    // The ignore flag wins over any status. A row marked unmatched is a show question, and every
    // other status needing a match becomes lookup.
    if (row.MatchIgnored == 1) {
      kind = "ignored";
    } else if (row.MatchStatus == "unmatched") {
      kind = "show";
      // Only a TV library file inside a folder can join an existing show; when the folder has one,
      // the group becomes episodes.
      if (lib.Type == "tv" && !folder.empty()) {
        show = TRY(folderShow(folder));
        if (show) kind = "episodes";
      }
    } else {
      kind = "lookup";
    }
    if (kind != "episodes") show.reset();

    // The key is the folder, or else the lowercased title, with the year in movie libraries,
    // prefixed by the kind. A pending "Heat (1995).mkv" at the root of a movie library gives
    // "lookup:title:heat (1995)".
    std::string key = folder;
    if (key.empty()) {
      key = "title:" + parser::text::ToLower(guess.Title);
      if (lib.Type == "movie" && guess.Year) key += " (" + std::to_string(*guess.Year) + ")";
    }
    // Prefixing the kind splits one folder into separate groups when its files need different
    // decisions.
    key = kind + ":" + key;

    // by_key maps each key to an index in groups. A failed emplace means that the group already
    // exists and its index is reused.
    auto [it, fresh] = by_key.emplace(key, groups.size());
    if (fresh) {
      UnmatchedGroup g;
      g.key = key;
      g.kind = kind;
      g.folder = folder;
      g.title = guess.Title;
      g.year = guess.Year.value_or(0);
      g.show = show;
      // Clearing the title makes groupReason say that neither the folder nor the file names
      // identify the title.
      if (guess.Kind == parser::Kind::kUnknown && folder.empty()) g.title.clear();
      groups.push_back(std::move(g));
    }
    UnmatchedGroup& g = groups[it->second];
    // Candidates come from the first row in the group that has any stored; later rows do not
    // replace them.
    if (g.candidates.empty() && row.MatchCandidates) g.candidates = storedCandidates(*row.MatchCandidates);
    // Collects the distinct seasons, which are sorted once all rows are in.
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

  // Reasons are written only after all files are gathered, because groupReason reads every file of
  // a group.
  for (auto& g : groups) {
    std::sort(g.seasons.begin(), g.seasons.end());
    g.reason = groupReason(lib.Type, g);
  }
  // Titles compare with case folded; the keys are made once, not per comparison.
  std::vector<std::pair<std::string, size_t>> order(groups.size());
  // Sort keys are lowercased once per group, from title followed by folder, not on every
  // comparison.
  for (size_t i = 0; i < groups.size(); ++i) order[i] = {parser::text::ToLower(groups[i].title + groups[i].folder), i};
  // Groups are ordered by kind rank and then by key. The sort is stable, so equal keys keep their
  // first-appearance order.
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    int ra = kindRank(groups[a.second].kind), rb = kindRank(groups[b.second].kind);
    if (ra != rb) return ra < rb;
    return a.first < b.first;
  });
  std::vector<UnmatchedGroup> sorted;
  sorted.reserve(groups.size());
  // Groups are moved out in sorted order, leaving the groups vector empty of content.
  for (auto& [_, i] : order) sorted.push_back(std::move(groups[i]));
  return sorted;
}

}  // namespace pellucine::api

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<UnmatchedGroupList>& r) {
  r.Name("UnmatchedGroupList");
  r.Field("groups", &UnmatchedGroupList::groups);
}

void Describe(Record<metadata::LineUpSeason>& r) {
  using S = metadata::LineUpSeason;
  r.Name("LineUpSeason");
  // Encoding goes through metadata's own to_json; the Field calls name the members the record
  // documents.
  r.Encoder([](OJson& out, const S& v) { metadata::to_json(out, v); });
  r.Field("season", &S::Season);
  r.Field("files", &S::Files);
  r.Field("found", &S::Found);
  r.Field("onTmdb", &S::OnTMDB,
          {.doc = "Episodes TMDB lists for this season; 0 when the show has no such season."});
}

void Describe(Record<metadata::LineUp>& r) {
  using L = metadata::LineUp;
  r.Name("LineUp");
  r.Encoder([](OJson& out, const L& v) { metadata::to_json(out, v); });
  r.Field("total", &L::Total);
  r.Field("found", &L::Found, {.doc = "Files that would land on an episode (TV) or the movie."});
  r.Field("unnumbered", &L::Unnumbered, {.doc = "TV files whose names have no season and episode numbers."});
  r.Field("dated", &L::Dated, {.doc = "TV files named by air date, as daily shows are."});
  r.Field("datedFound", &L::DatedFound, {.doc = "Of those, files dated within the show's run on TMDB."});
  r.Field("seasons", &L::Seasons);
}

void Describe(Record<metadata::GroupResult>& r) {
  using G = metadata::GroupResult;
  r.Name("GroupResult");
  r.Encoder([](OJson& out, const G& v) { metadata::to_json(out, v); });
  r.Field("matched", &G::Matched);
  r.Field("needEpisodes", &G::NeedEpisodes,
          {.doc = "TV files whose episode is not on TMDB; they stay unmatched under the chosen show."});
  r.Field("folder", &G::Folder,
          {.doc = "The folder remembered for new files, when remember was set.", .omit_empty = true});
  r.Field("showId", &G::ShowID, {.omit_empty = true});
  r.Field("movieId", &G::MovieID, {.omit_empty = true});
}

// ---------------------------------------------------------------- shared

core::Status inChunks(const std::vector<int64_t>& ids,
                      const std::function<core::Status(const std::vector<int64_t>&)>& fn) {
  // SQLite's default bound on a statement's parameters is 999.
  constexpr size_t kChunk = 900;
  // Each call gets at most 900 ids: 2000 ids give 900, 900 and 200, and an empty list never calls
  // fn. The first failing chunk stops the loop, and later chunks do not run.
  for (size_t at = 0; at < ids.size(); at += kChunk) {
    const size_t end = std::min(ids.size(), at + kChunk);
    TRY(fn(std::vector<int64_t>(ids.begin() + static_cast<ptrdiff_t>(at), ids.begin() + static_cast<ptrdiff_t>(end))));
  }
  return {};
}

namespace {

// Keeps the first occurrence of each id in order: [5, 3, 5] gives [5, 3].
std::vector<int64_t> withoutRepeats(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// A missing file and a file from another library get the same 422 answer.
core::Error notInLibrary(int64_t id) { return NewError(422, fmt::format("file {} is not in this library", id)); }

}  // namespace

// Returns the library and its files in request order, without repeats. The whole request fails at
// the first id that is unknown, in another library, or a trailer.
core::Result<GroupFiles> loadGroupFiles(const core::Context& ctx, UnmatchedDeps& deps, int64_t library_id,
                                        const std::vector<int64_t>& ids) {
  GroupFiles out;
  out.lib = TRY(getLibrary(ctx, deps.Queries, library_id));
  // The matcher must exist and be ready before any file is read; callers then use deps.Matcher
  // without a further check.
  TRY(tmdbReady(deps.Matcher && deps.Matcher->Ready()));
  const std::vector<int64_t> wanted = withoutRepeats(ids);
  std::unordered_map<int64_t, db::MediaFile> rows;
  TRY(inChunks(wanted, [&](const std::vector<int64_t>& chunk) -> core::Status {
    for (auto& f : TRY(deps.Queries.ListMediaFilesByIDs(ctx, chunk))) rows.emplace(f.ID, std::move(f));
    return {};
  }));
  for (int64_t id : wanted) {
    auto it = rows.find(id);
    if (it == rows.end() || it->second.LibraryID != out.lib.ID) return core::Fail(notInLibrary(id));
    // A file with any non-empty ExtraKind is refused here, before the matcher sees it.
    if (it->second.ExtraKind && !it->second.ExtraKind->empty())
      return core::Fail(
          NewError(422, fmt::format("file {} is a trailer, which goes with its movie and isn't matched", id)));
    out.files.push_back(std::move(it->second));
  }
  return out;
}

core::Status setIgnored(const core::Context& ctx, db::DBTX& on, int64_t library_id, const std::vector<int64_t>& ids,
                        bool ignored) {
  // The checks and the updates of ignoreIn run in one transaction on the given connection.
  return db::Transaction(ctx, on,
                         [&](db::DBTX& tx) -> core::Status { return ignoreIn(ctx, tx, library_id, ids, ignored); });
}

// Every id is checked before any row changes, so one bad id leaves all files as they were. ids is
// expected without repeats, as registerIgnore passes it.
core::Status ignoreIn(const core::Context& ctx, db::DBTX& tx, int64_t library_id, const std::vector<int64_t>& ids,
                      bool ignored) {
  db::FileItemQueries q(tx);
  std::unordered_map<int64_t, db::ListFileMatchStatesRow> states;
  TRY(inChunks(ids, [&](const std::vector<int64_t>& chunk) -> core::Status {
    for (auto& s : TRY(q.ListFileMatchStates(ctx, chunk))) states.emplace(s.ID, std::move(s));
    return {};
  }));
  for (int64_t id : ids) {
    auto it = states.find(id);
    if (it == states.end() || it->second.LibraryID != library_id) return core::Fail(notInLibrary(id));
    // Only files that are not matched may be ignored or brought back; a single matched file
    // refuses the whole request.
    if (it->second.MatchStatus == "matched")
      return core::Fail(
          NewError(422, fmt::format("file {} is matched; only unmatched files can be ignored", id)));
  }
  return inChunks(ids, [&](const std::vector<int64_t>& chunk) -> core::Status {
    // The flag is written as 1 or 0, chunk by chunk, limited to this library's files.
    TRY(q.SetMediaFilesIgnored(ctx, ignored ? 1 : 0, library_id, chunk));
    return {};
  });
}

// ---------------------------------------------------------------- operations

namespace {

struct LibraryInput {
  int64_t id = 0;
};
void Describe(Record<LibraryInput>& r) { r.Path("id", &LibraryInput::id, {.doc = "Library ID."}); }

struct FileGroupBody {
  std::vector<int64_t> fileIds;
  int64_t tmdbId = 0;
};
void Describe(Record<FileGroupBody>& r) {
  r.Name("FileGroupBody");
  // Between 1 and 5000 file ids per request; the same bounds apply in the other two bodies.
  r.Field("fileIds", &FileGroupBody::fileIds, {.min_length = 1, .max_length = 5000});
  r.Field("tmdbId", &FileGroupBody::tmdbId,
          {.doc = "TMDB movie ID (movie libraries) or show ID (TV libraries).", .minimum = 1});
}

struct FileGroupInput {
  int64_t id = 0;
  FileGroupBody body;
};
void Describe(Record<FileGroupInput>& r) {
  r.Path("id", &FileGroupInput::id, {.doc = "Library ID."});
  r.Body(&FileGroupInput::body);
}

struct MatchFilesBody {
  std::vector<int64_t> fileIds;
  int64_t tmdbId = 0;
  bool remember = false;
};
void Describe(Record<MatchFilesBody>& r) {
  r.Name("MatchFilesBody");
  r.Field("fileIds", &MatchFilesBody::fileIds, {.min_length = 1, .max_length = 5000});
  r.Field("tmdbId", &MatchFilesBody::tmdbId,
          {.doc = "TMDB movie ID (movie libraries) or show ID (TV libraries).", .minimum = 1});
  r.Field("remember", &MatchFilesBody::remember,
          {.doc = "Use this show or movie for new files in the files' shared folder.", .omit_empty = true});
}

struct MatchFilesInput {
  int64_t id = 0;
  MatchFilesBody body;
};
void Describe(Record<MatchFilesInput>& r) {
  r.Path("id", &MatchFilesInput::id, {.doc = "Library ID."});
  r.Body(&MatchFilesInput::body);
}

struct IgnoreFilesBody {
  std::vector<int64_t> fileIds;
  bool ignored = false;
};
void Describe(Record<IgnoreFilesBody>& r) {
  r.Name("IgnoreFilesBody");
  r.Field("fileIds", &IgnoreFilesBody::fileIds, {.min_length = 1, .max_length = 5000});
  // required keeps a missing field from being read as false, which would bring the files back.
  r.Field("ignored", &IgnoreFilesBody::ignored,
          {.doc = "True to ignore the files, false to bring them back.", .required = true});
}

struct IgnoreFilesInput {
  int64_t id = 0;
  IgnoreFilesBody body;
};
void Describe(Record<IgnoreFilesInput>& r) {
  r.Path("id", &IgnoreFilesInput::id, {.doc = "Library ID."});
  r.Body(&IgnoreFilesInput::body);
}

struct GroupListOutput {
  UnmatchedGroupList body;
};
void Describe(Record<GroupListOutput>& r) { r.Body(&GroupListOutput::body); }

struct LineUpOutput {
  metadata::LineUp body;
};
void Describe(Record<LineUpOutput>& r) { r.Body(&LineUpOutput::body); }

struct GroupResultOutput {
  metadata::GroupResult body;
};
void Describe(Record<GroupResultOutput>& r) { r.Body(&GroupResultOutput::body); }

}  // namespace

// Matcher failures reach the client as 502, with the matcher's message.
core::Error matcherFailed(const core::Error& err) { return NewError(502, err.message()); }

void registerUnmatched(API& api, std::shared_ptr<UnmatchedDeps> deps) {
  // Each operation is registered with available false when deps is null, so handlers can
  // dereference deps.
  const bool available = deps != nullptr;

  Register<LibraryInput, GroupListOutput>(
      api,
      signedInArea({.method = "GET", .path = "/api/libraries/{id}/unmatched", .operation_id = "listUnmatchedGroups",
                    .summary = "List a library's unmatched files, grouped by the decision that fixes them",
                    .tags = {"files"}, .errors = {404}},
                   available),
      [deps](httpd::Request& r, LibraryInput& in) -> core::Result<GroupListOutput> {
        // The library is resolved first, so an unknown id fails before any file query.
        auto lib = TRY(getLibrary(r.ctx, deps->Queries, in.id));
        auto rows = TRY(deps->Queries.ListFilesNeedingMatch(r.ctx, lib.ID));
        auto overrides = TRY(deps->Queries.ListMatchOverrides(r.ctx, lib.ID));
        // The override list is passed so that folders saved with remember find their show by TMDB
        // id.
        return GroupListOutput{{TRY(buildUnmatchedGroups(r.ctx, deps->Queries, rows, overrides, lib))}};
      });

  Register<FileGroupInput, LineUpOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/libraries/{id}/lineup", .operation_id = "lineUpFiles",
                 .summary = "Preview how files would line up with a TMDB show or movie",
                 .description = "Saves nothing. For TV, counts per season how many files name an episode the show "
                                "has on TMDB.",
                 .tags = {"files"}, .errors = {404, 422, 502, 503}},
                available),
      [deps](httpd::Request& r, FileGroupInput& in) -> core::Result<LineUpOutput> {
        auto group = TRY(loadGroupFiles(r.ctx, *deps, in.id, in.body.fileIds));
        // Matcher is non-null here, since loadGroupFiles has already checked that it is ready.
        auto lined = deps->Matcher->LineUp(r.ctx, group.files, in.body.tmdbId, group.lib);
        if (!lined) return core::Fail(matcherFailed(lined.error()));
        return LineUpOutput{std::move(*lined)};
      });

  Register<MatchFilesInput, GroupResultOutput>(
      api,
      adminArea({.method = "POST", .path = "/api/libraries/{id}/match-files", .operation_id = "matchFiles",
                 .summary = "Match several files to a TMDB show or movie chosen by the user",
                 .description = "Each episode is linked by the season and episode in its own name, and locked. Files "
                                "whose episode is not on TMDB stay unmatched under the show. With remember, new files "
                                "in the files' shared folder use the same show or movie.",
                 .tags = {"files"}, .errors = {404, 422, 502, 503}},
                available),
      [deps](httpd::Request& r, MatchFilesInput& in) -> core::Result<GroupResultOutput> {
        auto group = TRY(loadGroupFiles(r.ctx, *deps, in.id, in.body.fileIds));
        // ApplyGroup returns a result and a status; the result is used only when the status
        // succeeded.
        auto [result, st] =
            deps->Matcher->ApplyGroup(r.ctx, group.files, in.body.tmdbId, in.body.remember, group.lib);
        if (!st) return core::Fail(matcherFailed(st.error()));
        // Listeners are told only after a successful match; a failure returns before this.
        libraryChanged(deps->Bus, group.lib.ID);
        return GroupResultOutput{result};
      });
}

void registerIgnore(API& api, std::shared_ptr<UnmatchedDeps> deps) {
  Register<IgnoreFilesInput, Empty>(
      api,
      adminArea({.method = "POST", .path = "/api/libraries/{id}/ignore-files", .operation_id = "ignoreFiles",
                 .summary = "Ignore files that are not library content, or bring them back",
                 .description = "Ignored files are skipped by matching and left out of the unmatched count. Matching "
                                "one by hand clears the flag.",
                 .tags = {"files"}, .default_status = 204, .errors = {404, 422}},
                deps != nullptr),
      [deps](httpd::Request& r, IgnoreFilesInput& in) -> core::Result<Empty> {
        auto lib = TRY(getLibrary(r.ctx, deps->Queries, in.id));
        // Repeats are removed before setIgnored, so each file is checked and updated once.
        TRY(setIgnored(r.ctx, deps->Queries.db(), lib.ID, withoutRepeats(in.body.fileIds), in.body.ignored));
        // Listeners are told after the transaction has returned successfully.
        libraryChanged(deps->Bus, lib.ID);
        return Empty{};
      });
}

}  // namespace pellucine::api
