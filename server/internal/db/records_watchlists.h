// Records of the watchlist queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"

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

}  // namespace pellucine::db
