// Watch state and watch guards: a person's progress per movie and episode,
// the guard that keeps their own decisions over imported history, and the
// server-wide revision count every change takes. Only the watch-state
// service writes these; it runs each change as one write transaction that
// takes the revision first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_watch.h"

namespace pellucine::db {

// Every method runs exactly one SQL statement through the handle it inherits from Domain and opens
// no transaction itself.
class WatchQueries : public Domain {
 public:
  using Domain::Domain;

  // Revision and guards.
  core::Result<int64_t> NextWatchRevision(const core::Context& ctx);
  // Claims are upserts: they succeed whether or not a guard exists and always leave it owned
  // 'local'.
  core::Status ClaimWatchGuard(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                               int64_t item_id, int64_t revision);
  // at is stored verbatim as the guard's updated_at.
  core::Status ClaimWatchGuardAt(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                 int64_t item_id, int64_t revision, std::string_view at);
  // Covers every episode of the season; the Marked variants cover only episodes passing the
  // markable filter for date.
  core::Status ClaimSeasonWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                      int64_t season_id);
  core::Status ClaimShowWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision, int64_t show_id);
  core::Status ClaimMarkedSeasonWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                            int64_t season_id, const std::optional<std::string>& date);
  core::Status ClaimMarkedShowWatchGuards(const core::Context& ctx, int64_t user_id, int64_t revision,
                                          int64_t show_id, const std::optional<std::string>& date);
  // Fails instead of replacing when the person already holds a guard on the item.
  core::Status InsertImportWatchGuard(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                      int64_t item_id, int64_t revision, std::optional<int64_t> import_run);
  core::Result<WatchGuard> GetWatchGuard(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                         int64_t item_id);
  // Drops the guards of all people for the item.
  core::Status DeleteWatchGuardsForItem(const core::Context& ctx, std::string_view item_type, int64_t item_id);

  // Watch state.
  core::Result<WatchState> UpsertWatchState(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                            int64_t item_id, std::optional<int64_t> media_file_id,
                                            int64_t position_ms, int64_t duration_ms, int64_t completed);
  // Like UpsertWatchState with a caller-chosen time and nothing returned.
  core::Status UpsertWatchStateAt(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                  int64_t item_id, std::optional<int64_t> media_file_id, int64_t position_ms,
                                  int64_t duration_ms, int64_t completed, std::string_view updated_at);
  // Overwrites every column, hidden_at included.
  core::Status ReplaceWatchState(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                 int64_t item_id, std::optional<int64_t> media_file_id, int64_t position_ms,
                                 int64_t duration_ms, int64_t completed, std::string_view updated_at,
                                 const std::optional<std::string>& hidden_at);
  // Fails if the person already has a state for the item.
  core::Status InsertImportedWatch(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                   int64_t item_id);
  // Marking keeps file, duration and hidden_at on existing rows, while unmarking deletes rows
  // outright.
  core::Status MarkSeasonWatched(const core::Context& ctx, int64_t user_id, int64_t season_id,
                                 const std::optional<std::string>& date);
  core::Status MarkShowWatched(const core::Context& ctx, int64_t user_id, int64_t show_id,
                               const std::optional<std::string>& date);
  core::Status UnmarkSeasonWatched(const core::Context& ctx, int64_t user_id, int64_t season_id);
  core::Status UnmarkShowWatched(const core::Context& ctx, int64_t user_id, int64_t show_id);
  core::Status DeleteWatchState(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                int64_t item_id);
  core::Status DeleteWatchStatesForItem(const core::Context& ctx, std::string_view item_type, int64_t item_id);
  // hidden_at comes before the key arguments, following the SQL parameter order; both hide and
  // unhide return 0 or 1 changed rows.
  core::Result<int64_t> HideFromContinueWatching(const core::Context& ctx,
                                                 const std::optional<std::string>& hidden_at, int64_t user_id,
                                                 std::string_view item_type, int64_t item_id);
  core::Result<int64_t> UnhideFromContinueWatching(const core::Context& ctx, int64_t user_id,
                                                   std::string_view item_type, int64_t item_id);
  core::Result<WatchState> GetWatchState(const core::Context& ctx, int64_t user_id, std::string_view item_type,
                                         int64_t item_id);

  // Reads the change protocol uses.
  core::Result<std::vector<int64_t>> ListItemWatchUsers(const core::Context& ctx, std::string_view item_type,
                                                        int64_t item_id);
  // No row comes back when the episode's season or show row is missing.
  core::Result<GetEpisodeIdentityRow> GetEpisodeIdentity(const core::Context& ctx, int64_t episode_id);
  // Ids in ascending order; empty for a show without episodes.
  core::Result<std::vector<int64_t>> ListShowEpisodeIDs(const core::Context& ctx, int64_t show_id);
};

}  // namespace pellucine::db
