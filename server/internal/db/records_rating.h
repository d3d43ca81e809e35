// Rows of the content-rating fill.
#pragma once

#include <cstdint>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

struct ListMoviesWithoutContentRatingRow {
  int64_t ID = 0;      // "id"
  int64_t TmdbID = 0;  // "tmdb_id"
};
core::Status ScanRow(Row& r, ListMoviesWithoutContentRatingRow& out);
using ListShowsWithoutContentRatingRow = ListMoviesWithoutContentRatingRow;

}  // namespace pellucine::db
