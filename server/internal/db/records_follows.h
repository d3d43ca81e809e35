// Records of the follow and arrival queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"

namespace pellucine::db {

// A person's follow with the library's show (the lowest id among the
// copies; NULL when no library holds it) and the show's latest arrival.
struct ListShowFollowsRow {
  int64_t TmdbID = 0;
  std::string Title;
  std::string CreatedAt;
  std::optional<int64_t> ShowID;
  std::optional<std::string> ShowTitle;
  std::optional<std::string> ShowPosterPath;
  std::optional<std::string> LatestArrivedAt;
  std::optional<int64_t> LatestSeason;
  std::optional<int64_t> LatestNumber;
  std::optional<std::string> LatestTitle;
};
core::Status ScanRow(Row& r, ListShowFollowsRow& out);

// An unseen arrival with the episode row that stands for it.
struct ListFollowedArrivalsRow {
  int64_t ID = 0;
  int64_t TmdbID = 0;
  std::string ArrivedAt;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  int64_t EpisodeID = 0;
  int64_t ShowID = 0;
  std::string Title;
  std::optional<std::string> StillPath;
  std::string ShowTitle;
  std::optional<std::string> ShowPosterPath;
};
core::Status ScanRow(Row& r, ListFollowedArrivalsRow& out);

// An unseen arrival for the home row, with the tallest present file.
struct ListNewestFollowedArrivalsRow {
  int64_t ID = 0;
  int64_t TmdbID = 0;
  std::string ArrivedAt;
  int64_t SeasonNumber = 0;
  int64_t EpisodeNumber = 0;
  int64_t EpisodeID = 0;
  int64_t ShowID = 0;
  std::string Title;
  std::string Overview;
  std::optional<std::string> AirDate;
  std::optional<std::string> StillPath;
  std::optional<int64_t> RuntimeMin;
  std::string ShowTitle;
  std::optional<std::string> ShowPosterPath;
  std::optional<std::string> ShowBackdropPath;
  int64_t FileID = 0;
};
core::Status ScanRow(Row& r, ListNewestFollowedArrivalsRow& out);

}  // namespace pellucine::db
