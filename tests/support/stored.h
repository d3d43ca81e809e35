// For black-box tests that read what the server stored, after it stopped or
// beside it: one number from the database file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "db/db.h"
#include "db/stmt.h"

namespace pellucine::testsupport {

// The one integer sql gives on the database at db_path; -1 when it can't be read.
inline int64_t CountOf(const std::filesystem::path& db_path, const std::string& sql) {
  auto database = pellucine::db::Open(db_path.string());
  if (!database) return -1;
  pellucine::core::Context ctx;
  auto n = pellucine::db::One<int64_t>(**database, ctx, sql, {});
  (*database)->Close();
  return n ? *n : -1;
}

}  // namespace pellucine::testsupport
