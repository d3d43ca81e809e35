// The account service: users, passwords, sessions, signed tokens and
// confirmations behind one object, with the limiters and admission caps that
// slow down guessing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "auth/challenge.h"
#include "auth/confirmations.h"
#include "auth/keys.h"
#include "auth/limiter.h"
#include "auth/middleware.h"
#include "auth/password.h"
#include "auth/request.h"
#include "auth/signed.h"
#include "auth/types.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "db/queries_passkeys.h"
#include "db/queries_users.h"
#include "netguard/guard.h"

namespace pellucine::auth {

// The query domains the account service owns.
using Queries = db::Domains<db::UserQueries, db::PasskeyQueries>;

inline constexpr core::Code kErrSetupCompleted{"setup already completed"};

inline constexpr std::chrono::hours kDefaultSessionTTL{24 * 30};
inline constexpr std::chrono::hours kDefaultDeviceTTL{24 * 365};
inline constexpr size_t kMaxNameLength = 64;

// A media token as the API hands it out.
struct MediaToken {
  std::string Token;
  core::TimePoint ExpiresAt{};
  std::string Param = "access_token";
};
void to_json(nlohmann::json& j, const MediaToken& t);

// A password sign-in or setup: the account and its new session.
struct SignIn {
  User user;
  Grant grant;
};

// Session token helpers.
core::Result<std::string> newToken();  // 64 hexadecimal characters
core::Result<std::string> newID();     // 16 hexadecimal characters
std::string hashToken(std::string_view token);
// Trimmed, then cut to at most n bytes without splitting a UTF-8 character.
std::string clip(std::string_view text, size_t n);

class Service final : public Authenticator {
 public:
  // A session lifetime below 1 ns means 30 days. The clock defaults to the
  // system clock. New password hashes use hash (tests and benchmarks choose
  // cheaper ones). A fresh random media key is set until SetMediaKey.
  Service(const Queries& q, core::Duration session_ttl, bool secure, const core::Clock* clock = nullptr,
          const HashParams& hash = kDefaultHashParams);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void SetDeviceTTL(core::Duration ttl) { deviceTTL_ = ttl; }
  void SetChallenge(std::shared_ptr<Challenge> c) { challenge_ = std::move(c); }
  // Hexadecimal text of at least 16 bytes; the key is unchanged on failure.
  core::Status SetMediaKey(std::string_view hex);

  // Sessions.
  core::Result<Grant> CreateSession(const core::Context& ctx, const netguard::Info* net, int64_t user_id,
                                    const Client& client);
  core::Result<std::pair<User, bool>> authenticate(const core::Context& ctx, const netguard::Info* net,
                                                   std::string_view token) override;
  core::Result<User> sessionUser(const core::Context& ctx, std::string_view token_hash, const core::Code& missing);
  core::Result<User> ValidateSession(const core::Context& ctx, std::string_view token);
  core::Result<User> ValidateSignIn(const core::Context& ctx, std::string_view public_id);
  core::Result<std::vector<Session>> Sessions(const core::Context& ctx, int64_t user_id,
                                              std::string_view current_token);
  core::Result<int64_t> SessionOwner(const core::Context& ctx, std::string_view public_id);
  core::Status Revoke(const core::Context& ctx, std::string_view public_id);
  core::Status Logout(const core::Context& ctx, std::string_view token);
  core::Status Reap(const core::Context& ctx);

  // Set-Cookie values for the session cookie.
  std::string SetCookie(const netguard::Info* net, std::string_view token) const override;
  std::string ClearCookie(const netguard::Info* net) const;

  // Signed tokens.
  core::Result<std::pair<std::string, core::TimePoint>> IssueMediaToken(const core::Context& ctx,
                                                                        const netguard::Info* net,
                                                                        std::string_view session_token);
  core::Result<MediaToken> MediaTokenFor(const core::Context& ctx, const netguard::Info* net,
                                         std::string_view session_token);
  core::Result<User> AuthenticateMedia(const core::Context& ctx, std::string_view token) override;
  core::Result<std::pair<std::string, core::TimePoint>> IssueCastToken(const core::Context& ctx,
                                                                       const netguard::Info* net,
                                                                       std::string_view session_token);
  core::Result<std::pair<std::string, core::TimePoint>> RenewCastToken(const core::Context& ctx,
                                                                       std::string_view cast_token);
  core::Result<User> AuthenticateCast(const core::Context& ctx, std::string_view token) override;
  core::Result<std::pair<std::string, core::TimePoint>> IssueOfflineToken(const core::Context& ctx,
                                                                          const netguard::Info* net,
                                                                          std::string_view session_token,
                                                                          std::string_view record_id);
  core::Result<std::pair<User, std::string>> AuthenticateOffline(const core::Context& ctx,
                                                                 std::string_view token) override;

  // Throttling and the password check; k is throttleKeys of the client and
  // the name, made once per sign-in.
  core::Status throttled(const netguard::Info* net, const ThrottleKeys& k);
  core::Result<Admission> admitPassword(const core::Context& ctx, std::string_view key);
  core::Result<Admission> admitChallenge();
  core::Status passChallenge(const core::Context& ctx, const netguard::Info* net, std::string_view check_token);
  core::Result<db::User> checkPassword(const core::Context& ctx, const ThrottleKeys& k, std::string_view name,
                                       std::string_view password);
  core::Result<User> CheckPassword(const core::Context& ctx, const netguard::Info* net, std::string_view name,
                                   std::string_view password);

  // Confirmations.
  core::Status ConfirmPassword(const core::Context& ctx, const netguard::Info* net, std::string_view password,
                               const User& user);
  // The caller holds the grant lock.
  void recordConfirmation(const User& user, bool passkey);
  std::optional<ConfirmationInfo> Confirmation(const User& user);
  bool Confirmed(const User& user) { return Confirmation(user).has_value(); }
  bool ConfirmedByPasskey(const User& user);

  // Accounts.
  core::Result<bool> SetupRequired(const core::Context& ctx);
  core::Result<SignIn> Setup(const core::Context& ctx, const netguard::Info* net, std::string_view name,
                             std::string_view password, std::string_view check_token, const Client& client);
  core::Result<SignIn> Login(const core::Context& ctx, const netguard::Info* net, std::string_view name,
                             std::string_view password, std::string_view check_token, const Client& client);
  core::Result<User> CreateUser(const core::Context& ctx, std::string_view name, std::string_view password,
                                bool admin);
  // A person's own change: keeps the given session, ends the others.
  core::Status ChangePassword(const core::Context& ctx, int64_t user_id, std::string_view new_password,
                              std::string_view session_token);
  // An admin's reset: ends every session; removes passkeys when asked and
  // returns how many.
  core::Result<int64_t> ResetPassword(const core::Context& ctx, int64_t user_id, std::string_view new_password,
                                      bool remove_passkeys);
  core::Status DeleteUser(const core::Context& ctx, int64_t user_id);
  // The admin's view of accounts: every account with its number of passkeys,
  // one account (kErrNoRows when there is none), and its history switch.
  core::Result<std::vector<std::pair<db::User, int64_t>>> ListAccounts(const core::Context& ctx);
  core::Result<db::User> GetAccount(const core::Context& ctx, int64_t user_id);
  core::Status SetRecordHistory(const core::Context& ctx, int64_t user_id, bool record);

  // The authentication step for the HTTP layer.
  auth::Middleware Middleware(Routes routes) { return auth::Middleware(*this, std::move(routes)); }

  core::Duration ttl() const { return ttl_; }

 private:
  core::Result<int64_t> changePassword(const core::Context& ctx, int64_t user_id, std::string_view new_password,
                                       std::string_view keep_token, bool remove_passkeys);
  core::Result<std::pair<std::string, core::TimePoint>> issueFor(const core::Context& ctx, const netguard::Info* net,
                                                                 std::string_view session_token,
                                                                 std::string_view prefix, core::Duration lifetime,
                                                                 std::string_view extra);
  std::shared_ptr<const TokenSigner> signer() const;
  core::Duration lifetimeOf(std::string_view kind) const;
  core::TimePoint now() const { return clock_->Now(); }

  mutable Queries q_;  // a handle wrapper; its methods are not const
  const HashParams hash_;
  core::Duration ttl_;
  core::Duration deviceTTL_ = kDefaultDeviceTTL;
  bool secure_;
  const core::Clock* clock_;
  limiter limit_;
  clientLimit addrLimit_;
  limiter nameLimit_;
  clientLimit checkLimit_;
  limiter rejected_;
  std::shared_ptr<Challenge> challenge_;
  std::mutex setupMu_;
  std::mutex grantMu_;
  confirmations confirmed_;
  passwordAdmission passwords_;
  challengeAdmission challenges_;
  mutable std::mutex keyMu_;
  std::shared_ptr<const TokenSigner> mediaKey_;
};

}  // namespace pellucine::auth
