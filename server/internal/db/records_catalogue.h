// Records of the catalogue's by-id reads and paged title lists.
#pragma once

#include <cstdint>

#include "db/db.h"
#include "db/records_media_file.h"
#include "db/records_title.h"

namespace pellucine::db {

// A film of a page with the number of its present files.
struct ListMoviesRow {
  db::Movie Movie;
  int64_t FileCount = 0;
};
core::Status ScanRow(Row& r, ListMoviesRow& out);

// A series of a page with the number of its episodes that have a present file.
struct ListShowsRow {
  db::Show Show;
  int64_t EpisodeCount = 0;
};
core::Status ScanRow(Row& r, ListShowsRow& out);

}  // namespace pellucine::db
