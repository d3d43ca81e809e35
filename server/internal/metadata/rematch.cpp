// Moving every file of a wrongly matched show or film to another TMDB title
// in one step, keeping what the household watched. The move is a series of
// separate writes (each file, the folder choice, the watch state, the old
// row), so a failure part-way leaves what was moved moved and the old title
// row in place.
#include <set>

#include <nlohmann/json.hpp>

#include "db/errors.h"
#include "watchstate/watchstate.h"

#include "metadata/matcher.h"

namespace pellucine::metadata {

namespace {

using Outcome = std::pair<RematchResult, core::Status>;

// Reports a title whose files are all gone as a no-match error, with the title quoted.
core::Error noFiles(std::string_view title) { return noMatch("{} has no files to move", core::Quote(title)); }

// What a group match and a move both end with: the folder remembered and the title.
void putTitle(nlohmann::ordered_json& j, const std::string& folder, std::optional<int64_t> show,
              std::optional<int64_t> movie) {
  // Each key is written only when it has a value.
  if (!folder.empty()) j["folder"] = folder;
  if (show) j["showId"] = *show;
  if (movie) j["movieId"] = *movie;
}

}  // namespace

// ordered_json keeps keys in the order they are set here.
void to_json(nlohmann::ordered_json& j, const RematchPlan& v) {
  j = nlohmann::ordered_json::object();
  j["files"] = v.Files;
  j["found"] = v.Found;
  j["watched"] = v.Watched;
  j["watchedKept"] = v.WatchedKept;
}

void to_json(nlohmann::ordered_json& j, const RematchResult& v) {
  j = nlohmann::ordered_json::object();
  j["moved"] = v.Moved;
  j["needEpisodes"] = v.NeedEpisodes;
  j["watchedKept"] = v.WatchedKept;
  j["watchedCleared"] = v.WatchedCleared;
  putTitle(j, v.Folder, v.ShowID, v.MovieID);
}

void to_json(nlohmann::ordered_json& j, const GroupResult& v) {
  j = nlohmann::ordered_json::object();
  j["matched"] = v.Matched;
  j["needEpisodes"] = v.NeedEpisodes;
  putTitle(j, v.Folder, v.ShowID, v.MovieID);
}

// Folds the show's file-episode rows into one entry per media file, with episode numbers grouped
// by season; it depends on the rows of each file being adjacent, because only the last entry is
// compared.
core::Result<std::vector<showFile>> Matcher::showFiles(const core::Context& ctx, int64_t show_id) {
  std::vector<showFile> out;
  for (const auto& row : TRY(q_.ListShowFileEpisodes(ctx, show_id))) {
    if (out.empty() || out.back().id != row.MediaFileID) out.push_back({row.MediaFileID, {}});
    out.back().episodes[row.SeasonNumber].push_back(row.EpisodeNumber);
  }
  return out;
}

// Any failed look-up, including a database error, reads as not found with id 0.
std::pair<int64_t, bool> Matcher::episodeByNumber(const core::Context& ctx, int64_t show_id, int64_t season,
                                                  int64_t number) {
  auto s = q_.GetSeasonByNumber(ctx, show_id, season);
  if (!s) return {0, false};
  auto e = q_.GetEpisodeByNumber(ctx, s->ID, number);
  if (!e) return {0, false};
  return {e->ID, true};
}

// Counts what moving the show's files to tmdb_id would keep, without writing anything. A file is
// found only if every episode it holds lies within 1..EpisodeCount of its season on the new title:
// a file with S01E05 is not found when season 1 has 4 episodes. A file with no episodes counts as
// found, and watched episodes are checked the same way.
std::pair<RematchPlan, core::Status> Matcher::PreviewShowRematch(const core::Context& ctx, int64_t tmdb_id,
                                                                 const db::Show& show) {
  RematchPlan plan;
  auto fail = [&](core::Error e) { return std::pair<RematchPlan, core::Status>{plan, std::unexpected(std::move(e))}; };
  auto files = showFiles(ctx, show.ID);
  if (!files) return fail(files.error());
  auto tv = getTV(ctx, tmdb_id);
  if (!tv) return fail(tv.error());
  std::map<int64_t, int64_t> counts;
  for (const auto& s : tv->Seasons) counts[s.SeasonNumber] = s.EpisodeCount;
  auto lands = [&](int64_t season, int64_t number) {
    auto c = counts.find(season);
    return number >= 1 && c != counts.end() && number <= c->second;
  };
  plan.Files = static_cast<int64_t>(files->size());
  for (const auto& f : *files) {
    bool all = true;
    for (const auto& [season, numbers] : f.episodes)
      for (int64_t n : numbers) all = all && lands(season, n);
    if (all) ++plan.Found;
  }
  auto watched = q_.ListShowWatchedEpisodes(ctx, show.ID);
  if (!watched) return fail(watched.error());
  plan.Watched = static_cast<int64_t>(watched->size());
  for (const auto& w : *watched) plan.WatchedKept += lands(w.SeasonNumber, w.EpisodeNumber) ? 1 : 0;
  return {plan, {}};
}

// Every check and read is done before the first write, so a missing watch service or an unreadable
// file changes nothing. After that come, in order: the folder override, each file's new episodes,
// the watch-state moves and, last, the removal of the old show.
std::pair<RematchResult, core::Status> Matcher::RematchShow(const core::Context& ctx, int64_t tmdb_id, bool remember,
                                                            const db::Library& lib, const db::Show& show) {
  RematchResult out;
  auto fail = [&](core::Error e) { return Outcome{out, std::unexpected(std::move(e))}; };
  auto files = showFiles(ctx, show.ID);
  if (!files) return fail(files.error());
  if (files->empty()) return fail(noFiles(show.Title));
  if (!opts_.Watch) return fail(core::Error("no watch-state service to carry watch state over"));
  auto watched = q_.ListShowWatchedEpisodes(ctx, show.ID);
  if (!watched) return fail(watched.error());
  auto guarded = q_.ListShowGuardedEpisodes(ctx, show.ID);
  if (!guarded) return fail(guarded.error());
  std::vector<db::MediaFile> records;
  for (const auto& f : *files) {
    auto got = q_.GetMediaFile(ctx, f.id);
    if (!got) return fail(got.error());
    records.push_back(std::move(*got));
  }
  if (remember) {
    std::string folder = sharedFolder(roots(ctx, lib), records, lib);
    if (!folder.empty()) {
      if (auto st = q_.UpsertMatchOverride(ctx, lib.ID, folder, tmdb_id); !st) return fail(st.error());
      out.Folder = std::move(folder);
    }
  }
  for (const auto& f : *files) {
    std::vector<int64_t> found;
    std::optional<core::Error> refused;
    // An IsNoMatch error from one season is kept as the reason, while any other error ends the
    // move; a file with episodes found in some seasons is matched with just those.
    for (const auto& [season, numbers] : f.episodes) {
      auto ids = linkEpisodes(ctx, tmdb_id, season, numbers, lib);
      if (ids) {
        found.insert(found.end(), ids->begin(), ids->end());
      } else if (IsNoMatch(ids.error())) {
        refused = ids.error();
      } else {
        return fail(ids.error());
      }
    }
    core::Status st;
    if (!found.empty()) {
      st = record(ctx, f.id, "matched", std::nullopt, std::nullopt, true, std::move(found), {});
      if (st) ++out.Moved;
    } else {
      st = record(ctx, f.id, "unmatched", std::nullopt, refused ? std::optional(refused->message()) : std::nullopt,
                  false, {}, {});
      if (st) ++out.NeedEpisodes;
    }
    if (!st) return fail(st.error());
  }
  // The target show's row is read only after the files were linked to it.
  auto now = q_.GetShowByTMDB(ctx, lib.ID, tmdb_id);
  if (!now) return fail(now.error());
  out.ShowID = now->ID;
  std::vector<watchstate::Move> moves;
  std::set<int64_t> seen;
  // Watched episodes move to the same season and number on the new show; a missing target passes
  // 0, and those episodes count as cleared.
  for (const auto& w : *watched) {
    auto [to, ok] = episodeByNumber(ctx, now->ID, w.SeasonNumber, w.EpisodeNumber);
    (ok ? out.WatchedKept : out.WatchedCleared) += 1;
    moves.push_back({w.ID, ok ? to : 0});
    seen.insert(w.ID);
  }
  // Guarded episodes already moved as watched are skipped; the rest are moved too but not counted
  // in WatchedKept or WatchedCleared.
  for (const auto& g : *guarded) {
    if (!seen.insert(g.ID).second) continue;
    auto [to, ok] = episodeByNumber(ctx, now->ID, g.SeasonNumber, g.EpisodeNumber);
    moves.push_back({g.ID, ok ? to : 0});
  }
  if (auto st = opts_.Watch->Move(ctx, "episode", moves); !st) return fail(st.error());
  // The old row stays when the new TMDB id resolved to the same show.
  if (now->ID != show.ID) {
    if (auto st = q_.DeleteShow(ctx, show.ID); !st) return fail(st.error());
  }
  return {out, {}};
}

// A film has no episodes, so every file and every watch state counts as found and kept.
core::Result<RematchPlan> Matcher::PreviewMovieRematch(const core::Context& ctx, const db::Movie& movie) {
  RematchPlan plan;
  plan.Files = plan.Found = static_cast<int64_t>(TRY(q_.ListMovieFiles(ctx, movie.ID)).size());
  plan.Watched = plan.WatchedKept = TRY(q_.CountMovieWatchStates(ctx, movie.ID));
  return plan;
}

std::pair<RematchResult, core::Status> Matcher::RematchMovie(const core::Context& ctx, int64_t tmdb_id, bool remember,
                                                             const db::Library& lib, const db::Movie& movie) {
  RematchResult out;
  auto fail = [&](core::Error e) { return Outcome{out, std::unexpected(std::move(e))}; };
  auto files = q_.ListMovieFiles(ctx, movie.ID);
  if (!files) return fail(files.error());
  if (files->empty()) return fail(noFiles(movie.Title));
  if (!opts_.Watch) return fail(core::Error("no watch-state service to carry watch state over"));
  // The target film row is stored before any file is moved, and its id becomes the result's
  // MovieID.
  auto stored = storeMovie(ctx, tmdb_id, lib);
  if (!stored) return fail(stored.error());
  out.MovieID = *stored;
  if (remember) {
    std::string folder = sharedFolder(roots(ctx, lib), *files, lib);
    if (!folder.empty()) {
      if (auto st = q_.UpsertMatchOverride(ctx, lib.ID, folder, tmdb_id); !st) return fail(st.error());
      out.Folder = std::move(folder);
    }
  }
  for (const auto& f : *files) {
    if (auto st = record(ctx, f.ID, "matched", *stored, std::nullopt, true, {}, {}); !st) return fail(st.error());
    ++out.Moved;
  }
  // When the target is the same row, nothing needs moving or deleting.
  if (*stored != movie.ID) {
    auto count = q_.CountMovieWatchStates(ctx, movie.ID);
    if (!count) return fail(count.error());
    if (auto st = opts_.Watch->Move(ctx, "movie", {{movie.ID, *stored}}); !st) return fail(st.error());
    // Set only after the move succeeded.
    out.WatchedKept = *count;
    if (auto st = q_.DeleteMovie(ctx, movie.ID); !st) return fail(st.error());
    linkTrailers(ctx, lib);
  }
  return {out, {}};
}

}  // namespace pellucine::metadata
