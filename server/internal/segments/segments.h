// The store every segment analyser writes through: which version of a file
// an analysis is for, whether an analyser's stored result is still current,
// and the replacement of one analyser's segments in one transaction that
// spares manual segments and never brings back one a person removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"
#include "db/queries_segments.h"
#include "playback/segments.h"

namespace pellucine::segments {

// The version of a media file an analysis is for.
struct FileVersion {
  int64_t ID = 0;
  std::string Mtime;  // exactly as the media-file record stores it
  int64_t Size = 0;
};

// A new segment this close to a suppressed one of its kind is the one a
// person removed, found again.
inline constexpr int64_t kSuppressedWithinMs = 3000;

// Whether the source's stored analysis matches this version and algorithm
// version; a read error counts as not analysed.
bool Analysed(const core::Context& ctx, db::SegmentQueries q, const FileVersion& v, std::string_view source,
              int64_t algo_version);

// Runs fn in one transaction on db; without db, on q directly (the caller
// is inside its own transaction).
core::Status InTx(const core::Context& ctx, db::DB* db, db::SegmentQueries q,
                  const std::function<core::Status(db::SegmentQueries&)>& fn);

// Replaces the file's active segments of the source with these and records
// the analysis, all in one transaction (see InTx).
core::Status Replace(const core::Context& ctx, db::DB* db, db::SegmentQueries q, const FileVersion& v,
                     std::string_view source, const std::vector<playback::Segment>& found, int64_t algo_version);

}  // namespace pellucine::segments
