// The playback markers' source: a file's stored segments, as the decisions
// and the watched point read them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/log.h"
#include "db/queries_segments.h"
#include "playback/segments.h"

namespace pellucine::api {

// The file's active segments, the best-ranked source of each kind; never
// fails (a read failure is logged and gives none).
std::vector<playback::Segment> storedSegments(const core::Context& ctx, db::SegmentQueries q,
                                              const core::Logger& log, int64_t file_id, int64_t duration_ms);

}  // namespace pellucine::api
