// Records of the cast queries: a person's billed parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"

namespace pellucine::db {

// One cast row of a person with its film; CheckedAt is the film's
// cast_checked_at, '' when never stored.
struct ListPersonMovieCastRow {
  int64_t MovieID = 0;
  int64_t Billing = 0;
  std::string Name;
  std::string Character;
  std::optional<std::string> ProfilePath;
  std::string CheckedAt;
};
core::Status ScanRow(Row& r, ListPersonMovieCastRow& out);

// The series twin of ListPersonMovieCastRow.
struct ListPersonShowCastRow {
  int64_t ShowID = 0;
  int64_t Billing = 0;
  std::string Name;
  std::string Character;
  std::optional<std::string> ProfilePath;
  std::string CheckedAt;
};
core::Status ScanRow(Row& r, ListPersonShowCastRow& out);

}  // namespace pellucine::db
