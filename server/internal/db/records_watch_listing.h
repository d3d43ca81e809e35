// Rows of the watch listings: Continue watching, what plays next, new
// episodes and watched counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/records_watch.h"
#include "db/values.h"

namespace pellucine::db {

// A title in progress: the state, then the movie's fields (for a movie) or
// the episode's, season's and show's (for an episode); the other group is null.
struct ListContinueWatchingItemsRow {
  std::string ItemType;
  int64_t ItemID = 0;
  std::optional<int64_t> MediaFileID;
  int64_t PositionMs = 0;
  int64_t DurationMs = 0;
  std::string UpdatedAt;
  std::optional<std::string> MovieTitle;
  std::optional<int64_t> MovieYear;
  std::optional<std::string> MoviePosterPath;
  std::optional<std::string> MovieBackdropPath;
  std::optional<std::string> MovieContentRating;
  std::optional<std::string> MovieOverview;
  std::optional<int64_t> MovieTmdbID;
  std::optional<int64_t> EpisodeNumber;
  std::optional<std::string> EpisodeTitle;
  std::optional<std::string> EpisodeStillPath;
  std::optional<std::string> EpisodeOverview;
  std::optional<int64_t> SeasonNumber;
  std::optional<int64_t> ShowID;
  std::optional<std::string> ShowTitle;
  std::optional<std::string> ShowPosterPath;
  std::optional<std::string> ShowBackdropPath;
  std::optional<std::string> ShowContentRating;
  std::optional<int64_t> ShowTmdbID;
};
core::Status ScanRow(Row& r, ListContinueWatchingItemsRow& out);

// The episode to offer after a file; FileID, DurationMs and SeasonFinale are
// what the database computed (read them with Int64()).
struct NextEpisodeAfterFileRow {
  int64_t EpisodeID = 0;
  int64_t EpisodeNumber = 0;
  std::string Title;
  std::optional<std::string> StillPath;
  std::optional<int64_t> RuntimeMin;
  int64_t SeasonNumber = 0;
  int64_t ShowID = 0;
  std::string ShowTitle;
  Value FileID;
  Value DurationMs;  // null when no present file has a duration
  Value SeasonFinale;
};
core::Status ScanRow(Row& r, NextEpisodeAfterFileRow& out);

struct NextUnwatchedEpisodeRow {
  int64_t EpisodeID = 0;
  int64_t EpisodeNumber = 0;
  std::string Title;
  int64_t SeasonNumber = 0;
  Value FileID;
};
core::Status ScanRow(Row& r, NextUnwatchedEpisodeRow& out);

struct ListShowWatchedCountsRow {
  int64_t ShowID = 0;
  int64_t Watched = 0;
};
core::Status ScanRow(Row& r, ListShowWatchedCountsRow& out);

struct ListSeasonWatchedCountsRow {
  int64_t SeasonID = 0;
  int64_t Watched = 0;
};
core::Status ScanRow(Row& r, ListSeasonWatchedCountsRow& out);

struct ListShowsWithNewEpisodesRow {
  int64_t ShowID = 0;
  int64_t Episodes = 0;
};
core::Status ScanRow(Row& r, ListShowsWithNewEpisodesRow& out);

}  // namespace pellucine::db
