// Records of the file item queries: what a file is and what it plays as.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A file with its film, or with its first episode, season and series.
struct GetFileItemRow {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  std::string Path;
  std::string Status;
  std::optional<int64_t> MovieID;
  std::optional<int64_t> MovieTmdbID;
  std::optional<std::string> MovieTitle;
  std::optional<int64_t> MovieYear;
  std::optional<std::string> MoviePosterPath;
  std::optional<std::string> MovieBackdropPath;
  std::optional<int64_t> EpisodeID;
  std::optional<std::string> EpisodeTitle;
  std::optional<int64_t> EpisodeNumber;
  std::optional<std::string> EpisodeStillPath;
  std::optional<int64_t> SeasonNumber;
  std::optional<int64_t> ShowID;
  std::optional<int64_t> ShowTmdbID;
  std::optional<std::string> ShowTitle;
  std::optional<int64_t> ShowYear;
  std::optional<std::string> ShowPosterPath;
};
core::Status ScanRow(Row& r, GetFileItemRow& out);

struct ListFileMatchStatesRow {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  std::string MatchStatus;
};
core::Status ScanRow(Row& r, ListFileMatchStatesRow& out);

struct ListFilesEpisodesRow {
  int64_t MediaFileID = 0;
  std::string ShowTitle;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  std::string EpisodeTitle;
};
core::Status ScanRow(Row& r, ListFilesEpisodesRow& out);

struct ListMovieTitlesByIDsRow {
  int64_t ID = 0;
  std::string Title;
  std::optional<int64_t> Year;
};
core::Status ScanRow(Row& r, ListMovieTitlesByIDsRow& out);

}  // namespace pellucine::db
