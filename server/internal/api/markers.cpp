#include "api/markers.h"

namespace pellucine::api {

std::vector<playback::Segment> storedSegments(const core::Context& ctx, db::SegmentQueries q,
                                              const core::Logger& log, int64_t file_id, int64_t duration_ms) {
  auto rows = q.ListFileSegments(ctx, file_id);
  if (!rows) {
    log.Warn("could not list segments", {{"file", file_id}, {"err", rows.error()}});
    return {};
  }
  std::vector<playback::Segment> active;
  for (const auto& row : *rows) {
    if (row.State != "active") continue;
    active.push_back(playback::Segment{.ID = row.ID,
                                       .Kind = row.Kind,
                                       .StartMs = row.StartMs,
                                       .EndMs = row.EndMs.value_or(0),
                                       .Final = row.Final == 1,
                                       .Source = row.Source,
                                       .Confidence = row.Confidence});
  }
  return playback::PickSegments(active, duration_ms);
}

}  // namespace pellucine::api
