// What each person has watched: resume points, watched marks and titles
// taken off Continue watching. Every change a person makes is one write
// transaction that takes a new watch revision and leaves a "local" guard on
// each item it decided, so the person's own decisions win over watch history
// imported from another server and over offline reports older than them.
// The database is the only state; the service is safe for concurrent use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/queries_plex.h"
#include "db/queries_title.h"
#include "db/queries_users.h"
#include "db/queries_watch.h"
#include "db/records_media_lists.h"

namespace pellucine::events {
class Bus;
}

namespace pellucine::watchstate {

// What the watch state reads and writes.
using Queries = db::Domains<db::WatchQueries, db::TitleQueries, db::UserQueries, db::PlexQueries>;

using WatchState = db::WatchState;

// One progress report of a player: the movie, or the episodes one file covers.
struct ProgressReport {
  int64_t UserID = 0;
  std::string ItemType;  // "movie" or "episode"
  std::vector<int64_t> ItemIDs;
  int64_t MediaFileID = 0;  // the file that was played
  int64_t PositionMs = 0;
  int64_t DurationMs = 0;
  bool Completed = false;
  // A report that need not be announced on its own, such as the periodic
  // report of a running play.
  bool Quiet = false;
};

// One item's state moves to another item of the same type; To 0: the item
// goes away without a successor.
struct Move {
  int64_t From = 0;
  int64_t To = 0;
};

// The payload of "watch.changed", sent only to the person concerned.
struct WatchChanged {
  std::string itemType;
  std::vector<int64_t> itemIds;  // the movies or episodes that changed
};
void to_json(nlohmann::json& j, const WatchChanged& w);

// The result of one item of an import, an undo preview or an offline report.
using Outcome = std::string_view;
inline constexpr Outcome kUnavailable{"unavailable"};          // gone, or no longer what the import saw
inline constexpr Outcome kAlreadyWatched{"already_watched"};   // the person finished it already
inline constexpr Outcome kLocalKept{"local_kept"};             // a guard or a state keeps it
inline constexpr Outcome kApplied{"applied"};                  // written
inline constexpr Outcome kNewer{"newer"};                      // the local decision is not older

// What an item must still be for an import or an undo to touch it. A movie's
// identity has Season = Episode = 0.
struct Identity {
  int64_t LibraryID = 0;
  int64_t TMDBID = 0;
  int64_t Season = 0;
  int64_t Episode = 0;
};

struct Target {
  std::string ItemType;
  int64_t ItemID = 0;
  watchstate::Identity Identity;
};

struct UndoTarget {
  watchstate::Target Target;
  int64_t Revision = 0;  // the revision under which the import marked the item
};

struct UndoRequest {
  int64_t UserID = 0;
  std::vector<UndoTarget> Targets;
};

// The person of an import is gone.
inline constexpr core::Code kErrNoUser{"watchstate: user does not exist"};
inline constexpr core::Code kErrNoItem{"watchstate: a report needs an item"};
inline constexpr core::Code kErrNoRun{"watchstate: an import needs its run"};

// Hooks of an import or an undo, run inside its transaction.
using BeforeHook = std::function<core::Status(Queries&)>;
using AfterHook = std::function<core::Status(Queries&, const std::vector<Outcome>&)>;

class Service {
 public:
  // bus may be null: nothing is published. clock gives now and today (UTC).
  // log takes the warnings of the watchlist hand-over.
  Service(Queries q, std::shared_ptr<events::Bus> bus, const core::Clock* clock = nullptr,
          core::Logger log = core::Logger());

  // Stores the report for every item; returns the stored row of the last.
  core::Result<WatchState> Report(const core::Context& ctx, const ProgressReport& r);
  // Makes the items locally decided without changing their state.
  core::Status Claim(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                     const std::vector<int64_t>& item_ids);
  core::Status MarkWatched(const core::Context& ctx, int64_t user_id, std::string_view item_type, int64_t item_id);
  core::Status MarkUnwatched(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                             int64_t item_id);
  // The Continue watching flag; no watch decision, no revision.
  core::Status Hide(const core::Context& ctx, int64_t user_id, std::string_view item_type, int64_t item_id);
  core::Status Unhide(const core::Context& ctx, int64_t user_id, std::string_view item_type, int64_t item_id);
  core::Status MarkSeason(const core::Context& ctx, int64_t user_id, int64_t season_id, bool watched);
  core::Status MarkShow(const core::Context& ctx, int64_t user_id, int64_t show_id, bool watched);
  // Moves every person's state between items, in its own transaction.
  core::Status Move(const core::Context& ctx, std::string_view item_type, const std::vector<watchstate::Move>& moves);

  // Imports, undo and offline reports.
  core::Result<std::vector<Outcome>> Evaluate(const core::Context& ctx, int64_t user_id,
                                              const std::vector<Target>& targets);
  core::Result<std::vector<Outcome>> ImportChecked(const core::Context& ctx, int64_t user_id, int64_t run,
                                                   const std::vector<Target>& targets, const BeforeHook& before,
                                                   const AfterHook& after);
  struct UndoCounts {
    int64_t Undone = 0;
    int64_t Kept = 0;
  };
  core::Result<UndoCounts> UndoImports(const core::Context& ctx, int64_t run, const std::vector<UndoRequest>& requests,
                                       const BeforeHook& before);
  core::Result<std::vector<Outcome>> ReportAt(const core::Context& ctx, core::TimePoint at, const ProgressReport& r);
  core::Result<std::vector<Outcome>> MarkAt(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                            const std::vector<int64_t>& item_ids, bool watched, core::TimePoint at);

 private:
  using ChangeFn = std::function<core::Status(Queries&, int64_t revision)>;
  core::Status change(const core::Context& ctx, const ChangeFn& fn);
  void publish(int64_t user_id, std::string_view item_type, const std::vector<int64_t>& ids);
  void leaveWatchlists(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                       const std::vector<int64_t>& ids);
  // The titles of the items the person has finished leave the person's
  // remove-watched watchlists that saved them earlier; the changed lists.
  core::Result<std::vector<db::MediaList>> finish(const core::Context& ctx, int64_t user_id,
                                                  std::string_view item_type, const std::vector<int64_t>& ids);
  std::string today() const;
  struct EpisodeMark;
  core::Status markEpisodes(const core::Context& ctx, int64_t user_id, int64_t id, bool watched,
                            const EpisodeMark& m);
  using ItemWrite = std::function<core::Status(Queries&, int64_t id, const std::string& at)>;
  core::Result<std::vector<Outcome>> offline(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                             const std::vector<int64_t>& ids, core::TimePoint at, bool leave,
                                             const ItemWrite& write);

  Queries q_;
  std::shared_ptr<events::Bus> bus_;
  const core::Clock* clock_;
  core::Logger log_;
};

// The move inside the caller's transaction (q bound to it), for library
// merges: one new revision; where both items carry state of a person, the
// further one wins. No moves: nothing happens, no revision is taken.
core::Status Fold(const core::Context& ctx, Queries& q, std::string_view item_type,
                  const std::vector<watchstate::Move>& moves);

}  // namespace pellucine::watchstate
