// Failures of the database layer that callers branch on.
#pragma once

#include <string>

#include "core/error.h"

namespace pellucine::db {

// A single-row query found no row. Callers test err.Is(kErrNoRows) to tell a
// missing row from a failure of the database.
inline constexpr core::Code kErrNoRows{"sql: no rows in result set"};

// The payload of every error that SQLite itself reported, recoverable anywhere
// in a wrapped chain with err.As<SqliteError>().
struct SqliteError {
  int code = 0;  // the extended result code
  int Primary() const { return code & 0xff; }
};

// An error carrying SQLite's extended result code and its message.
core::Error MakeSqliteError(int extended_code, std::string message);

// True when the error, or an error it wraps, is SQLite's busy result
// (primary code 5), whatever its extended code.
bool IsBusy(const core::Error& err);
// True for SQLite's database-or-disk-full result (primary code 13).
bool IsDiskFull(const core::Error& err);
// True for a failed primary key (1555) or unique (2067) constraint.
bool IsUniqueViolation(const core::Error& err);

}  // namespace pellucine::db
