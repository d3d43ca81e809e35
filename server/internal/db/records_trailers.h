// Rows of the trailer refresh job.
#pragma once

#include <cstdint>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

struct ListMoviesForTrailersRow {
  int64_t ID = 0;      // "id"
  int64_t TmdbID = 0;  // "tmdb_id"
};
core::Status ScanRow(Row& r, ListMoviesForTrailersRow& out);

}  // namespace pellucine::db
