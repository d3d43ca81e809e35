// Rows of the server-wide settings and the per-user preferences.
#pragma once

#include <cstdint>
#include <string>

#include "db/db.h"
#include "db/values.h"

namespace pellucine::db {

// One row of settings.
struct Setting {
  std::string Key;        // "key"
  std::string Value;      // "value"
  std::string UpdatedAt;  // "updated_at", stored time
};
core::Status ScanRow(Row& r, Setting& out);

struct ListUserPreferencesRow {
  std::string Key;
  std::string Value;
};
core::Status ScanRow(Row& r, ListUserPreferencesRow& out);

}  // namespace pellucine::db
