// Records of the match work-list, lookup and file-named episode queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/records_media_file.h"
#include "db/records_title.h"
#include "db/values.h"

namespace pellucine::db {

// A file that needs a match, as the unmatched-files views show it.
// FileNamed: the file is linked to at least one episode made from a file name.
struct ListFilesNeedingMatchRow {
  int64_t ID = 0;
  std::string Path;
  int64_t Size = 0;
  std::string Parsed;
  std::optional<int64_t> Height;
  std::optional<int64_t> DurationMs;
  std::string AddedAt;
  std::string MatchStatus;
  std::optional<std::string> MatchError;
  std::optional<std::string> MatchCandidates;
  int64_t MatchIgnored = 0;
  bool FileNamed = false;
};
core::Status ScanRow(Row& r, ListFilesNeedingMatchRow& out);

struct CountMediaFilesByMatchRow {
  int64_t LibraryID = 0;
  std::string MatchStatus;
  int64_t Count = 0;
};
core::Status ScanRow(Row& r, CountMediaFilesByMatchRow& out);

struct ListShowFileEpisodesRow {
  int64_t MediaFileID = 0;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
};
core::Status ScanRow(Row& r, ListShowFileEpisodesRow& out);

struct ListShowWatchedEpisodesRow {
  int64_t ID = 0;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
};
core::Status ScanRow(Row& r, ListShowWatchedEpisodesRow& out);

using ListShowGuardedEpisodesRow = ListShowWatchedEpisodesRow;

struct ListFilelessFileNamedEpisodesRow {
  int64_t ID = 0;
  int64_t SeasonID = 0;
};
core::Status ScanRow(Row& r, ListFilelessFileNamedEpisodesRow& out);

}  // namespace pellucine::db
