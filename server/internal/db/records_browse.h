// Records of the browse queries: the library grid's title rows with their
// file aggregates, the home rows and a series' and a season's pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/records_media_file.h"
#include "db/records_title.h"
#include "db/values.h"

namespace pellucine::db {

// A film of the library grid with the aggregates of its present files.
struct ListMovieItemsRow {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> ReleaseDate;
  std::string Overview;
  std::optional<int64_t> RuntimeMin;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::optional<std::string> ContentRating;
  int64_t FileCount = 0;
  Value AddedAt;    // newest added_at of the files (text)
  Value MaxHeight;  // greatest height, NULL when no file has one
  Value HasHdr;     // 1 when any file carries an HDR kind, else 0
  std::optional<double> TotalSize;
};
core::Status ScanRow(Row& r, ListMovieItemsRow& out);
using ListRecentlyAddedMovieItemsRow = ListMovieItemsRow;
using ListRecentlyReleasedMovieItemsRow = ListMovieItemsRow;

// A series of the library grid with the aggregates of its present files.
struct ListShowItemsRow {
  int64_t ID = 0;
  int64_t LibraryID = 0;
  int64_t TmdbID = 0;
  std::string Title;
  std::optional<int64_t> Year;
  std::string Overview;
  std::optional<std::string> Status;
  std::string Genres;
  std::optional<double> Rating;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::optional<std::string> LastAirDate;
  std::optional<std::string> NextAirDate;
  std::optional<std::string> ContentRating;
  int64_t EpisodeCount = 0;
  Value AddedAt;
  Value MaxHeight;
  Value HasHdr;
  std::optional<double> TotalSize;  // each present file counted once
  int64_t SeasonCount = 0;          // seasons above 0 with a present file
};
core::Status ScanRow(Row& r, ListShowItemsRow& out);
using ListShowItemsByIDsRow = ListShowItemsRow;

struct CountShowItemsRow {
  int64_t Shows = 0;
  int64_t Episodes = 0;
};
core::Status ScanRow(Row& r, CountShowItemsRow& out);

struct CountEpisodesByShowsRow {
  int64_t ShowID = 0;
  int64_t Episodes = 0;
};
core::Status ScanRow(Row& r, CountEpisodesByShowsRow& out);

struct ListRecentlyAddedEpisodeFilesRow {
  int64_t EpisodeID = 0;
  int64_t ShowID = 0;
  int64_t EpisodeNumber = 0;
  std::string EpisodeTitle;
  std::optional<std::string> AirDate;
  std::optional<std::string> StillPath;
  int64_t SeasonID = 0;
  int64_t SeasonNumber = 0;
  int64_t SeasonEpisodeCount = 0;
  int64_t FileID = 0;
  std::string AddedAt;
  std::optional<int64_t> Height;
};
core::Status ScanRow(Row& r, ListRecentlyAddedEpisodeFilesRow& out);

struct ListNewEpisodeFilesRow {
  int64_t EpisodeID = 0;
  int64_t ShowID = 0;
  int64_t EpisodeNumber = 0;
  std::string Title;
  std::string Overview;
  std::optional<std::string> AirDate;
  std::optional<int64_t> RuntimeMin;
  int64_t SeasonNumber = 0;
  std::string ShowTitle;
  std::optional<std::string> ShowPosterPath;
  std::optional<std::string> ShowBackdropPath;
  int64_t FileID = 0;
  std::string AddedAt;
  std::optional<int64_t> Height;
  bool Seen = false;     // the person started or finished the episode
  bool Follows = false;  // the person finished some episode of the series
};
core::Status ScanRow(Row& r, ListNewEpisodeFilesRow& out);

struct ListRecentlyAiredEpisodesRow {
  int64_t ID = 0;
  int64_t SeasonID = 0;
  int64_t ShowID = 0;
  int64_t Number = 0;
  std::string Title;
  std::string Overview;
  std::optional<std::string> AirDate;
  std::optional<std::string> StillPath;
  std::optional<int64_t> RuntimeMin;
  std::optional<double> Rating;
  int64_t FileNamed = 0;
  int64_t SeasonNumber = 0;
  std::string ShowTitle;
  std::optional<std::string> ShowPosterPath;
  std::optional<std::string> ShowBackdropPath;
  int64_t ShowTmdbID = 0;
  Value FileID;   // the tallest present file, 0 when none
  Value AddedAt;  // newest added_at of the present files, '' when none
};
core::Status ScanRow(Row& r, ListRecentlyAiredEpisodesRow& out);

// A series' file aggregates; all NULL when it has no present file.
struct GetShowFileStatsRow {
  Value AddedAt;
  Value MaxHeight;
  Value HasHdr;
  std::optional<double> TotalSize;
};
core::Status ScanRow(Row& r, GetShowFileStatsRow& out);

struct ListShowSeasonsRow {
  db::Season Season;
  int64_t AvailableCount = 0;  // episodes with a present file
  int64_t FileNamedCount = 0;  // episodes made from a file name
};
core::Status ScanRow(Row& r, ListShowSeasonsRow& out);

struct ListSeasonFilesRow {
  int64_t EpisodeID = 0;
  db::MediaFile MediaFile;
};
core::Status ScanRow(Row& r, ListSeasonFilesRow& out);

}  // namespace pellucine::db
