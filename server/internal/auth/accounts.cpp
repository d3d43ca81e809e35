// The admin's account list and account switches: the account rows are the
// service's, so the endpoints read and change them here.
#include "auth/service.h"

namespace pellucine::auth {

core::Result<std::vector<std::pair<db::User, int64_t>>> Service::ListAccounts(const core::Context& ctx) {
  auto users = TRY(q_.ListUsers(ctx));
  auto counts = TRY(q_.CountPasskeysByUser(ctx));
  std::vector<std::pair<db::User, int64_t>> out;
  out.reserve(users.size());
  for (auto& u : users) {
    int64_t passkeys = 0;
    for (const auto& c : counts)
      if (c.UserID == u.ID) passkeys = c.Passkeys;
    out.emplace_back(std::move(u), passkeys);
  }
  return out;
}

core::Result<db::User> Service::GetAccount(const core::Context& ctx, int64_t user_id) {
  return q_.GetUser(ctx, user_id);
}

core::Status Service::SetRecordHistory(const core::Context& ctx, int64_t user_id, bool record) {
  return q_.SetUserRecordHistory(ctx, db::BoolInt(record), user_id);
}

}  // namespace pellucine::auth
