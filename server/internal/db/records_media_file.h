// Records of the media file queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A row of media_files: one video file path, lasting across scans.
struct MediaFile {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  std::string Path;
  int64_t Size = 0;
  std::string Mtime;
  std::string Status;
  std::string Parsed;
  std::optional<std::string> Probe;
  std::optional<std::string> ProbeError;
  std::optional<std::string> Container;
  std::optional<std::string> VideoCodec;
  std::optional<std::string> AudioCodec;
  std::optional<int64_t> Width;
  std::optional<int64_t> Height;
  std::optional<int64_t> DurationMs;
  std::string FirstSeenAt;
  std::string LastSeenAt;
  int64_t SeenInScan = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  // Absent when the file is linked to no film.
  std::optional<int64_t> MovieID;
  std::string MatchStatus;
  int64_t MatchLocked = 0;
  std::optional<std::string> MatchCandidates;
  std::optional<std::string> MatchError;
  std::optional<std::string> MatchedAt;
  std::string Hdr;
  std::string AddedAt;
  int64_t MatchIgnored = 0;
  std::optional<int64_t> DvProfile;
  std::optional<std::string> ExtraKind;
  // Absent unless the file is an extra; ExtraKind and ExtraOf describe that case.
  std::optional<int64_t> ExtraOf;
};
// Reads the columns in the order of PELLUCINE_MEDIA_FILE_COLUMNS below, so any SELECT scanned into
// a MediaFile must list them in exactly that order; adding a field means changing the struct, this
// macro and ScanRow together.
core::Status ScanRow(Row& r, MediaFile& out);
// The columns of media_files in table order, as ScanRow reads them; SQL texts
// splice it in: R"(SELECT )" PELLUCINE_MEDIA_FILE_COLUMNS R"( FROM media_files ...)".
#define PELLUCINE_MEDIA_FILE_COLUMNS \
  "id, library_id, path, size, mtime, status, parsed, probe, probe_error, container,\n" \
  "  video_codec, audio_codec, width, height, duration_ms, first_seen_at, last_seen_at,\n" \
  "  seen_in_scan, created_at, updated_at, movie_id, match_status, match_locked,\n" \
  "  match_candidates, match_error, matched_at, hdr, added_at, match_ignored, dv_profile,\n" \
  "  extra_kind, extra_of"

// What a scan writes for one file, in placeholder order.
struct UpsertMediaFileParams {
  // The fields must stay in the statement's placeholder order, or values bind to the wrong
  // columns. There is no id, status, first-seen, creation or match field, so these params never
  // set those columns.
  int64_t LibraryID = 0;
  std::string Path;
  int64_t Size = 0;
  std::string Mtime;
  std::string Parsed;
  std::optional<std::string> Probe;
  std::optional<std::string> ProbeError;
  std::optional<std::string> Container;
  std::optional<std::string> VideoCodec;
  std::optional<std::string> AudioCodec;
  std::optional<int64_t> Width;
  std::optional<int64_t> Height;
  std::optional<int64_t> DurationMs;
  // Written together with SeenInScan on every pass over the file.
  std::string LastSeenAt;
  int64_t SeenInScan = 0;
  std::string Hdr;
  std::string AddedAt;
  std::optional<int64_t> DvProfile;
  std::optional<std::string> ExtraKind;
};

// One count of files for each pair of library and status.
struct CountMediaFilesByStatusRow {
  int64_t LibraryID = 0;
  std::string Status;
  int64_t Count = 0;
};
core::Status ScanRow(Row& r, CountMediaFilesByStatusRow& out);

// The episode a file is linked to, with its show and its season and episode numbers.
struct GetFileEpisodeRow {
  int64_t EpisodeID = 0;
  int64_t ShowID = 0;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
};
core::Status ScanRow(Row& r, GetFileEpisodeRow& out);

// A trailer file of a library; ExtraOf is absent when the trailer is tied to no title.
struct ListLibraryTrailersRow {
  int64_t ID = 0;
  std::string Path;
  std::optional<int64_t> ExtraOf;
};
core::Status ScanRow(Row& r, ListLibraryTrailersRow& out);

// A movie's trailer file; DurationMs stays absent when the file has no known duration.
struct ListMovieTrailerFilesRow {
  int64_t ID = 0;
  std::string Path;
  int64_t Size = 0;
  std::optional<int64_t> DurationMs;
};
core::Status ScanRow(Row& r, ListMovieTrailerFilesRow& out);

// MovieID is absent when the path is linked to no film.
struct ListLinkTargetsRow {
  int64_t ID = 0;
  std::string Path;
  std::optional<int64_t> MovieID;
};
core::Status ScanRow(Row& r, ListLinkTargetsRow& out);

// Only the id and path of each file, which is enough to act on files below a folder.
struct ListPathsUnderRow {
  int64_t ID = 0;
  std::string Path;
};
core::Status ScanRow(Row& r, ListPathsUnderRow& out);

// What a scan compares before it reads a file again. DvOutdated is 1 for a
// Dolby Vision file whose stored probe lacks the per-stream video details.
struct ListScanFilesRow {
  int64_t ID = 0;
  std::string Path;
  int64_t Size = 0;
  std::string Mtime;
  std::string Status;
  std::string Parsed;
  std::string Hdr;
  std::optional<int64_t> DvProfile;
  std::optional<std::string> ExtraKind;
  // Read as a flag: 1 or 0, as the comment above gives.
  int64_t DvOutdated = 0;
};
core::Status ScanRow(Row& r, ListScanFilesRow& out);

using ListScanFilesUnderRow = ListScanFilesRow;

// Has no id or path, only size, modification time and added time.
struct ListRecentlyMissingFilesRow {
  int64_t Size = 0;
  std::string Mtime;
  std::string AddedAt;
};
core::Status ScanRow(Row& r, ListRecentlyMissingFilesRow& out);

}  // namespace pellucine::db
