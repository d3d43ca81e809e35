// Progress and marks made while a device had no connection, applied later
// with the time they were made: they win over local state older than them
// and over imports, and lose to anything at least as recent.
#include <chrono>

#include "db/stmt.h"
#include "watchstate/internal.h"
#include "watchstate/watchstate.h"

namespace pellucine::watchstate {

namespace {

// Checks existence only, unlike the identity check used for imports. A missing row gives false and
// any other error is passed up.
core::Result<bool> itemExists(const core::Context& ctx, Queries& q, std::string_view item_type, int64_t item_id) {
  core::Status found;
  if (item_type == "movie") {
    auto m = q.GetMovie(ctx, item_id);
    if (m) return true;
    found = std::unexpected(m.error());
  } else if (item_type == "episode") {
    auto e = q.GetEpisode(ctx, item_id);
    if (e) return true;
    found = std::unexpected(e.error());
  } else {
    // Types other than movie and episode are unavailable without any query.
    return false;
  }
  if (found.error().Is(db::kErrNoRows)) return false;
  return std::unexpected(found.error());
}

core::Result<Outcome> offlineOutcome(const core::Context& ctx, Queries& q, int64_t user_id,
                                     std::string_view item_type, int64_t item_id, core::TimePoint at) {
  if (!TRY(itemExists(ctx, q, item_type, item_id))) return kUnavailable;
  auto c = TRY(detail::current(ctx, q, user_id, item_type, item_id));
  // Only a local decision can beat an offline write. Import guards, or no rows at all, let it
  // apply.
  if (detail::local(c)) {
    // A guard's time takes precedence over the state's. A state alone is used only when there is
    // no guard.
    const std::string& decided = c.guard ? c.guard->UpdatedAt : c.state->UpdatedAt;
    // A stored time equal to or later than the offline time wins, so ties go to what is already
    // stored.
    if (db::ParseTime(decided) >= at) return kNewer;
  }
  return kApplied;
}

}  // namespace

core::Result<std::vector<Outcome>> Service::offline(const core::Context& ctx, int64_t user_id,
                                                    std::string_view item_type, const std::vector<int64_t>& ids,
                                                    core::TimePoint at, bool leave, const ItemWrite& write) {
  // Stored times hold whole milliseconds: compare and store at that grain.
  const auto cut = std::chrono::floor<std::chrono::milliseconds>(at);
  // The same millisecond text is used for the comparison, the state row and the guard row, so the
  // stored times all agree.
  const std::string text = db::FormatTime(cut);
  std::vector<Outcome> out;
  std::vector<int64_t> applied;
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    // Cleared at the start, so a repeated run of the body starts from empty lists.
    out.clear();
    applied.clear();
    for (int64_t id : ids) {
      auto o = TRY(offlineOutcome(ctx, q, user_id, item_type, id, cut));
      out.push_back(o);
      if (o != kApplied) continue;
      TRY(write(q, id, text));
      // The guard is claimed after the item's write, at the offline time and under this change's
      // revision, which turns the item into a local decision.
      TRY(q.ClaimWatchGuardAt(ctx, user_id, item_type, id, revision, text));
      applied.push_back(id);
    }
    return {};
  }));
  // Events and watchlist removal follow the commit and cover only applied items. Watchlists are
  // left only when leave is set.
  if (!applied.empty()) {
    publish(user_id, item_type, applied);
    if (leave) leaveWatchlists(ctx, user_id, item_type, applied);
  }
  return out;
}

core::Result<std::vector<Outcome>> Service::ReportAt(const core::Context& ctx, core::TimePoint at,
                                                     const ProgressReport& r) {
  // An empty item list is refused here. MarkAt has no such check, so an empty mark still runs an
  // empty change.
  if (r.ItemIDs.empty()) return core::Fail(kErrNoItem);
  // A completed report is what makes the items leave the person's watchlists.
  return offline(ctx, r.UserID, r.ItemType, r.ItemIDs, at, r.Completed,
                 [&](Queries& q, int64_t id, const std::string& text) {
                   return q.UpsertWatchStateAt(ctx, r.UserID, r.ItemType, id, r.MediaFileID, r.PositionMs,
                                               r.DurationMs, db::BoolInt(r.Completed), text);
                 });
}

core::Result<std::vector<Outcome>> Service::MarkAt(const core::Context& ctx, int64_t user_id,
                                                   std::string_view item_type, const std::vector<int64_t>& item_ids,
                                                   bool watched, core::TimePoint at) {
  return offline(ctx, user_id, item_type, item_ids, at, watched,
                 [&](Queries& q, int64_t id, const std::string& text) -> core::Status {
                   // Unwatching deletes the state, and only the guard records the decision.
                   // Watching writes a completed state with no media file and zero position and
                   // duration.
                   if (!watched) return q.DeleteWatchState(ctx, user_id, item_type, id);
                   return q.UpsertWatchStateAt(ctx, user_id, item_type, id, std::nullopt, 0, 0, 1, text);
                 });
}

}  // namespace pellucine::watchstate
