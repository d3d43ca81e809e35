// Rows of the watch tables: a person's progress on a movie or an episode,
// and the guard that says who decided the item last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// One whole watch_state row, columns in table order.
struct WatchState {
  int64_t UserID = 0;
  std::string ItemType{};  // "movie" or "episode"
  int64_t ItemID = 0;
  std::optional<int64_t> MediaFileID{};
  int64_t PositionMs = 0;
  int64_t DurationMs = 0;
  int64_t Completed = 0;
  std::string UpdatedAt{};
  std::optional<std::string> HiddenAt{};
};
core::Status ScanRow(Row& r, WatchState& out);
// The columns of watch_state in table order, as ScanRow reads them.
#define PELLUCINE_WATCH_STATE_COLUMNS \
  "user_id, item_type, item_id, media_file_id, position_ms, duration_ms, completed, updated_at, hidden_at"

// One whole watch_guards row, columns in table order.
struct WatchGuard {
  int64_t UserID = 0;
  std::string ItemType;
  int64_t ItemID = 0;
  std::string Owner;  // "local" or "import"
  int64_t Revision = 0;
  std::optional<int64_t> ImportRun;
  std::string UpdatedAt;
};
core::Status ScanRow(Row& r, WatchGuard& out);
#define PELLUCINE_WATCH_GUARD_COLUMNS "user_id, item_type, item_id, owner, revision, import_run, updated_at"

struct GetEpisodeIdentityRow {
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
};
core::Status ScanRow(Row& r, GetEpisodeIdentityRow& out);

// An episode with at least one present file; the episode is `e`.
// CROSS JOIN keeps the episode's own links outermost: left to itself the
// planner walked every present file for each episode.
#define PELLUCINE_EPISODE_HAS_PRESENT_FILE                                                                    \
  "EXISTS (SELECT 1 FROM episode_files AS pef CROSS JOIN media_files AS pmf ON pmf.id = pef.media_file_id\n" \
  "        WHERE pef.episode_id = e.id AND pmf.status = 'present')"

// The episodes a season or show mark covers: those that have aired by the
// given date (?N; NULL: none counts as aired) and those with a present file.
// Marks and their guards use this one condition, so they cover the same
// episodes. The episode is `e`.
#define PELLUCINE_MARKABLE_EPISODE(date) \
  "((e.air_date IS NOT NULL AND e.air_date <> '' AND e.air_date <= " date ")\n   OR " PELLUCINE_EPISODE_HAS_PRESENT_FILE ")"

}  // namespace pellucine::db
