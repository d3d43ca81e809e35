// The query layer: one method per SQL statement, over a database handle or a
// transaction. Each domain keeps its row records in db/records_<domain>.h,
// its method declarations in db/queries_<domain>.inc and its methods in
// db/queries_<domain>.cpp (see README.md).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"
#include "db/errors.h"
#include "db/stored_time.h"
#include "db/values.h"

// Row records, one line per domain, in alphabetical order.
#include "db/records_file_item.h"
#include "db/records_library.h"
#include "db/records_library_move.h"
#include "db/records_match.h"
#include "db/records_media_file.h"
#include "db/records_passkeys.h"
#include "db/records_settings.h"
#include "db/records_title.h"
#include "db/records_users.h"

namespace pellucine::db {

class Queries {
 public:
  // Wraps the handle or transaction; no other work.
  explicit Queries(DBTX& db) : db_(&db) {}

  // A Queries bound to a transaction that the caller began; the caller
  // commits or rolls back.
  Queries WithTx(Tx& tx) const { return Queries(tx); }

  // Runs fn inside one write transaction (BEGIN IMMEDIATE) with a Queries
  // bound to it: commits when fn succeeds, rolls back when it fails (and
  // returns its error unchanged) or throws. Refused on a Queries that is
  // itself bound to a transaction: transactions don't nest.
  core::Status Transaction(const core::Context& ctx, const std::function<core::Status(Queries&)>& fn) const;

  DBTX& db() const { return *db_; }

  // Query methods, one line per domain, in alphabetical order.
#include "db/queries_file_item.inc"
#include "db/queries_library.inc"
#include "db/queries_library_move.inc"
#include "db/queries_match.inc"
#include "db/queries_media_file.inc"
#include "db/queries_passkeys.inc"
#include "db/queries_settings.inc"
#include "db/queries_title.inc"
#include "db/queries_users.inc"

 private:
  DBTX* db_;
};

inline Queries New(DBTX& db) { return Queries(db); }

}  // namespace pellucine::db
