// The skippable stretches of media files and the record of which detector
// has looked at which version of a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

struct MediaSegment {
  int64_t ID = 0;
  int64_t MediaFileID = 0;
  std::string Kind;  // "intro", "recap", "credits", "preview", "commercial"
  int64_t StartMs = 0;
  std::optional<int64_t> EndMs;  // NULL: to the end of the file
  int64_t Final = 0;
  std::string Source;
  double Confidence = 0;
  std::string State;  // "active" or "suppressed"
  std::string CreatedAt;
  std::string UpdatedAt;
};
core::Status ScanRow(Row& r, MediaSegment& out);
#define PELLUCINE_MEDIA_SEGMENTS_COLUMNS \
  "id, media_file_id, kind, start_ms, end_ms, final, source, confidence, state, created_at, updated_at"

struct SegmentAnalysis {
  int64_t MediaFileID = 0;
  std::string Source;
  int64_t AlgoVersion = 0;
  std::string FileMtime;
  int64_t FileSize = 0;
  std::string AnalyzedAt;
};
core::Status ScanRow(Row& r, SegmentAnalysis& out);
#define PELLUCINE_SEGMENT_ANALYSES_COLUMNS "media_file_id, source, algo_version, file_mtime, file_size, analyzed_at"

struct AudioFingerprint {
  int64_t MediaFileID = 0;
  std::string Region;  // "intro" or "credits"
  int64_t AlgoVersion = 0;
  std::string FileMtime;
  int64_t FileSize = 0;
  int64_t StartMs = 0;
  int64_t LengthMs = 0;
  Blob Data;
  std::string Silences;
  std::string CreatedAt{};  // set by the database on insert
};
core::Status ScanRow(Row& r, AudioFingerprint& out);
#define PELLUCINE_AUDIO_FINGERPRINTS_COLUMNS \
  "media_file_id, region, algo_version, file_mtime, file_size, start_ms, length_ms, data, silences, created_at"

using UpsertFingerprintParams = AudioFingerprint;  // CreatedAt is not written

// One present file of a season; EpisodeNumber is the database's MIN over the
// file's episodes of that season (read it with Int64()).
struct ListSeasonFilesForFingerprintRow {
  int64_t ID = 0;
  std::string Path;
  std::string Mtime;
  int64_t Size = 0;
  std::optional<std::string> Probe;
  Value EpisodeNumber;
};
core::Status ScanRow(Row& r, ListSeasonFilesForFingerprintRow& out);

struct InsertSegmentParams {
  int64_t MediaFileID = 0;
  std::string Kind;
  int64_t StartMs = 0;
  std::optional<int64_t> EndMs;
  int64_t Final = 0;
  std::string Source;
  double Confidence = 0;
};

}  // namespace pellucine::db
