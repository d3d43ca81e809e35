#include "api/watch.h"

#include "db/stored_time.h"

namespace pellucine::api {

void Describe(Record<WatchState>& r) {
  r.Name("WatchState");
  r.Field("positionMs", &WatchState::positionMs, {.doc = "Position in milliseconds"});
  r.Field("durationMs", &WatchState::durationMs, {.doc = "Duration in milliseconds"});
  r.Field("completed", &WatchState::completed, {.doc = "Watched"});
  r.Field("fileId", &WatchState::fileId, {.doc = "Version the position refers to.", .omit_empty = true});
  r.Field("updatedAt", &WatchState::updatedAt, {.doc = "When the state last changed"});
}

WatchState watchFromDB(const db::WatchState& row) {
  return WatchState{.positionMs = row.PositionMs,
                    .durationMs = row.DurationMs,
                    .completed = row.Completed == 1,
                    .fileId = row.MediaFileID,
                    .updatedAt = db::ParseTime(row.UpdatedAt)};
}

}  // namespace pellucine::api
