// Accounts and their sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_users.h"

namespace pellucine::db {

// Runs the account and session SQL for a database passed to the constructor it takes from Domain.
// Each call goes straight to the database without caching anything, and the session methods take
// the current time as a string instead of reading a clock.
class UserQueries : public Domain {
 public:
  using Domain::Domain;

  // Returns the total number of accounts.
  core::Result<int64_t> CountUsers(const core::Context& ctx);
  core::Result<User> CreateUser(const core::Context& ctx, std::string_view name, std::string_view password_hash,
                                int64_t is_admin);
  core::Result<User> GetUser(const core::Context& ctx, int64_t id);
  // Matches names ignoring ASCII case only; no row gives an error that Is kErrNoRows.
  core::Result<User> GetUserByName(const core::Context& ctx, std::string_view name);
  core::Result<std::vector<User>> ListUsers(const core::Context& ctx);
  core::Status UpdateUserPassword(const core::Context& ctx, std::string_view password_hash, int64_t id);
  core::Status SetUserRecordHistory(const core::Context& ctx, int64_t record_history, int64_t id);
  core::Status SetUserSeerrUser(const core::Context& ctx, std::optional<int64_t> seerr_user_id, int64_t id);
  core::Status DeleteUser(const core::Context& ctx, int64_t id);
  core::Status CreateSession(const core::Context& ctx, const CreateSessionParams& p);
  // Finds a session by token hash only while its expires_at is later than `now`.
  core::Result<GetSessionRow> GetSession(const core::Context& ctx, std::string_view token_hash, std::string_view now);
  core::Result<GetActiveSessionByIDRow> GetActiveSessionByID(const core::Context& ctx, std::string_view public_id,
                                                             std::string_view now);
  // Reports the owner whether or not the session has expired.
  core::Result<int64_t> GetSessionOwner(const core::Context& ctx, std::string_view public_id);
  core::Result<std::vector<ListSessionsRow>> ListSessions(const core::Context& ctx, std::string_view now);
  core::Result<std::vector<ListUserSessionsRow>> ListUserSessions(const core::Context& ctx, int64_t user_id,
                                                                  std::string_view now);
  // The arguments are the last-seen time, new expiry and IP, followed by the token hash that picks
  // the row.
  core::Status TouchSession(const core::Context& ctx, std::string_view last_seen_at, std::string_view expires_at,
                            std::string_view last_ip, std::string_view token_hash);
  core::Status DeleteSession(const core::Context& ctx, std::string_view token_hash);
  core::Status DeleteSessionByPublicID(const core::Context& ctx, std::string_view public_id);
  core::Status DeleteUserSessions(const core::Context& ctx, int64_t user_id);
  // Deletes every session of the user except the one with the given token hash.
  core::Status DeleteUserSessionsExcept(const core::Context& ctx, int64_t user_id, std::string_view token_hash);
  core::Status DeleteExpiredSessions(const core::Context& ctx, std::string_view now);
};

}  // namespace pellucine::db
