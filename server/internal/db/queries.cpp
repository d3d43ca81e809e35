#include "db/queries.h"

namespace pellucine::db {

core::Status Queries::Transaction(const core::Context& ctx,
                                  const std::function<core::Status(Queries&)>& fn) const {
  DB* handle = db_->Handle();
  if (!handle) return core::Fail("queries do not own a transaction-capable connection");
  auto tx = TRY(handle->Begin(ctx));
  Queries q(*tx);
  // An exception from fn unwinds through tx, whose destructor rolls back.
  auto result = fn(q);
  if (!result) {
    (void)tx->Rollback();
    return result;
  }
  return tx->Commit();
}

}  // namespace pellucine::db
