// Watch history imported from another server: it only fills items nobody has
// decided yet, under an "import" guard naming its run, so the run can be
// undone item by item while nothing local has touched the item since.
#include <map>
#include <utility>

#include "db/stmt.h"
#include "watchstate/internal.h"
#include "watchstate/watchstate.h"

namespace pellucine::watchstate {

namespace {

using detail::claim;
using detail::current;

// The item is still what the import saw.
core::Result<bool> identityHolds(const core::Context& ctx, Queries& q, std::string_view item_type, int64_t item_id,
                                 const Identity& id) {
  // A movie's identity holds only if its library and TMDB id match and the saved identity carries
  // no season or episode.
  if (item_type == "movie") {
    auto movie = q.GetMovie(ctx, item_id);
    if (!movie) {
      // A missing row means the item is gone, which is an answer (false) and not an error. Any
      // other query error is passed up.
      if (movie.error().Is(db::kErrNoRows)) return false;
      return std::unexpected(movie.error());
    }
    return movie->LibraryID == id.LibraryID && movie->TmdbID == id.TMDBID && id.Season == 0 && id.Episode == 0;
  }
  if (item_type == "episode") {
    auto ep = q.GetEpisodeIdentity(ctx, item_id);
    if (!ep) {
      if (ep.error().Is(db::kErrNoRows)) return false;
      return std::unexpected(ep.error());
    }
    // An episode must still match on library, show TMDB id, season number and episode number.
    return ep->LibraryID == id.LibraryID && ep->TmdbID == id.TMDBID && ep->SeasonNumber == id.Season &&
           ep->EpisodeNumber == id.Episode;
  }
  // Item types other than movie and episode can never be imported.
  return false;
}

// The checks run in order: a changed identity gives kUnavailable, a completed state gives
// kAlreadyWatched, and any other guard or state gives kLocalKept. For example, a MarkUnwatched
// leaves a guard with no state, so it is kept. Only an item with neither row is kApplied.
core::Result<Outcome> evaluate(const core::Context& ctx, Queries& q, int64_t user_id, const Target& t) {
  if (!TRY(identityHolds(ctx, q, t.ItemType, t.ItemID, t.Identity))) return kUnavailable;
  auto c = TRY(current(ctx, q, user_id, t.ItemType, t.ItemID));
  if (c.state && c.state->Completed == 1) return kAlreadyWatched;
  if (c.guard || c.state) return kLocalKept;
  return kApplied;
}

core::Status userExists(const core::Context& ctx, Queries& q, int64_t user_id) {
  auto user = q.GetUser(ctx, user_id);
  if (user) return {};
  if (user.error().Is(db::kErrNoRows)) return core::Fail(kErrNoUser);
  return std::unexpected(user.error());
}

}  // namespace

// Uses q_ outside any change and writes nothing. Duplicate targets therefore get the same outcome,
// and the first failing target aborts the whole preview.
core::Result<std::vector<Outcome>> Service::Evaluate(const core::Context& ctx, int64_t user_id,
                                                     const std::vector<Target>& targets) {
  TRY(userExists(ctx, q_, user_id));
  std::vector<Outcome> out;
  out.reserve(targets.size());
  for (const auto& t : targets) out.push_back(TRY(evaluate(ctx, q_, user_id, t)));
  return out;
}

core::Result<std::vector<Outcome>> Service::ImportChecked(const core::Context& ctx, int64_t user_id, int64_t run,
                                                          const std::vector<Target>& targets,
                                                          const BeforeHook& before, const AfterHook& after) {
  // A run below 1 is refused before any change starts.
  if (run < 1) return core::Fail(kErrNoRun);
  std::vector<Outcome> out;
  std::vector<int64_t> movies, episodes;
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    // The collected lists are cleared at the start of the body, so nothing from an earlier run of
    // this body stays behind if change runs it again.
    out.clear();
    movies.clear();
    episodes.clear();
    // The before hook runs ahead of the user check. An error from either hook aborts the change
    // and rolls it back.
    if (before) TRY(before(q));
    TRY(userExists(ctx, q, user_id));
    for (const auto& t : targets) {
      // Targets are evaluated inside the transaction, so a later duplicate of an applied target
      // already sees the completed state and comes out kAlreadyWatched.
      auto o = TRY(evaluate(ctx, q, user_id, t));
      out.push_back(o);
      if (o != kApplied) continue;
      TRY(q.InsertImportedWatch(ctx, user_id, t.ItemType, t.ItemID));
      // The guard records this change's revision and the run. UndoImports later demands that both
      // still match.
      TRY(q.InsertImportWatchGuard(ctx, user_id, t.ItemType, t.ItemID, revision, run));
      (t.ItemType == "movie" ? movies : episodes).push_back(t.ItemID);
    }
    if (after) TRY(after(q, out));
    return {};
  }));
  // Events and watchlist removal happen only after the change commits, and only for item types
  // that had applied items.
  for (auto& [type, ids] : {std::pair<std::string_view, std::vector<int64_t>&>{"movie", movies},
                            std::pair<std::string_view, std::vector<int64_t>&>{"episode", episodes}}) {
    if (ids.empty()) continue;
    publish(user_id, type, ids);
    leaveWatchlists(ctx, user_id, type, ids);
  }
  return out;
}

core::Result<Service::UndoCounts> Service::UndoImports(const core::Context& ctx, int64_t run,
                                                       const std::vector<UndoRequest>& requests,
                                                       const BeforeHook& before) {
  UndoCounts counts;
  // Undone ids are grouped by person and item type, so each group gets one event.
  std::map<std::pair<int64_t, std::string>, std::vector<int64_t>> undone;
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    counts = {};
    undone.clear();
    if (before) TRY(before(q));
    for (const auto& req : requests) {
      for (const auto& ut : req.Targets) {
        const auto& t = ut.Target;
        bool holds = TRY(identityHolds(ctx, q, t.ItemType, t.ItemID, t.Identity));
        auto c = TRY(current(ctx, q, req.UserID, t.ItemType, t.ItemID));
        // The undo applies only if the identity still holds, the guard is still this run's import
        // guard at the revision the caller saw, and the state is still completed. Otherwise the
        // item counts as kept.
        bool still_the_runs = holds && c.guard && c.state && c.guard->Owner == "import" &&
                              c.guard->ImportRun == run && c.guard->Revision == ut.Revision &&
                              c.state->Completed == 1;
        if (!still_the_runs) {
          ++counts.Kept;
          continue;
        }
        TRY(q.DeleteWatchState(ctx, req.UserID, t.ItemType, t.ItemID));
        // Claiming the item turns it into a local decision, so a later import of the same run
        // comes out kLocalKept.
        TRY(claim(ctx, q, revision, req.UserID, t.ItemType, {t.ItemID}));
        undone[{req.UserID, t.ItemType}].push_back(t.ItemID);
        ++counts.Undone;
      }
    }
    return {};
  }));
  // Publishing waits until the change has committed.
  for (const auto& [key, ids] : undone) publish(key.first, key.second, ids);
  return counts;
}

}  // namespace pellucine::watchstate
