// The row of season_maps: one season line-up of a show folder.
#pragma once

#include <cstdint>
#include <string>

#include "db/db.h"

namespace pellucine::db {

struct SeasonMap {
  int64_t LibraryID = 0;
  std::string Folder;
  int64_t FromSeason = 0;
  int64_t FromEpisode = 0;
  int64_t TmdbID = 0;
  int64_t ToSeason = 0;
  int64_t ToEpisode = 0;
  std::string CreatedAt;
};
core::Status ScanRow(Row& r, SeasonMap& out);

}  // namespace pellucine::db
