// Records of the related-title queries: a library's collections and the
// cached TMDB collections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// A row of tmdb_collections.
struct TmdbCollection {
  int64_t ID = 0;
  std::string Name;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::string Parts;  // JSON list
  std::string FetchedAt;
};
core::Status ScanRow(Row& r, TmdbCollection& out);
// The columns of tmdb_collections in table order, as ScanRow reads them.
#define PELLUCINE_TMDB_COLLECTION_COLUMNS "id, name, poster_path, backdrop_path, parts, fetched_at"

// A collection of which the library holds at least two films with a
// present file; the cached collection's columns are NULL when not cached.
struct ListLibraryCollectionsRow {
  std::optional<int64_t> CollectionID;
  std::string CollectionName;
  int64_t Movies = 0;
  Value FirstYear;
  Value LastYear;
  std::optional<std::string> FirstPosterPath;
  std::optional<std::string> FirstBackdropPath;
  std::optional<std::string> TmdbName;
  std::optional<std::string> PosterPath;
  std::optional<std::string> BackdropPath;
  std::optional<std::string> Parts;
};
core::Status ScanRow(Row& r, ListLibraryCollectionsRow& out);

}  // namespace pellucine::db
