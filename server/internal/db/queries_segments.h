// Segments of media files and their analyses. A detector replaces only the
// active segments of its own source, so a segment a person suppressed stays
// and is recognised when found again; manual segments are never changed by
// state, only replaced as a whole.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_segments.h"

namespace pellucine::db {

class SegmentQueries : public Domain {
 public:
  using Domain::Domain;

  // Every segment of the file, any source and state, by start then id.
  core::Result<std::vector<MediaSegment>> ListFileSegments(const core::Context& ctx, int64_t media_file_id);
  core::Status InsertSegment(const core::Context& ctx, const InsertSegmentParams& p);
  // The file's active segments of that source; suppressed ones stay.
  core::Status DeleteActiveSegmentsFromSource(const core::Context& ctx, int64_t media_file_id,
                                              std::string_view source);
  // Every manual segment of the file, whatever its state.
  core::Status DeleteManualSegments(const core::Context& ctx, int64_t media_file_id);
  // Only on a segment of that file whose source is not "manual".
  core::Status SetSegmentState(const core::Context& ctx, std::string_view state, int64_t id, int64_t media_file_id);
  // kErrNoRows when the source never analysed the file.
  core::Result<SegmentAnalysis> GetSegmentAnalysis(const core::Context& ctx, int64_t media_file_id,
                                                   std::string_view source);
  core::Status UpsertSegmentAnalysis(const core::Context& ctx, int64_t media_file_id, std::string_view source,
                                     int64_t algo_version, std::string_view file_mtime, int64_t file_size);

  // kErrNoRows when the file's region was never fingerprinted.
  core::Result<AudioFingerprint> GetFingerprint(const core::Context& ctx, int64_t media_file_id,
                                                std::string_view region);
  core::Status UpsertFingerprint(const core::Context& ctx, const UpsertFingerprintParams& p);
  // Seasons (not specials) with a present file whose fingerprint analysis
  // is missing or was made for another algorithm version, mtime text or size.
  core::Result<std::vector<int64_t>> ListSeasonsToFingerprint(const core::Context& ctx, int64_t algo_version);
  // The season's present files, one row a file, by first episode then id.
  core::Result<std::vector<ListSeasonFilesForFingerprintRow>> ListSeasonFilesForFingerprint(const core::Context& ctx,
                                                                                            int64_t season_id);
};

}  // namespace pellucine::db
