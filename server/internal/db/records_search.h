// Records of the title search queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/records_title.h"

namespace pellucine::db {

// A candidate film or series: its names, its year, and whether a name
// matched the search's containment pattern.
struct SearchMovieTitlesRow {
  int64_t ID = 0;
  std::string Title;
  std::optional<std::string> OriginalTitle;
  std::optional<int64_t> Year;
  int64_t Legacy = 0;
};
core::Status ScanRow(Row& r, SearchMovieTitlesRow& out);
using ScanMovieTitlesRow = SearchMovieTitlesRow;
using SearchShowTitlesRow = SearchMovieTitlesRow;
using ScanShowTitlesRow = SearchMovieTitlesRow;

// A candidate episode.
struct SearchEpisodeTitlesRow {
  int64_t ID = 0;
  std::string Title;
  int64_t Number = 0;
  int64_t SeasonNumber = 0;
  std::string ShowTitle;
  int64_t Legacy = 0;
};
core::Status ScanRow(Row& r, SearchEpisodeTitlesRow& out);
using ScanEpisodeTitlesRow = SearchEpisodeTitlesRow;

// An episode result (its row) with its season, series and newest present
// file (0: none).
struct ListSearchEpisodesByIDsRow : Episode {
  int64_t SeasonNumber = 0;
  std::string ShowTitle;
  std::optional<std::string> ShowPosterPath;
  int64_t ShowTmdbID = 0;
  int64_t FileID = 0;
};
core::Status ScanRow(Row& r, ListSearchEpisodesByIDsRow& out);

struct ListShowWatchedCountsByIDsRow {
  int64_t ShowID = 0;
  int64_t Watched = 0;
};
core::Status ScanRow(Row& r, ListShowWatchedCountsByIDsRow& out);

struct ListWatchStatesForItemsRow {
  int64_t ItemID = 0;
  int64_t Completed = 0;
  int64_t PositionMs = 0;
  int64_t DurationMs = 0;
};
core::Status ScanRow(Row& r, ListWatchStatesForItemsRow& out);

}  // namespace pellucine::db
