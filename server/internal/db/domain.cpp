/*
 * Helpers behind Transaction: BeginOwn begins a write transaction only on a handle, never inside a
 * transaction; Finish commits a success, or rolls back and keeps the original error.
 */
#include "db/domain.h"

namespace pellucine::db::detail {

core::Result<std::unique_ptr<Tx>> BeginOwn(const core::Context& ctx, DBTX& on) {
  DB* handle = on.Handle();
  if (!handle) return core::Fail("queries do not own a transaction-capable connection");
  return handle->Begin(ctx);
}

core::Status Finish(Tx& tx, core::Status result) {
  if (!result) {
    (void)tx.Rollback();
    return result;
  }
  return tx.Commit();
}

}  // namespace pellucine::db::detail
