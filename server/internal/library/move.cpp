/*
 * Moves folders between libraries and takes a folder out of its library, each inside one database
 * transaction. RunMove drives a Mover: Gather checks every named folder and groups them by source
 * library before any write; a source of the target's type is then merged whole, folding twin
 * movies, shows, seasons and episodes along with their history and watch state, while a source of
 * another type hands its folders' files over to be read again and loses titles left without files.
 * RunRemove deletes the folder's files and orphaned titles. A preview runs the same steps, then
 * fails with kErrPreview so the transaction rolls back while the filled plan is still returned.
 */
#include "library/move.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <span>

#include "library/paths.h"
#include "watchstate/watchstate.h"

namespace pellucine::library {

namespace {

// Travels from a plan's transaction body back to the plan, so that the
// transaction rolls back.
inline constexpr core::Code kErrPreview{"preview"};

// File ids go to the database in groups of this many.
constexpr size_t kChunk = 500;

using Pairs = std::vector<std::pair<int64_t, int64_t>>;

// A missing row read by id is the caller's "not found".
core::Error NotFound(core::Error e) {
  // Any other error passes through unchanged; a missing library row becomes kErrFolderNotFound
  // just like a missing folder.
  if (e.Is(db::kErrNoRows)) return core::Error(kErrFolderNotFound);
  return e;
}

// Titles and watch state dropped along with files.
struct Tally {
  int64_t titles = 0;
  // marks counts each watcher once per title, so one person on two dropped titles adds 2 here but
  // one entry to users.
  int64_t marks = 0;
  std::set<int64_t> users;
};

// Only titles of the library's own type are checked: shows for "tv", movies otherwise. Watchers
// are read before each delete, because the lookup is by the title's id.
core::Status DropTitlesWithoutFiles(const core::Context& ctx, MoveQueries& q, const db::Library& lib, Tally& t) {
  bool tv = lib.Type == "tv";
  auto ids = TRY(tv ? q.ListShowsWithoutFiles(ctx, lib.ID) : q.ListMoviesWithoutFiles(ctx, lib.ID));
  for (int64_t id : ids) {
    auto users = TRY(tv ? q.ListShowWatchUsers(ctx, id) : q.ListMovieWatchUsers(ctx, id));
    t.marks += static_cast<int64_t>(users.size());
    t.users.insert(users.begin(), users.end());
    TRY(tv ? q.DeleteShow(ctx, id) : q.DeleteMovie(ctx, id));
  }
  t.titles += static_cast<int64_t>(ids.size());
  return {};
}

// libraries.path follows the library's first remaining folder.
core::Status NameFirstFolder(const core::Context& ctx, MoveQueries& q, int64_t library_id) {
  auto folders = TRY(q.ListLibraryFolders(ctx, library_id));
  // With no folder rows left, Path keeps its current value.
  if (folders.empty()) return {};
  return q.SetLibraryPath(ctx, folders.front().Path, library_id);
}

template <class Fn>
core::Status InChunks(const std::vector<int64_t>& ids, Fn fn) {
  for (size_t at = 0; at < ids.size(); at += kChunk) {
    auto end = std::min(ids.size(), at + kChunk);
    TRY(fn(std::vector<int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                ids.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  return {};
}

// Carries out one move inside the caller's transaction, writing results straight into the caller's
// plan. sources_ and tally_ accumulate during Run, so each Mover serves a single Run.
class Mover {
 public:
  Mover(const core::Context& ctx, MoveQueries& q, MovePlan& plan) : ctx_(ctx), q_(q), plan_(plan) {}

  core::Status Run(int64_t target, const std::vector<int64_t>& folder_ids) {
    // Resetting first means the plan holds only this run's results.
    plan_ = MovePlan{};
    auto to = q_.GetLibrary(ctx_, target);
    if (!to) return std::unexpected(NotFound(to.error()));
    plan_.To = *to;
    // Gather refuses before any write, so a refused move leaves the database as it was.
    TRY(Gather(folder_ids));
    for (auto& s : sources_) {
      plan_.Folders.insert(plan_.Folders.end(), s.folders.begin(), s.folders.end());
      // Merging is chosen only for a same-type source, which Gather has already ensured is moving
      // all of its folders.
      if (s.lib.Type == plan_.To.Type) {
        TRY(Merge(s));
      } else {
        TRY(Reread(s));
      }
    }
    plan_.TitlesGone = tally_.titles;
    plan_.MarksGone = tally_.marks;
    // Distinct users are counted across all re-read sources together, not summed per source.
    plan_.PeopleLosingMarks = static_cast<int64_t>(tally_.users.size());
    return {};
  }

 private:
  // One library losing folders: the folders named from it, and stays, which starts at its folder
  // count and drops by one per named folder.
  struct Source {
    db::Library lib;
    std::vector<db::LibraryFolder> folders;
    int64_t stays = 0;
  };

  core::Status Gather(const std::vector<int64_t>& folder_ids) {
    std::set<int64_t> seen;
    for (int64_t id : folder_ids) {
      // A repeated id is skipped, so naming a folder twice lowers stays only once.
      if (!seen.insert(id).second) continue;
      auto folder = q_.GetLibraryFolder(ctx_, id);
      if (!folder) return std::unexpected(NotFound(folder.error()));
      // One folder already in the target fails the whole move, even if the rest are valid.
      if (folder->LibraryID == plan_.To.ID) return core::Fail(kErrAlreadyInLibrary);
      auto it = std::find_if(sources_.begin(), sources_.end(),
                             [&](const Source& s) { return s.lib.ID == folder->LibraryID; });
      if (it == sources_.end()) {
        auto lib = q_.GetLibrary(ctx_, folder->LibraryID);
        if (!lib) return std::unexpected(NotFound(lib.error()));
        auto folders = TRY(q_.ListLibraryFolders(ctx_, lib->ID));
        sources_.push_back(Source{*lib, {}, static_cast<int64_t>(folders.size())});
        it = std::prev(sources_.end());
      }
      it->folders.push_back(*folder);
      --it->stays;
    }
    // Reached with no sources only when the id list is empty.
    if (sources_.empty()) return core::Fail(kErrFolderNotFound);
    for (const auto& s : sources_) {
      // A same-type library must move entirely, e.g. one with folders k1 and k2 asked to move only
      // k1 keeps stays 1 and fails with SplitError naming k1.
      if (s.lib.Type == plan_.To.Type && s.stays > 0) {
        SplitError e{s.folders.front().Path, s.lib.Name};
        auto msg = e.Message();
        return core::Fail(core::Error::Typed(std::move(e), std::move(msg)));
      }
    }
    return {};
  }

  core::Status Merge(const Source& s) {
    const int64_t t = plan_.To.ID, m = s.lib.ID;
    // Counts are taken before folding, so Arrive is the source's titles minus those folded into
    // twins: two source movies with one twin give 1.
    auto counts = TRY(q_.CountLibraryRemoval(ctx_, m));
    plan_.Files += TRY(q_.CountLibraryFiles(ctx_, m));
    int64_t folded = 0;
    if (s.lib.Type == "tv") {
      plan_.PeopleWithBoth += TRY(q_.CountPeopleWithBothEpisodeMarks(ctx_, t, m));
      folded = TRY(FoldShows(t, m));
      plan_.Arrive += counts.Shows - folded;
    } else {
      plan_.PeopleWithBoth += TRY(q_.CountPeopleWithBothMovieMarks(ctx_, t, m));
      folded = TRY(FoldMovies(t, m));
      plan_.Arrive += counts.Movies - folded;
    }
    plan_.InBoth += folded;

    // These run after the folds have deleted the source twins, so only titles without a twin are
    // left to move.
    TRY(q_.MoveLibraryMovies(ctx_, t, m));
    TRY(q_.MoveLibraryShows(ctx_, t, m));
    TRY(q_.SyncLibraryPlayShows(ctx_, m));
    TRY(q_.MoveLibraryFiles(ctx_, t, m));
    TRY(q_.MoveLibraryHistory(ctx_, t, m));
    TRY(q_.MoveLibraryPlays(ctx_, t, m));
    TRY(q_.MoveLibraryPlexScope(ctx_, t, m));
    TRY(q_.StaleLibraryPlexPreviews(ctx_, m));
    TRY(q_.MoveLibraryPlexLinks(ctx_, t, m));
    TRY(q_.CopyMatchOverrides(ctx_, t, m));
    TRY(q_.CopySeasonMaps(ctx_, t, m));
    TRY(q_.MoveLibraryRecordings(ctx_, t, m));
    TRY(q_.MoveLibraryLists(ctx_, t, m));

    for (const auto& f : s.folders) TRY(q_.MoveLibraryFolder(ctx_, t, f.ID));
    plan_.Removed.push_back(s.lib);
    // The source library is deleted last, after all its rows and folders point at the target.
    return q_.DeleteLibrary(ctx_, m);
  }

  // Each twin pair gets its files and history repointed, then the recorded folds are applied to
  // other tables, then watch state folds, and only then are the source movies deleted.
  core::Result<int64_t> FoldMovies(int64_t t, int64_t m) {
    auto rows = TRY(q_.ListMoviePairs(ctx_, t, m));
    Pairs pairs;
    for (const auto& p : rows) {
      TRY(q_.FoldMovieFiles(ctx_, p.FromID, p.ToID));
      TRY(FoldItem("movie", p.FromID, p.ToID));
      pairs.emplace_back(p.FromID, p.ToID);
    }
    // Applies the folds recorded by FoldItem to the remaining tables and clears the records, so it
    // must follow every FoldItem call.
    TRY(FollowFolds());
    TRY(Fold("movie", pairs));
    for (const auto& p : rows) TRY(q_.DeleteMovie(ctx_, p.FromID));
    return static_cast<int64_t>(rows.size());
  }

  // Twin shows are matched season by season on season number: a season the target lacks moves over
  // with its episodes, a shared one folds episode by episode. Only episode pairs reach the watch
  // state fold, and the source shows are deleted after it.
  core::Result<int64_t> FoldShows(int64_t t, int64_t m) {
    auto rows = TRY(q_.ListShowPairs(ctx_, t, m));
    Pairs episodes;
    for (const auto& p : rows) {
      auto from = TRY(q_.ListSeasonNumbers(ctx_, p.FromID));
      auto to = TRY(q_.ListSeasonNumbers(ctx_, p.ToID));
      std::map<int64_t, int64_t> twin;
      // Maps each season number of the surviving show to that season's id.
      for (const auto& s : to) twin[s.Number] = s.ID;
      for (const auto& s : from) {
        if (auto it = twin.find(s.Number); it != twin.end()) {
          TRY(FoldSeason(s.ID, it->second, p.ToID, episodes));
        } else {
          TRY(q_.MoveSeasonToShow(ctx_, p.ToID, s.ID));
          TRY(q_.MoveSeasonEpisodesToShow(ctx_, p.ToID, s.ID));
        }
      }
      TRY(q_.FoldShowHistory(ctx_, p.ToID, p.FromID));
    }
    TRY(FollowFolds());
    TRY(Fold("episode", episodes));
    for (const auto& p : rows) TRY(q_.DeleteShow(ctx_, p.FromID));
    return static_cast<int64_t>(rows.size());
  }

  // Episodes match on episode number; an unmatched source episode moves into the twin season under
  // the surviving show, while a matched one has files and arrivals folded and is recorded as a
  // pair, source first.
  core::Status FoldSeason(int64_t season, int64_t twin_season, int64_t show, Pairs& pairs) {
    auto from = TRY(q_.ListEpisodeNumbers(ctx_, season));
    auto to = TRY(q_.ListEpisodeNumbers(ctx_, twin_season));
    std::map<int64_t, int64_t> twin;
    for (const auto& e : to) twin[e.Number] = e.ID;
    for (const auto& e : from) {
      auto it = twin.find(e.Number);
      if (it == twin.end()) {
        TRY(q_.MoveEpisodeToSeason(ctx_, twin_season, show, e.ID));
        continue;
      }
      // These queries take the surviving episode first, whereas FoldItem and the pair take the
      // source first.
      TRY(q_.FoldEpisodeFiles(ctx_, it->second, e.ID));
      TRY(q_.FoldEpisodeArrivals(ctx_, it->second, e.ID));
      TRY(FoldItem("episode", e.ID, it->second));
      pairs.emplace_back(e.ID, it->second);
    }
    return {};
  }

  // One title's history entry follows it; plays go first, since an entry
  // with plays can't be deleted.
  core::Status FoldItem(std::string_view type, int64_t from, int64_t to) {
    // A missing history entry is not an error: with none on the source nothing moves, and with
    // none on the target the source entry is moved over.
    auto src = q_.GetHistoryItemID(ctx_, type, from);
    if (src) {
      auto dst = q_.GetHistoryItemID(ctx_, type, to);
      if (dst) {
        TRY(q_.FoldHistoryPlays(ctx_, *dst, *src));
        TRY(q_.DeleteHistoryItem(ctx_, *src));
      } else if (dst.error().Is(db::kErrNoRows)) {
        TRY(q_.MoveHistoryItem(ctx_, to, *src));
      } else {
        return std::unexpected(dst.error());
      }
    } else if (!src.error().Is(db::kErrNoRows)) {
      return std::unexpected(src.error());
    }
    // The fold is recorded whenever no error occurred, even when neither title had a history
    // entry.
    return q_.AddMoveFold(ctx_, type, from, to);
  }

  core::Status FollowFolds() {
    TRY(q_.FoldProblems(ctx_));
    TRY(q_.FoldOfflineDownloads(ctx_));
    TRY(q_.FoldPlexHistory(ctx_));
    TRY(q_.FoldPlexRunScope(ctx_));
    return q_.ClearMoveFolds(ctx_);
  }

  // Everyone's watch state goes to the surviving titles, in this transaction.
  core::Status Fold(std::string_view type, const Pairs& pairs) {
    std::vector<watchstate::Move> moves;
    moves.reserve(pairs.size());
    for (const auto& [from, to] : pairs) moves.push_back({from, to});
    // The watch state queries are built on the transaction's database handle, so their writes roll
    // back with the rest.
    watchstate::Queries wq(q_.db());
    return watchstate::Fold(ctx_, wq, type, moves);
  }

  // Handles a source of another type folder by folder: each folder's files lose their episode
  // links and titles, the folder moves to the target and is marked unscanned so it is read again.
  core::Status Reread(const Source& s) {
    plan_.Reread = true;
    for (const auto& f : s.folders) {
      // The bounds select the files stored below this folder within the source library.
      auto [lower, upper] = Range(f.Path);
      auto ids = TRY(q_.ListFolderFileIDs(ctx_, s.lib.ID, lower, upper));
      plan_.Files += static_cast<int64_t>(ids.size());
      TRY(InChunks(ids, [&](const std::vector<int64_t>& chunk) -> core::Status {
        plan_.EpisodesGone += TRY(q_.DeleteEpisodeFilesForFiles(ctx_, chunk));
        TRY(q_.UnlinkFilesForOtherType(ctx_, plan_.To.ID, chunk));
        return {};
      }));
      TRY(q_.MoveLibraryFolder(ctx_, plan_.To.ID, f.ID));
      TRY(q_.SetLibraryFolderUnscanned(ctx_, f.ID));
    }
    TRY(DropTitlesWithoutFiles(ctx_, q_, s.lib, tally_));
    // A source that keeps folders survives with its Path set to its first remaining folder; one
    // left with none is deleted and listed in Removed.
    if (s.stays > 0) return NameFirstFolder(ctx_, q_, s.lib.ID);
    plan_.Removed.push_back(s.lib);
    return q_.DeleteLibrary(ctx_, s.lib.ID);
  }

  const core::Context& ctx_;
  MoveQueries& q_;
  MovePlan& plan_;
  std::vector<Source> sources_;
  Tally tally_;
};

core::Result<MovePlan> RunMove(const core::Context& ctx, MoveQueries q, int64_t target,
                               const std::vector<int64_t>& folder_ids, bool preview) {
  MovePlan plan;
  auto st = db::Transaction(ctx, q.db(), [&](MoveQueries& tx) -> core::Status {
    Mover m(ctx, tx, plan);
    TRY(m.Run(target, folder_ids));
    if (preview) return core::Fail(kErrPreview);
    return {};
  });
  // A preview always ends in kErrPreview; only that error, and only for a preview, is turned back
  // into success so the rolled-back plan is returned.
  if (!st && !(preview && st.error().Is(kErrPreview))) return std::unexpected(st.error());
  return plan;
}

core::Result<Removal> RunRemove(const core::Context& ctx, MoveQueries q, int64_t folder_id, bool preview) {
  Removal r;
  auto st = db::Transaction(ctx, q.db(), [&](MoveQueries& tx) -> core::Status {
    // r lives outside the transaction body, so it is cleared at the start of each run of that
    // body.
    r = Removal{};
    auto folder = tx.GetLibraryFolder(ctx, folder_id);
    if (!folder) return std::unexpected(NotFound(folder.error()));
    auto lib = tx.GetLibrary(ctx, folder->LibraryID);
    if (!lib) return std::unexpected(NotFound(lib.error()));
    r.Library = *lib;
    r.Folder = *folder;
    auto folders = TRY(tx.ListLibraryFolders(ctx, lib->ID));
    // The lookups come first, so an unknown id reports kErrFolderNotFound rather than
    // kErrLastFolder.
    if (folders.size() < 2) return core::Fail(kErrLastFolder);
    auto [lower, upper] = Range(folder->Path);
    auto ids = TRY(tx.ListFolderFileIDs(ctx, lib->ID, lower, upper));
    TRY(InChunks(ids, [&](const std::vector<int64_t>& chunk) -> core::Status {
      r.Episodes += TRY(tx.DeleteEpisodeFilesForFiles(ctx, chunk));
      // Episode links are deleted before the files they point at.
      r.Files += TRY(tx.DeleteFilesByID(ctx, chunk));
      return {};
    }));
    Tally t;
    // Orphans are sought only after the files are gone, so titles that still have files in other
    // folders survive.
    TRY(DropTitlesWithoutFiles(ctx, tx, *lib, t));
    r.Titles = t.titles;
    r.Marks = t.marks;
    r.People = static_cast<int64_t>(t.users.size());
    TRY(tx.DeleteLibraryFolder(ctx, folder->ID));
    // The folder row is deleted first, so Path moves to a folder that remains.
    TRY(NameFirstFolder(ctx, tx, lib->ID));
    if (preview) return core::Fail(kErrPreview);
    return {};
  });
  if (!st && !(preview && st.error().Is(kErrPreview))) return std::unexpected(st.error());
  return r;
}

}  // namespace

std::string SplitError::Message() const {
  return fmt::format(
      "{} can't be moved on its own: {} has other folders, and a title with files in both would have to be split. "
      "Move all of its folders together.",
      Folder, Library);
}

core::Result<MovePlan> Move(const core::Context& ctx, MoveQueries q, int64_t target,
                            const std::vector<int64_t>& folder_ids) {
  return RunMove(ctx, q, target, folder_ids, false);
}

// Runs the whole move and rolls it back, returning the counts the real move would report.
core::Result<MovePlan> PlanMove(const core::Context& ctx, MoveQueries q, int64_t target,
                                const std::vector<int64_t>& folder_ids) {
  return RunMove(ctx, q, target, folder_ids, true);
}

core::Result<Removal> RemoveFolder(const core::Context& ctx, MoveQueries q, int64_t folder_id) {
  return RunRemove(ctx, q, folder_id, false);
}

// Same as RemoveFolder, but rolled back, returning the counts a real removal would report.
core::Result<Removal> PlanRemoveFolder(const core::Context& ctx, MoveQueries q, int64_t folder_id) {
  return RunRemove(ctx, q, folder_id, true);
}

}  // namespace pellucine::library
