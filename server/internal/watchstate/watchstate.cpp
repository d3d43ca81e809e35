/*
 * Keeps each person's watch state. Every person-facing write goes through change(), which takes
 * the next watch revision in the same transaction as the write, and the write then claims a local
 * guard on each item it decided. After the commit, publish announces "watch.changed" to that
 * person alone. Finishing writes also call leaveWatchlists, whose failures are only logged. move
 * and moveAll carry states from one item to another: Move runs them in their own transaction and
 * always keeps a local target, while Fold runs them in the caller's transaction and lets the
 * further state win.
 */
#include "watchstate/watchstate.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "db/stmt.h"
#include "db/stored_time.h"
#include "events/bus.h"
#include "lists/service.h"
#include "lists/watchlist.h"
#include "watchstate/internal.h"

namespace pellucine::watchstate {

void to_json(nlohmann::json& j, const WatchChanged& w) {
  // The JSON keys are itemType and itemIds.
  j = nlohmann::json{{"itemType", w.itemType}, {"itemIds", w.itemIds}};  // an empty list stays []
}

namespace detail {

// Reads the item's guard and its state. A no-rows error leaves that optional empty, while any
// other error aborts the read, so an empty Current means neither row exists.
core::Result<Current> current(const core::Context& ctx, Queries& q, int64_t user_id, std::string_view item_type,
                              int64_t item_id) {
  Current c;
  auto guard = q.GetWatchGuard(ctx, user_id, item_type, item_id);
  if (guard) {
    c.guard = std::move(*guard);
  } else if (!guard.error().Is(db::kErrNoRows)) {
    return std::unexpected(guard.error());
  }
  auto state = q.GetWatchState(ctx, user_id, item_type, item_id);
  if (state) {
    c.state = std::move(*state);
  } else if (!state.error().Is(db::kErrNoRows)) {
    return std::unexpected(state.error());
  }
  return c;
}

// A guard decides when there is one, and only the owner "local" counts. Without a guard, an
// existing state counts as local. Example: a state with an "import" guard gives false, while a
// state with no guard gives true.
bool local(const Current& c) {
  if (c.guard) return c.guard->Owner == "local";
  return c.state.has_value();
}

core::Status claim(const core::Context& ctx, Queries& q, int64_t revision, int64_t user_id,
                   std::string_view item_type, const std::vector<int64_t>& ids) {
  // Stops at the first failing claim and returns its error, which the surrounding transaction
  // callback passes on.
  for (int64_t id : ids) TRY(q.ClaimWatchGuard(ctx, user_id, item_type, id, revision));
  return {};
}

}  // namespace detail

namespace {

using detail::claim;
using detail::current;
using detail::local;

using Preference = bool (*)(const db::WatchState& a, const db::WatchState& b);

// a is further along than b: finished over unfinished, else the later update.
bool further(const db::WatchState& a, const db::WatchState& b) {
  // A finished state beats an unfinished one whatever their times. Only when both are finished or
  // both are unfinished does the later UpdatedAt win.
  if ((a.Completed != 0) != (b.Completed != 0)) return a.Completed != 0;
  return a.UpdatedAt > b.UpdatedAt;
}

// Moves one person's state for one move. A local target is kept unless prefer says the source is
// further. Otherwise the target takes the source's state, or is unwatched if the source was
// unwatched locally, and is then claimed.
core::Status move(const core::Context& ctx, Queries& q, int64_t revision, int64_t user_id,
                  std::string_view item_type, const watchstate::Move& m, Preference prefer) {
  auto src = TRY(current(ctx, q, user_id, item_type, m.From));
  auto dst = TRY(current(ctx, q, user_id, item_type, m.To));
  if (local(dst)) {
    // The person's own decision on the target stays, unless in a merge the
    // source is further along.
    if (!(prefer && src.state && dst.state && prefer(*src.state, *dst.state))) return {};
  }
  if (src.state) {
    const auto& s = *src.state;
    // The copy keeps the source's UpdatedAt and HiddenAt, so the moved row keeps its original time
    // and hidden mark.
    TRY(q.ReplaceWatchState(ctx, user_id, item_type, m.To, s.MediaFileID, s.PositionMs, s.DurationMs, s.Completed,
                            s.UpdatedAt, s.HiddenAt));
  } else if (src.guard && src.guard->Owner == "local") {
    // The person unwatched the source: the target ends unwatched too.
    TRY(q.DeleteWatchState(ctx, user_id, item_type, m.To));
  } else {
    // The source has no state and no local guard, for example only an import guard: the target is
    // left as it is and is not claimed.
    return {};
  }
  // Claiming under the move's revision makes the moved state a local decision.
  return claim(ctx, q, revision, user_id, item_type, {m.To});
}

core::Status moveAll(const core::Context& ctx, Queries& q, int64_t revision, std::string_view item_type,
                     const std::vector<watchstate::Move>& moves, Preference prefer) {
  for (const auto& m : moves) {
    // Skipping a self-move matters: otherwise the deletes below would wipe the item's own rows.
    if (m.From == m.To) continue;
    // A To of 0 only clears the source, with no successor.
    if (m.To != 0) {
      // Plex exclusions move for every user, not only those with watch rows.
      TRY(q.MovePlexExclusions(ctx, m.To, item_type, m.From));
      auto users = TRY(q.ListItemWatchUsers(ctx, item_type, m.From));
      for (int64_t user : users) TRY(move(ctx, q, revision, user, item_type, m, prefer));
    }
    // The source's rows go for everyone after the moves, including people whose target kept its
    // own state.
    TRY(q.DeleteWatchStatesForItem(ctx, item_type, m.From));
    TRY(q.DeleteWatchGuardsForItem(ctx, item_type, m.From));
  }
  return {};
}

}  // namespace

Service::Service(Queries q, std::shared_ptr<events::Bus> bus, const core::Clock* clock, core::Logger log)
    : q_(q), bus_(std::move(bus)), clock_(clock ? clock : &core::SystemClock::Instance()), log_(std::move(log)) {}

core::Status Service::change(const core::Context& ctx, const ChangeFn& fn) {
  // The revision is taken inside the write's transaction, so a failed write also gives up its
  // revision and the counter does not advance.
  return db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    int64_t revision = TRY(tx.NextWatchRevision(ctx));
    return fn(tx, revision);
  });
}

void Service::publish(int64_t user_id, std::string_view item_type, const std::vector<int64_t>& ids) {
  // Without a bus, nothing is announced, but the writes still happen.
  if (!bus_) return;
  bus_->Publish("watch.changed", nlohmann::json(WatchChanged{std::string(item_type), ids}),
                events::Audience{user_id, true, false});
}

namespace {

// The latest finish time of each TMDB id: a title held in two libraries may
// be finished in both.
template <class Row, class Time>
lists::FinishedTimes latest(const std::vector<Row>& rows, Time Row::*at) {
  // Example: TMDB 550 finished at 10:00 in one library and 12:00 in another keeps 12:00. The times
  // are compared after ParseTime, not as strings.
  lists::FinishedTimes out;
  for (const auto& r : rows) {
    auto [it, added] = out.emplace(r.TmdbID, r.*at);
    if (!added && db::ParseTime(it->second) < db::ParseTime(r.*at)) it->second = r.*at;
  }
  return out;
}

}  // namespace

core::Result<std::vector<db::MediaList>> Service::finish(const core::Context& ctx, int64_t user_id,
                                                         std::string_view item_type, const std::vector<int64_t>& ids) {
  // Movies map to their own TMDB ids and leave "movie" entries. Episodes map to their shows' TMDB
  // ids and leave "tv" entries. The callback gives the latest finish time per TMDB id for
  // lists::Leave to compare against save times.
  lists::Queries q(q_.db());
  if (item_type == "movie") {
    auto tmdb_ids = TRY(q.ListMovieTMDBIDs(ctx, ids));
    return lists::Leave(ctx, q, user_id, "movie", tmdb_ids, clock_->Now(),
                        [&](const std::vector<int64_t>&) -> core::Result<lists::FinishedTimes> {
                          return latest(TRY(q.ListFinishedMovies(ctx, user_id, ids)),
                                        &db::ListFinishedMoviesRow::UpdatedAt);
                        });
  }
  if (item_type == "episode") {
    auto tmdb_ids = TRY(q.ListEpisodeShowTMDBIDs(ctx, ids));
    return lists::Leave(ctx, q, user_id, "tv", tmdb_ids, clock_->Now(),
                        [&](const std::vector<int64_t>& shows) -> core::Result<lists::FinishedTimes> {
                          return latest(TRY(q.ListFinishedShows(ctx, user_id, shows)),
                                        &db::ListFinishedShowsRow::FinishedAt);
                        });
  }
  // Any other item type changes no list.
  return std::vector<db::MediaList>{};
}

void Service::leaveWatchlists(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                              const std::vector<int64_t>& ids) {
  // Nothing finished means no query and no event.
  if (ids.empty()) return;
  // The change is committed: whatever happens here never fails it.
  core::Result<std::vector<db::MediaList>> changed = std::vector<db::MediaList>{};
  // Exceptions as well as failed results become a failure here, so the already-committed change
  // still returns success.
  try {
    changed = finish(ctx, user_id, item_type, ids);
  } catch (const std::exception& e) {
    changed = core::Fail(e.what());
  }
  if (!changed) {
    // A cancelled or expired context ends quietly, without a warning.
    if (ctx.Done()) return;
    log_.Warn("could not take finished titles off watchlists",
              {{"user_id", user_id}, {"item_type", std::string(item_type)}, {"err", changed.error()}});
    return;
  }
  if (!bus_) return;
  // One lists-changed event per changed list, sent only to that person.
  for (const auto& list : *changed) {
    bus_->Publish(std::string(lists::kListsChangedEvent), nlohmann::json(lists::ListsChanged{list.ID}),
                  events::Audience{.UserID = user_id, .Private = true});
  }
}

std::string Service::today() const {
  // The UTC date of the clock's now, zero-padded. For example, 2026-06-01T12:00Z gives
  // "2026-06-01".
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(clock_->Now())};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

core::Result<WatchState> Service::Report(const core::Context& ctx, const ProgressReport& r) {
  // Fails before any transaction, so an empty report takes no revision.
  if (r.ItemIDs.empty()) return core::Fail(kErrNoItem);
  // Quiet reports are announced only when the first item has no row yet or its completion flips.
  // Only the first item is checked, since every item of one report gets the same values.
  bool announce = !r.Quiet;
  WatchState last;
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    auto first = q.GetWatchState(ctx, r.UserID, r.ItemType, r.ItemIDs.front());
    if (!first) {
      if (!first.error().Is(db::kErrNoRows)) return std::unexpected(first.error());
      announce = true;
    } else if ((first->Completed != 0) != r.Completed) {
      announce = true;
    }
    for (int64_t id : r.ItemIDs) {
      // last ends as the final item's row, which is the one returned.
      last = TRY(q.UpsertWatchState(ctx, r.UserID, r.ItemType, id, r.MediaFileID, r.PositionMs, r.DurationMs,
                                    db::BoolInt(r.Completed)));
    }
    return claim(ctx, q, revision, r.UserID, r.ItemType, r.ItemIDs);
  }));
  // Announcing and leaving watchlists run only after the commit. Watchlists are touched only for a
  // completed report.
  if (announce) publish(r.UserID, r.ItemType, r.ItemIDs);
  if (r.Completed) leaveWatchlists(ctx, r.UserID, r.ItemType, r.ItemIDs);
  return last;
}

core::Status Service::Claim(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                            const std::vector<int64_t>& item_ids) {
  // No items means no transaction and no revision.
  if (item_ids.empty()) return {};
  return change(ctx, [&](Queries& q, int64_t revision) { return claim(ctx, q, revision, user_id, item_type, item_ids); });
}

core::Status Service::MarkWatched(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                  int64_t item_id) {
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    // No file, position 0 and duration 0, marked completed.
    TRY(q.UpsertWatchState(ctx, user_id, item_type, item_id, std::nullopt, 0, 0, 1));
    return claim(ctx, q, revision, user_id, item_type, {item_id});
  }));
  // Announced even when the item was already watched.
  publish(user_id, item_type, {item_id});
  leaveWatchlists(ctx, user_id, item_type, {item_id});
  return {};
}

core::Status Service::MarkUnwatched(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                    int64_t item_id) {
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    // The row goes but the guard is claimed, so the unwatch itself is a local decision. move reads
    // a local guard with no state as "unwatched".
    TRY(q.DeleteWatchState(ctx, user_id, item_type, item_id));
    return claim(ctx, q, revision, user_id, item_type, {item_id});
  }));
  publish(user_id, item_type, {item_id});
  return {};
}

core::Status Service::Hide(const core::Context& ctx, int64_t user_id, std::string_view item_type, int64_t item_id) {
  // No change() call here, so hiding takes no revision and claims no guard. An announcement
  // follows only when a row actually changed.
  auto changed = TRY(q_.HideFromContinueWatching(ctx, db::FormatTime(clock_->Now()), user_id, item_type, item_id));
  if (changed > 0) publish(user_id, item_type, {item_id});
  return {};
}

core::Status Service::Unhide(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                             int64_t item_id) {
  auto changed = TRY(q_.UnhideFromContinueWatching(ctx, user_id, item_type, item_id));
  if (changed > 0) publish(user_id, item_type, {item_id});
  return {};
}

// The statements of a season or a show mark; the two differ only in which
// episodes they select.
struct Service::EpisodeMark {
  // Member pointers into WatchQueries, called on the transaction's Queries.
  core::Status (db::WatchQueries::*mark)(const core::Context&, int64_t, int64_t, const std::optional<std::string>&);
  core::Status (db::WatchQueries::*claim_marked)(const core::Context&, int64_t, int64_t, int64_t,
                                                 const std::optional<std::string>&);
  core::Status (db::WatchQueries::*unmark)(const core::Context&, int64_t, int64_t);
  core::Status (db::WatchQueries::*claim_all)(const core::Context&, int64_t, int64_t, int64_t);
  // Lists the episodes to announce and to hand to leaveWatchlists.
  std::function<core::Result<std::vector<int64_t>>(Queries&)> ids;
};

core::Status Service::markEpisodes(const core::Context& ctx, int64_t user_id, int64_t id, bool watched,
                                   const EpisodeMark& m) {
  std::vector<int64_t> ids;
  // The date is computed once, before the transaction, so marking and claiming use the same day.
  const std::optional<std::string> day = today();
  TRY(change(ctx, [&](Queries& q, int64_t revision) -> core::Status {
    db::WatchQueries& w = q;
    if (watched) {
      TRY((w.*m.mark)(ctx, user_id, id, day));
      // Only the episodes the mark selected are claimed, while unmarking claims every episode of
      // the season or show.
      TRY((w.*m.claim_marked)(ctx, user_id, revision, id, day));
    } else {
      TRY((w.*m.unmark)(ctx, user_id, id));
      TRY((w.*m.claim_all)(ctx, user_id, revision, id));
    }
    // Read inside the transaction, after the write.
    ids = TRY(m.ids(q));
    return {};
  }));
  // Announces every listed episode, including those the mark left untouched.
  publish(user_id, "episode", ids);
  if (watched) leaveWatchlists(ctx, user_id, "episode", ids);
  return {};
}

core::Status Service::MarkSeason(const core::Context& ctx, int64_t user_id, int64_t season_id, bool watched) {
  return markEpisodes(ctx, user_id, season_id, watched,
                      {&db::WatchQueries::MarkSeasonWatched, &db::WatchQueries::ClaimMarkedSeasonWatchGuards,
                       &db::WatchQueries::UnmarkSeasonWatched, &db::WatchQueries::ClaimSeasonWatchGuards,
                       [&](Queries& q) -> core::Result<std::vector<int64_t>> {
                         auto episodes = TRY(q.ListSeasonEpisodes(ctx, season_id));
                         std::vector<int64_t> ids;
                         for (const auto& e : episodes) ids.push_back(e.ID);
                         return ids;
                       }});
}

core::Status Service::MarkShow(const core::Context& ctx, int64_t user_id, int64_t show_id, bool watched) {
  return markEpisodes(ctx, user_id, show_id, watched,
                      {&db::WatchQueries::MarkShowWatched, &db::WatchQueries::ClaimMarkedShowWatchGuards,
                       &db::WatchQueries::UnmarkShowWatched, &db::WatchQueries::ClaimShowWatchGuards,
                       [&](Queries& q) { return q.ListShowEpisodeIDs(ctx, show_id); }});
}

core::Status Service::Move(const core::Context& ctx, std::string_view item_type,
                           const std::vector<watchstate::Move>& moves) {
  if (moves.empty()) return {};
  return change(ctx, [&](Queries& q, int64_t revision) {
    // No preference: a locally decided target is always kept.
    return moveAll(ctx, q, revision, item_type, moves, nullptr);
  });
}

core::Status Fold(const core::Context& ctx, Queries& q, std::string_view item_type,
                  const std::vector<watchstate::Move>& moves) {
  if (moves.empty()) return {};
  // Takes its revision on the caller's transaction even if every move turns out to be a self-move.
  int64_t revision = TRY(q.NextWatchRevision(ctx));
  return moveAll(ctx, q, revision, item_type, moves, further);
}

}  // namespace pellucine::watchstate
