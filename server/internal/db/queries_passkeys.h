// Passkeys and their user handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_passkeys.h"

namespace pellucine::db {

// Passkey query methods, run on the connection that the inherited Domain constructors take.
class PasskeyQueries : public Domain {
 public:
  using Domain::Domain;

  // Keeps the first handle for a user; later calls for that user succeed without changing it.
  core::Status CreatePasskeyHandle(const core::Context& ctx, int64_t user_id, const Blob& handle);
  // Fails with kErrNoRows when the user has no handle.
  core::Result<Blob> GetPasskeyHandle(const core::Context& ctx, int64_t user_id);
  core::Status CreatePasskey(const core::Context& ctx, const CreatePasskeyParams& p);
  core::Result<Passkey> GetPasskeyByCredential(const core::Context& ctx, const Blob& credential_id);
  // Finds the passkey only if it belongs to user_id.
  core::Result<Passkey> GetUserPasskey(const core::Context& ctx, std::string_view public_id, int64_t user_id);
  core::Result<std::vector<Passkey>> ListUserPasskeys(const core::Context& ctx, int64_t user_id);
  core::Result<std::vector<Passkey>> ListUserPasskeysForSite(const core::Context& ctx, int64_t user_id,
                                                             std::string_view rp_id);
  core::Result<int64_t> CountUserPasskeys(const core::Context& ctx, int64_t user_id);
  core::Result<int64_t> CountUserPasskeysForSite(const core::Context& ctx, int64_t user_id, std::string_view rp_id);
  core::Result<bool> SiteHasPasskeys(const core::Context& ctx, std::string_view rp_id);
  core::Result<std::vector<CountPasskeysByUserRow>> CountPasskeysByUser(const core::Context& ctx);
  // Updates by id alone, storing the counter as given and stamping last_used_at.
  core::Status TouchPasskey(const core::Context& ctx, int64_t sign_count, int64_t backup_state, int64_t id);
  // Returns the count of renamed rows, which is 0 when the public id is not that user's.
  core::Result<int64_t> RenamePasskey(const core::Context& ctx, std::string_view name, std::string_view public_id,
                                      int64_t user_id);
  // Returns the count of deleted rows, which is 0 when the public id is not that user's.
  core::Result<int64_t> DeletePasskey(const core::Context& ctx, std::string_view public_id, int64_t user_id);
  core::Result<int64_t> DeleteUserPasskeys(const core::Context& ctx, int64_t user_id);
};

}  // namespace pellucine::db
