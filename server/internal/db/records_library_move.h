// Records of the queries that move folders between libraries and remove a
// folder from its library.
#pragma once

#include <cstdint>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A title of the moving library and its twin in the target (same TMDB id).
struct ListMoviePairsRow {
  int64_t FromID = 0;
  int64_t ToID = 0;
};
core::Status ScanRow(Row& r, ListMoviePairsRow& out);

using ListShowPairsRow = ListMoviePairsRow;

// A season of a show, or an episode of a season, with its number.
struct ListSeasonNumbersRow {
  int64_t ID = 0;
  int64_t Number = 0;
};
core::Status ScanRow(Row& r, ListSeasonNumbersRow& out);

using ListEpisodeNumbersRow = ListSeasonNumbersRow;

}  // namespace pellucine::db
