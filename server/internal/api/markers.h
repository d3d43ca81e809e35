// The playback markers' source: a file's stored segments, as the decisions
// and the watched point read them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/db.h"
#include "db/domain.h"
#include "db/queries_segments.h"
#include "db/queries_watch_listing.h"
#include "db/records_media_file.h"
#include "playback/profile.h"
#include "playback/segments.h"
#include "probe/media_info.h"

namespace pellucine::api {

// The file's active segments, the best-ranked source of each kind; never
// fails (a read failure is logged and gives none).
std::vector<playback::Segment> storedSegments(const core::Context& ctx, db::SegmentQueries q,
                                              const core::Logger& log, int64_t file_id, int64_t duration_ms);

// The file's chapters, read from the file itself.
using ChapterReader =
    std::function<core::Result<std::vector<probe::Chapter>>(const core::Context&, const std::string& path)>;

using MarkerQueries = db::Domains<db::SegmentQueries, db::WatchListingQueries>;

// What the markers read and write: the queries, and the handle chapter
// segments are stored in one transaction on (none: on the queries as they
// are); the chapter reader may be absent (then only stored probes count).
struct MarkerDeps {
  explicit MarkerDeps(MarkerQueries q) : Queries(q) {}
  MarkerQueries Queries;
  db::DB* DB = nullptr;
  ChapterReader Chapters;
  core::Logger Log;
};

// How long reading chapters from a file may take.
inline constexpr auto kChapterReadLimit = std::chrono::seconds(10);
inline constexpr int64_t kChapterAnalysisVersion = 1;

// Stores the file's chapter segments once per file version; never fails
// (failures are logged, and a failed read is tried again next time).
void analyzeChapters(const core::Context& ctx, const probe::MediaInfo& probe, const MarkerDeps& deps,
                     const db::MediaFile& file);
// The chapters analysed, then the stored segments for the probe's duration.
std::vector<playback::Segment> fileSegments(const core::Context& ctx, const probe::MediaInfo& probe,
                                            const MarkerDeps& deps, const db::MediaFile& file);
// Fills the decision's markers: its segments, final credits, watched point,
// the next episode and when to offer it.
void addMarkers(const core::Context& ctx, const probe::MediaInfo& probe, playback::Decision& out,
                const MarkerDeps& deps, const db::MediaFile& file);

}  // namespace pellucine::api
