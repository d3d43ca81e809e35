// A person's watch state as the API shows it. The title pages, offline sync
// and the watch endpoints all answer progress in this one record.
#pragma once

#include <cstdint>
#include <optional>

#include "api/record.h"
#include "core/clock.h"
#include "db/records_watch.h"

namespace pellucine::api {

// A person's progress on one movie or episode.
struct WatchState {
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  bool completed = false;
  std::optional<int64_t> fileId;  // the media file the position was taken in
  core::TimePoint updatedAt{};
};
void Describe(Record<WatchState>& r);

// The record of a stored watch-state row; no query.
WatchState watchFromDB(const db::WatchState& row);

}  // namespace pellucine::api
