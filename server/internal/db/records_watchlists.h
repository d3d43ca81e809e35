// Records of the watchlist queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/records_media_lists.h"

namespace pellucine::db {

// One saved title of one of a person's watchlists.
struct ListWatchlistEntriesRow {
  int64_t ListID = 0;
  int64_t Rank = 0;
  std::string MediaType;
  int64_t TmdbID = 0;
  std::optional<std::string> PosterPath;
  std::string AddedAt;
};
core::Status ScanRow(Row& r, ListWatchlistEntriesRow& out);

// A saved entry that may leave its watchlist once its title is finished.
struct ListLeavingWatchlistEntriesRow {
  int64_t ListID = 0;
  int64_t Rank = 0;
  int64_t TmdbID = 0;
  std::string AddedAt;
};
core::Status ScanRow(Row& r, ListLeavingWatchlistEntriesRow& out);

// A film the person finished, and when.
struct ListFinishedMoviesRow {
  int64_t TmdbID = 0;
  std::string UpdatedAt;
};
core::Status ScanRow(Row& r, ListFinishedMoviesRow& out);

// A library show the person finished, and when.
struct ListFinishedShowsRow {
  int64_t TmdbID = 0;
  std::string FinishedAt;
};
core::Status ScanRow(Row& r, ListFinishedShowsRow& out);

// How many entries a list holds and its lowest rank (1 when it holds none).
struct WatchlistRoomRow {
  int64_t Entries = 0;
  int64_t Lowest = 0;
};
core::Status ScanRow(Row& r, WatchlistRoomRow& out);

// The facts of a title being saved.
struct ListedTitleDetailsRow {
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
  std::optional<std::string> ImdbID;
};
core::Status ScanRow(Row& r, ListedTitleDetailsRow& out);
using SavedMovieDetailsRow = ListedTitleDetailsRow;

struct SavedShowDetailsRow {
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
};
core::Status ScanRow(Row& r, SavedShowDetailsRow& out);

struct InsertWatchlistEntryParams {
  int64_t ListID = 0;
  int64_t Rank = 0;
  std::string MediaType;
  std::optional<int64_t> TmdbID;
  std::optional<std::string> ImdbID;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
  std::optional<std::string> AddedAt;
};

}  // namespace pellucine::db
