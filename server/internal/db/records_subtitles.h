// Rows of downloaded subtitles, subtitle timings and per-show track choices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// One row of downloaded_subtitles.
struct DownloadedSubtitle {
  int64_t ID = 0;                             // "id"
  int64_t MediaFileID = 0;                    // "media_file_id"
  std::string Provider{};                     // "provider"
  std::string ProviderFileID{};               // "provider_file_id"
  std::string Language{};                     // "language"
  std::string Release{};                      // "release"
  int64_t HearingImpaired = 0;                // "hearing_impaired", 0 or 1
  int64_t Forced = 0;                         // "forced", 0 or 1
  int64_t HashMatch = 0;                      // "hash_match", 0 or 1
  std::string Path{};                         // "path"
  std::optional<int64_t> DownloadedBy{};      // "downloaded_by"
  std::string CreatedAt{};                    // "created_at"
};
core::Status ScanRow(Row& r, DownloadedSubtitle& out);
#define PELLUCINE_DOWNLOADED_SUBTITLE_COLUMNS                                                                  \
  "id, media_file_id, provider, provider_file_id, language, \"release\", hearing_impaired, forced, hash_match, " \
  "path, downloaded_by, created_at"

struct InsertDownloadedSubtitleParams {
  int64_t MediaFileID = 0;
  std::string Provider{};
  std::string ProviderFileID{};
  std::string Language{};
  std::string Release{};
  int64_t HearingImpaired = 0;
  int64_t Forced = 0;
  int64_t HashMatch = 0;
  std::string Path{};
  std::optional<int64_t> DownloadedBy{};
};

// What an online subtitle search needs to know of a file: the film, or the
// first episode it holds.
struct GetFileSubtitleTargetRow {
  int64_t ID = 0;
  std::string Path{};
  std::optional<int64_t> MovieTmdbID{};
  std::optional<std::string> MovieImdbID{};
  std::optional<std::string> MovieTitle{};
  std::optional<int64_t> MovieYear{};
  std::optional<int64_t> ShowTmdbID{};
  std::optional<std::string> ShowTitle{};
  std::optional<int64_t> SeasonNumber{};
  std::optional<int64_t> EpisodeNumber{};
};
core::Status ScanRow(Row& r, GetFileSubtitleTargetRow& out);

struct InsertSubtitleTimingParams {
  std::optional<int64_t> UserID{};  // absent: the row shared with everyone
  int64_t FileID = 0;
  std::string TrackKey{};
  int64_t TimingMs = 0;
  int64_t FileSize = 0;
};

struct ListSubtitleTimingsRow {
  std::optional<int64_t> UserID{};
  std::string TrackKey{};
  int64_t TimingMs = 0;
};
core::Status ScanRow(Row& r, ListSubtitleTimingsRow& out);

// One row of show_track_choices.
struct ShowTrackChoice {
  int64_t UserID = 0;
  int64_t TmdbID = 0;
  std::optional<std::string> AudioLanguage{};
  std::optional<std::string> SubtitleLanguage{};
  int64_t SubtitleOff = 0;
  std::string UpdatedAt{};
};
core::Status ScanRow(Row& r, ShowTrackChoice& out);
#define PELLUCINE_SHOW_TRACK_CHOICE_COLUMNS \
  "user_id, tmdb_id, audio_language, subtitle_language, subtitle_off, updated_at"

// The whole row, updated_at included.
using SetShowTrackChoiceParams = ShowTrackChoice;

struct GetShowTrackChoiceForFileRow {
  std::optional<std::string> AudioLanguage{};
  std::optional<std::string> SubtitleLanguage{};
  int64_t SubtitleOff = 0;
};
core::Status ScanRow(Row& r, GetShowTrackChoiceForFileRow& out);

}  // namespace pellucine::db
