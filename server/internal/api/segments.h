// Editing a file's skip segments by hand: every stored segment with what the
// player will get, and replacing the manual ones while hiding or showing
// detected ones again. A hidden detected segment stays as a suppressed row,
// so detecting the file again does not bring it back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/record.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/db.h"
#include "db/domain.h"
#include "db/queries_media_file.h"
#include "db/queries_segments.h"
#include "db/records_media_file.h"
#include "playback/segments.h"

namespace pellucine::api {

class API;

struct StoredSegment {
  int64_t id = 0;
  std::string kind;
  int64_t startMs = 0;
  int64_t endMs = 0;  // 0: to the end of the file (a null end)
  bool final = false;
  std::string source;
  double confidence = 0;
  std::string state;
};
void Describe(Record<StoredSegment>& r);

// The playback record of a segment, as the player gets it.
void Describe(Record<playback::Segment>& r);

struct FileSegments {
  int64_t durationMs = 0;
  std::vector<StoredSegment> segments;
  std::vector<playback::Segment> effective;
};
void Describe(Record<FileSegments>& r);

struct ManualSegment {
  std::string kind;
  int64_t startMs = 0;
  int64_t endMs = 0;
  bool final = false;
};
void Describe(Record<ManualSegment>& r);

using SegmentAreaQueries = db::Domains<db::MediaFileQueries, db::SegmentQueries>;

// The segment editing area's share of the API's dependencies, built in serve.
struct SegmentDeps {
  explicit SegmentDeps(SegmentAreaQueries q) : Queries(q) {}
  SegmentAreaQueries Queries;
  // The handle the replacement's transaction opens on; none: straight on Queries.
  db::DB* DB = nullptr;
  core::Logger Log;
};

// Every stored segment of the file and the player's choice among the active ones.
core::Result<FileSegments> fileSegmentsOutput(const core::Context& ctx, const SegmentDeps& deps,
                                              const db::MediaFile& file);
// Checks the manual list (422 naming the 1-based position), then in one
// transaction replaces the file's manual segments and sets the states.
core::Result<FileSegments> putFileSegments(const core::Context& ctx, SegmentDeps& deps, int64_t file_id,
                                           const std::vector<ManualSegment>& manual,
                                           const std::vector<int64_t>& suppressed,
                                           const std::vector<int64_t>& restored);

// deps none: the operations answer 503.
void registerSegments(API& api, std::shared_ptr<SegmentDeps> deps);

}  // namespace pellucine::api
