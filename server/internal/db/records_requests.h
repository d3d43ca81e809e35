// Records of the request and problem queries and of the library look-ups
// by TMDB id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"

namespace pellucine::db {

// A row of requests: one person's request for one title.
struct Request {
  int64_t ID = 0;
  int64_t UserID = 0;
  std::string MediaType;  // "movie" or "tv"
  int64_t TmdbID = 0;
  std::string Title;
  std::optional<int64_t> Year;
  std::optional<std::string> PosterPath;
  std::string Seasons;  // JSON array of season numbers
  std::string Status;
  std::optional<std::string> Note;
  std::optional<int64_t> IntegrationID;
  std::optional<int64_t> DecidedBy;
  std::optional<std::string> DecidedAt;
  std::string CreatedAt;
  std::string UpdatedAt;
};
core::Status ScanRow(Row& r, Request& out);
// The columns of requests in table order, as ScanRow reads them.
#define PELLUCINE_REQUEST_COLUMNS \
  "id, user_id, media_type, tmdb_id, title, year, poster_path, seasons, status, note,\n" \
  "  integration_id, decided_by, decided_at, created_at, updated_at"

// A request's fields followed by the requester's name.
struct GetRequestRow : Request {
  std::string UserName;
};
core::Status ScanRow(Row& r, GetRequestRow& out);
using ListOpenRequestsRow = GetRequestRow;
using ListRequestsForMediaRow = GetRequestRow;
using ListUserRequestsRow = GetRequestRow;

// A row of problems: one problem report.
struct Problem {
  int64_t ID = 0;
  int64_t UserID = 0;
  std::string ItemType;  // "movie" or "episode"
  int64_t ItemID = 0;
  std::optional<int64_t> MediaFileID;
  std::string Kind;
  std::string Note;
  std::string Details;
  std::string Status;  // "open" or "resolved"
  std::optional<int64_t> ResolvedBy;
  std::optional<std::string> ResolvedAt;
  std::string CreatedAt;
};
core::Status ScanRow(Row& r, Problem& out);
// The columns of problems in table order, as ScanRow reads them.
#define PELLUCINE_PROBLEM_COLUMNS \
  "id, user_id, item_type, item_id, media_file_id, kind, note, details, status, resolved_by,\n" \
  "  resolved_at, created_at"

// A report's fields followed by the reporter's name.
struct ListOpenProblemsRow : Problem {
  std::string UserName;
};
core::Status ScanRow(Row& r, ListOpenProblemsRow& out);

struct GetLibraryMovieByTMDBRow {
  int64_t ID = 0;
  int64_t LibraryID = 0;
};
core::Status ScanRow(Row& r, GetLibraryMovieByTMDBRow& out);
using GetLibraryShowByTMDBRow = GetLibraryMovieByTMDBRow;

// One season of one library's copy of a show.
struct ListSeasonAvailabilityByTMDBRow {
  int64_t Number = 0;
  int64_t EpisodeCount = 0;    // the count TMDB gives
  int64_t AvailableCount = 0;  // episodes with a present file, file-named ones aside
  int64_t AiredCount = 0;      // episodes aired by the date ('' counts as aired)
};
core::Status ScanRow(Row& r, ListSeasonAvailabilityByTMDBRow& out);

}  // namespace pellucine::db
