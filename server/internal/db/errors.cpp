/*
 * Builds SQLite-typed errors and classifies them by finding the SqliteError payload anywhere in a
 * wrapped chain. Busy and disk-full compare only the low byte, so every extended variant matches;
 * unique violations match exact extended codes.
 */
#include "db/errors.h"

#include <sqlite3.h>

namespace pellucine::db {

core::Error MakeSqliteError(int extended_code, std::string message) {
  return core::Error::Typed(SqliteError{extended_code}, std::move(message));
}

namespace {
const SqliteError* Find(const core::Error& err) { return err.As<SqliteError>(); }
}  // namespace

bool IsBusy(const core::Error& err) {
  const auto* e = Find(err);
  return e && e->Primary() == SQLITE_BUSY;
}

bool IsDiskFull(const core::Error& err) {
  const auto* e = Find(err);
  return e && e->Primary() == SQLITE_FULL;
}

bool IsUniqueViolation(const core::Error& err) {
  const auto* e = Find(err);
  return e && (e->code == SQLITE_CONSTRAINT_PRIMARYKEY || e->code == SQLITE_CONSTRAINT_UNIQUE);
}

}  // namespace pellucine::db
