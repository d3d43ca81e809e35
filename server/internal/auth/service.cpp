/*
 * Implements the account service: password setup and sign-in, sessions stored under the SHA-256 of
 * a random token, and signed media, cast and offline tokens bound to a session. Sign-in passes
 * through throttled, passChallenge, admitPassword and checkPassword, and checkPassword feeds
 * failures back into the limiters. grantMu_ is held wherever sessions are created or deleted,
 * passwords change or confirmations are recorded or read, so confirmed_ is pruned in the same
 * critical section that ends a session or account. The media signer sits behind keyMu_ as a shared
 * pointer, so each caller keeps one key for a whole verify-and-issue.
 */
#include "auth/service.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "auth/keys.h"
#include "auth/password.h"
#include "core/random.h"
#include "core/text.h"

namespace pellucine::auth {
namespace {

using namespace std::chrono_literals;

// limit_ is keyed by name plus client, addrLimit_ by address keys, and nameLimit_ by name alone.
// checkLimit_ counts failed sign-in checks per address, and rejected_ counts them server-wide.
constexpr policy kLimitPolicy{5, 30s, 15min, {}};
constexpr policy kAddrPolicy{20, 30s, 15min, {}};
constexpr policy kNamePolicy{50, {}, {}, 1h};
constexpr policy kCheckPolicy{20, {}, {}, 24h};
constexpr policy kRejectedPolicy{9, {}, {}, 1h};

// The one key under which rejected_ adds up failed checks from every address.
constexpr std::string_view kServerKey = "server";

// The stored hash an unknown name is checked against, so that it costs the
// same derivation as a known one.
std::string DecoyHash(const HashParams& p) {
  // Built from the service's own hash parameters, so changing them keeps the decoy's cost in step;
  // checkPassword ignores the result.
  return encodeHash(p.passes, p.memory_kib, p.threads, p.key_length, std::string(kSaltLength, '\0'),
                    std::string(p.key_length, '\0'));
}

// Leaves the sign-in ID and kind empty, because this user comes from an account row, not a
// session.
User FromRow(const db::User& row) { return User{"", "", row.ID, row.Name, row.IsAdmin == 1}; }

}  // namespace

void to_json(nlohmann::json& j, const MediaToken& t) {
  // ordered_json keeps the keys in this order in the output.
  j = nlohmann::ordered_json{{"token", t.Token}, {"expiresAt", JSONTime(t.ExpiresAt)}, {"param", t.Param}};
}

core::Result<std::string> newToken() { return core::RandomHex(32); }
core::Result<std::string> newID() { return core::RandomHex(8); }
// Sessions are stored and looked up by this hash; the raw token goes back to the client only.
std::string hashToken(std::string_view token) { return Sha256Hex(token); }

std::string clip(std::string_view text, size_t n) {
  text = core::Trim(text);
  if (text.size() <= n) return std::string(text);
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut));
}

Service::Service(const Queries& q, core::Duration session_ttl, bool secure, const core::Clock* clock,
                 const HashParams& hash)
    : q_(q),
      hash_(hash),
      ttl_(session_ttl < 1ns ? core::Duration(kDefaultSessionTTL) : session_ttl),
      secure_(secure),
      clock_(clock ? clock : &core::SystemClock::Instance()),
      limit_(kLimitPolicy, clock_),
      addrLimit_(kAddrPolicy, clock_),
      nameLimit_(kNamePolicy, clock_),
      checkLimit_(kCheckPolicy, clock_),
      rejected_(kRejectedPolicy, clock_) {
  // Starts with a random key, so tokens work within this process until SetMediaKey installs a
  // lasting one.
  auto key = DecodeMediaKey(NewMediaKey());
  mediaKey_ = std::make_shared<const TokenSigner>(*key, clock_);
}

core::Status Service::SetMediaKey(std::string_view hex) {
  // A bad key returns here, before the swap, leaving the current signer in place.
  auto key = TRY(DecodeMediaKey(hex));
  auto signer = std::make_shared<const TokenSigner>(key, clock_);
  // Only the pointer swap is done under keyMu_; decoding and building the signer happen outside
  // it.
  std::lock_guard lock(keyMu_);
  mediaKey_ = std::move(signer);
  return {};
}

std::shared_ptr<const TokenSigner> Service::signer() const {
  std::lock_guard lock(keyMu_);
  // Returns a copy of the shared pointer, so a signer in use survives a concurrent SetMediaKey.
  return mediaKey_;
}

core::Duration Service::lifetimeOf(std::string_view kind) const {
  // Every kind other than the device kind gets the browser lifetime ttl_.
  return kind == kKindDevice ? deviceTTL_ : ttl_;
}

// ---- sessions ----

core::Result<Grant> Service::CreateSession(const core::Context& ctx, const netguard::Info* net, int64_t user_id,
                                           const Client& client) {
  // Any kind the client names other than device is stored as browser.
  const std::string kind(client.Kind == kKindDevice ? kKindDevice : kKindBrowser);
  auto token = TRY(newToken());
  auto public_id = TRY(newID());
  const core::TimePoint expiry = now() + lifetimeOf(kind);
  db::CreateSessionParams p;
  p.TokenHash = hashToken(token);
  p.PublicID = public_id;
  p.UserID = user_id;
  // Client-supplied text is trimmed and clipped to fixed byte limits before it is stored.
  p.UserAgent = clip(client.UserAgent, 200);
  p.ExpiresAt = db::FormatTime(expiry);
  p.Kind = kind;
  p.DeviceKey = clip(client.DeviceKey, 64);
  p.Name = clip(client.Name, 64);
  p.Product = clip(client.Product, 64);
  p.Platform = clip(client.Platform, 32);
  p.Version = clip(client.Version, 32);
  p.LastIp = netguard::ClientIP(net);
  p.Model = clip(client.Model, 64);
  TRY(q_.CreateSession(ctx, p));
  // The raw token leaves the service only here; the row holds its hash.
  return Grant{std::move(token), std::move(public_id), kind, expiry};
}

core::Result<std::pair<User, bool>> Service::authenticate(const core::Context& ctx, const netguard::Info* net,
                                                          std::string_view token) {
  // An empty token fails without a query.
  if (token.empty()) return core::Fail(kErrNotSignedIn);
  const core::TimePoint t = now();
  const std::string hash = hashToken(token);
  // The lookup is given the current time, and a missing row becomes kErrNotSignedIn.
  auto row = TRY(core::Recode(q_.GetSession(ctx, hash, db::FormatTime(t)), db::kErrNoRows, kErrNotSignedIn));
  const auto since = t - db::ParseTime(row.LastSeenAt);
  const std::string addr = netguard::ClientIP(net);
  bool touched = false;
  // Writes back when the session was last seen over an hour ago, or the address changed and over a
  // minute has passed. For example, a new address 30 s after the last write causes no write; after
  // 2 min it does. Each write also pushes the expiry to now plus the kind's lifetime.
  if (since > 1h || (!addr.empty() && addr != row.LastIp && since > 1min)) {
    // touched only reports whether the write succeeded; a failed touch does not fail
    // authentication.
    touched = bool(q_.TouchSession(ctx, db::FormatTime(t), db::FormatTime(t + lifetimeOf(row.Kind)), addr, hash));
  }
  return std::pair{User{row.PublicID, row.Kind, row.UserID, row.Name, row.IsAdmin == 1}, touched};
}

core::Result<User> Service::sessionUser(const core::Context& ctx, std::string_view token_hash,
                                        const core::Code& missing) {
  // The caller chooses the error code for a missing or expired session.
  auto row = TRY(core::Recode(q_.GetSession(ctx, token_hash, db::FormatTime(now())), db::kErrNoRows, missing));
  return User{row.PublicID, row.Kind, row.UserID, row.Name, row.IsAdmin == 1};
}

core::Result<User> Service::ValidateSession(const core::Context& ctx, std::string_view token) {
  if (token.empty()) return core::Fail(kErrNotSignedIn);
  return sessionUser(ctx, hashToken(token), kErrNotSignedIn);
}

core::Result<User> Service::ValidateSignIn(const core::Context& ctx, std::string_view public_id) {
  auto row = TRY(
      core::Recode(q_.GetActiveSessionByID(ctx, public_id, db::FormatTime(now())), db::kErrNoRows, kErrNotSignedIn));
  return User{row.PublicID, "", row.UserID, row.Name, row.IsAdmin != 0};
}

core::Result<std::vector<Session>> Service::Sessions(const core::Context& ctx, int64_t user_id,
                                                     std::string_view current_token) {
  const std::string stamp = db::FormatTime(now());
  // A user_id of 0 lists the sessions of every user.
  auto rows = TRY(user_id == 0 ? q_.ListSessions(ctx, stamp) : q_.ListUserSessions(ctx, user_id, stamp));
  const std::string current = current_token.empty() ? "" : hashToken(current_token);
  std::vector<Session> out;
  out.reserve(rows.size());
  for (auto& r : rows) {
    Session s;
    s.ID = r.PublicID;
    s.UserID = r.UserID;
    s.UserName = r.UserName;
    s.Kind = r.Kind;
    s.Name = r.Name;
    s.Product = r.Product;
    s.Platform = r.Platform;
    s.Version = r.Version;
    s.Model = r.Model;
    s.DeviceID = r.DeviceKey;
    s.UserAgent = r.UserAgent;
    s.LastIP = r.LastIp;
    s.CreatedAt = db::ParseTime(r.CreatedAt);
    s.LastSeenAt = db::ParseTime(r.LastSeenAt);
    s.ExpiresAt = db::ParseTime(r.ExpiresAt);
    // Compared in constant time; with no current token, no session is marked current.
    s.Current = !current.empty() && ConstantTimeEqual(current, r.TokenHash);
    out.push_back(std::move(s));
  }
  return out;
}

core::Result<int64_t> Service::SessionOwner(const core::Context& ctx, std::string_view public_id) {
  return core::Recode(q_.GetSessionOwner(ctx, public_id), db::kErrNoRows, kErrSessionNotFound);
}

core::Status Service::Revoke(const core::Context& ctx, std::string_view public_id) {
  // Holding grantMu_ keeps the deletion and the dropped confirmation together with respect to
  // ConfirmPassword.
  std::lock_guard lock(grantMu_);
  TRY(q_.DeleteSessionByPublicID(ctx, public_id));
  confirmed_.dropSignIn(public_id);
  return {};
}

core::Status Service::Logout(const core::Context& ctx, std::string_view token) {
  std::lock_guard lock(grantMu_);
  // Validating first fails unknown tokens and yields the SignInID whose confirmation must go.
  auto user = TRY(ValidateSession(ctx, token));
  TRY(q_.DeleteSession(ctx, hashToken(token)));
  confirmed_.dropSignIn(user.SignInID);
  return {};
}

core::Status Service::Reap(const core::Context& ctx) { return q_.DeleteExpiredSessions(ctx, db::FormatTime(now())); }

std::string Service::SetCookie(const netguard::Info* net, std::string_view token) const {
  // Marked Secure when configured so, or when the guard saw HTTPS.
  const bool secure = secure_ || (net && net->HTTPS);
  // Max-Age is the browser lifetime ttl_ in whole seconds.
  return SessionCookieHeader(token, std::chrono::duration_cast<std::chrono::seconds>(ttl_).count(), secure);
}

std::string Service::ClearCookie(const netguard::Info* net) const {
  // An empty value with Max-Age=0 tells the browser to drop the cookie.
  return SessionCookieHeader("", -1, secure_ || (net && net->HTTPS));
}

// ---- signed tokens ----

core::Result<std::pair<std::string, core::TimePoint>> Service::issueFor(const core::Context& ctx,
                                                                        const netguard::Info* net,
                                                                        std::string_view session_token,
                                                                        std::string_view prefix,
                                                                        core::Duration lifetime,
                                                                        std::string_view extra) {
  // The session must authenticate, and that call may touch it.
  TRY(authenticate(ctx, net, session_token));
  // The payload is the raw digest of the session token plus any extra bytes. Verifiers hex-encode
  // the digest back into the stored hash and look the session up, so a signed token stops working
  // once its session ends.
  std::string payload = Sha256(session_token);
  payload.append(extra);
  return signer()->issueSigned(prefix, lifetime, payload);
}

core::Result<std::pair<std::string, core::TimePoint>> Service::IssueMediaToken(const core::Context& ctx,
                                                                               const netguard::Info* net,
                                                                               std::string_view session_token) {
  return issueFor(ctx, net, session_token, kMediaTokenPrefix, kMediaTokenTTL, "");
}

core::Result<MediaToken> Service::MediaTokenFor(const core::Context& ctx, const netguard::Info* net,
                                                std::string_view session_token) {
  auto [token, expiry] = TRY(IssueMediaToken(ctx, net, session_token));
  // Param names the query parameter that MediaTokenFrom reads back.
  return MediaToken{std::move(token), expiry, "access_token"};
}

core::Result<User> Service::AuthenticateMedia(const core::Context& ctx, std::string_view token) {
  auto payload = signer()->verifySigned(kMediaTokenPrefix, token);
  if (!payload) return core::Fail(kErrBadMediaToken);
  return sessionUser(ctx, core::HexEncode(*payload), kErrBadMediaToken);
}

core::Result<std::pair<std::string, core::TimePoint>> Service::IssueCastToken(const core::Context& ctx,
                                                                              const netguard::Info* net,
                                                                              std::string_view session_token) {
  return issueFor(ctx, net, session_token, kCastTokenPrefix, kCastTokenTTL, "");
}

core::Result<std::pair<std::string, core::TimePoint>> Service::RenewCastToken(const core::Context& ctx,
                                                                              std::string_view cast_token) {
  // One signer snapshot serves both the verify and the reissue, so a key swap in between cannot
  // split them.
  auto s = signer();
  auto payload = s->verifySigned(kCastTokenPrefix, cast_token);
  if (!payload) return core::Fail(kErrBadCastToken);
  TRY(sessionUser(ctx, core::HexEncode(*payload), kErrBadCastToken));
  // Reuses the verified payload, so the renewed token stays bound to the same session without the
  // session token.
  return s->issueSigned(kCastTokenPrefix, kCastTokenTTL, *payload);
}

core::Result<User> Service::AuthenticateCast(const core::Context& ctx, std::string_view token) {
  auto payload = signer()->verifySigned(kCastTokenPrefix, token);
  if (!payload) return core::Fail(kErrBadCastToken);
  return sessionUser(ctx, core::HexEncode(*payload), kErrBadCastToken);
}

core::Result<std::pair<std::string, core::TimePoint>> Service::IssueOfflineToken(const core::Context& ctx,
                                                                                 const netguard::Info* net,
                                                                                 std::string_view session_token,
                                                                                 std::string_view record_id) {
  // Record IDs must be 1 to kMaxOfflineRecordIDLength bytes.
  if (record_id.empty() || record_id.size() > kMaxOfflineRecordIDLength) {
    return core::Fail("offline token: bad record ID");
  }
  return issueFor(ctx, net, session_token, kOfflineTokenPrefix, kOfflineTokenTTL, record_id);
}

core::Result<std::pair<User, std::string>> Service::AuthenticateOffline(const core::Context& ctx,
                                                                        std::string_view token) {
  auto payload = signer()->verifySigned(kOfflineTokenPrefix, token, kTokenBodyLength + 1,
                                        kTokenBodyLength + kMaxOfflineRecordIDLength);
  if (!payload) return core::Fail(kErrBadOfflineToken);
  // The first 32 bytes are the session digest; the bytes after them are the record ID given at
  // issue.
  auto user = TRY(sessionUser(ctx, core::HexEncode(payload->substr(0, 32)), kErrBadOfflineToken));
  return std::pair{std::move(user), payload->substr(32)};
}

// ---- throttling ----

core::Status Service::throttled(const netguard::Info* net, const ThrottleKeys& k) {
  core::Duration wait{};
  // The per-name limit does not apply on the home network.
  if (!(net && net->Home)) wait = std::max(wait, nameLimit_.wait(k.name));
  if (!k.nameClient.empty()) wait = std::max(wait, limit_.wait(k.nameClient));
  // Takes the longest wait of the limiters that apply; any wait above zero throttles the request.
  wait = std::max(wait, addrLimit_.wait(k.own, k.shared));
  if (wait > core::Duration::zero()) return core::Fail(MakeThrottled(wait, ""));
  return {};
}

core::Result<Admission> Service::admitPassword(const core::Context& ctx, std::string_view key) {
  return passwords_.admit(ctx, key);
}

core::Result<Admission> Service::admitChallenge() { return challenges_.admit(); }

core::Status Service::passChallenge(const core::Context& ctx, const netguard::Info* net,
                                    std::string_view check_token) {
  // Copies the shared pointer once; with no challenge, or none required, the check passes.
  auto challenge = challenge_;
  if (!challenge || !challenge->Required()) return {};
  const auto k = limitKeys(net);
  if (auto w = checkLimit_.wait(k.own, k.shared); w > core::Duration::zero()) {
    return core::Fail(MakeThrottled(w, "failed sign-in checks from this address"));
  }
  const bool scarce = challenge->Scarce();
  const bool home = net && net->Home;
  // Away from home, a scarce challenge also honours the server-wide count of failed checks.
  if (scarce && !home) {
    if (auto w = rejected_.wait(kServerKey); w > core::Duration::zero()) {
      return core::Fail(MakeThrottled(w, "failed sign-in checks on this server"));
    }
  }
  // The admission is held for the duration of Verify.
  auto admission = TRY(admitChallenge());
  auto result = challenge->Verify(ctx, check_token, netguard::ClientIP(net));
  // Only kErrCheckFailed charges the limiters; other errors pass through uncharged.
  // kErrNotSendable is also left out of the server-wide count.
  if (!result && result.error().Is(kErrCheckFailed)) {
    addrLimit_.fail(k.own, k.shared);
    checkLimit_.fail(k.own, k.shared);
    if (scarce && !result.error().Is(kErrNotSendable)) rejected_.fail(kServerKey);
  }
  return result;
}

core::Result<db::User> Service::checkPassword(const core::Context& ctx, const ThrottleKeys& k,
                                              std::string_view name, std::string_view password) {
  // The name is trimmed, as CreateUser trims it before storing.
  auto row = q_.GetUserByName(ctx, core::Trim(name));
  if (row) {
    if (VerifyPassword(row->PasswordHash, password)) {
      // Success clears only the name-and-client limiter.
      if (!k.nameClient.empty()) limit_.succeed(k.nameClient);
      return std::move(*row);
    }
  } else {
    (void)VerifyPassword(DecoyHash(hash_), password);
  }
  // Each failure charges the name-and-client, address and name limiters.
  if (!k.nameClient.empty()) limit_.fail(k.nameClient);
  addrLimit_.fail(k.own, k.shared);
  nameLimit_.fail(k.name);
  return core::Fail(kErrInvalidLogin);
}

core::Result<User> Service::CheckPassword(const core::Context& ctx, const netguard::Info* net,
                                          std::string_view name, std::string_view password) {
  const auto k = throttleKeys(net, name);
  // Waiting for admission comes first, so throttled then sees failures recorded while this call
  // was queued.
  auto admission = TRY(admitPassword(ctx, k.nameClient));
  TRY(throttled(net, k));
  auto row = TRY(checkPassword(ctx, k, name, password));
  return FromRow(row);
}

// ---- confirmations ----

core::Status Service::ConfirmPassword(const core::Context& ctx, const netguard::Info* net,
                                      std::string_view password, const User& user) {
  const auto k = throttleKeys(net, user.Name);
  auto admission = TRY(admitPassword(ctx, k.nameClient));
  TRY(throttled(net, k));
  auto checked = TRY(checkPassword(ctx, k, user.Name, password));
  // After the lock, the sign-in must still be active, the user must be the same throughout, and
  // the password must be unchanged since it was checked.
  std::lock_guard lock(grantMu_);
  auto active = TRY(ValidateSignIn(ctx, user.SignInID));
  auto current = TRY(q_.GetUser(ctx, user.ID));
  if (active.ID != user.ID || checked.ID != user.ID || current.ID != user.ID ||
      current.PasswordHash != checked.PasswordHash) {
    return core::Fail(kErrInvalidLogin);
  }
  // Recorded while grantMu_ is still held, as recordConfirmation requires.
  recordConfirmation(user, false);
  return {};
}

void Service::recordConfirmation(const User& user, bool passkey) {
  confirmed_.record(user.SignInID, user.ID, passkey, now());
}

std::optional<ConfirmationInfo> Service::Confirmation(const User& user) {
  std::lock_guard lock(grantMu_);
  return confirmed_.lookup(user.SignInID, user.ID, now());
}

bool Service::ConfirmedByPasskey(const User& user) {
  auto c = Confirmation(user);
  return c && c->ByPasskey;
}

// ---- accounts ----

core::Result<bool> Service::SetupRequired(const core::Context& ctx) {
  auto n = TRY(q_.CountUsers(ctx));
  return n == 0;
}

core::Result<SignIn> Service::Setup(const core::Context& ctx, const netguard::Info* net, std::string_view name,
                                    std::string_view password, std::string_view check_token, const Client& client) {
  TRY(passChallenge(ctx, net, check_token));
  // setupMu_ makes the count and the creation one step, so concurrent setups create the first
  // admin only once.
  std::lock_guard lock(setupMu_);
  auto n = TRY(q_.CountUsers(ctx));
  if (n > 0) return core::Fail(kErrSetupCompleted);
  auto user = TRY(CreateUser(ctx, name, password, true));
  auto grant = TRY(CreateSession(ctx, net, user.ID, client));
  return SignIn{std::move(user), std::move(grant)};
}

core::Result<SignIn> Service::Login(const core::Context& ctx, const netguard::Info* net, std::string_view name,
                                    std::string_view password, std::string_view check_token, const Client& client) {
  const auto k = throttleKeys(net, name);
  // A throttled client costs no sign-in check; one that waited for a turn at
  // the password is looked at again, since failures meanwhile may have locked it.
  TRY(throttled(net, k));
  TRY(passChallenge(ctx, net, check_token));
  auto admission = TRY(admitPassword(ctx, k.nameClient));
  TRY(throttled(net, k));
  auto checked = TRY(checkPassword(ctx, k, name, password));
  std::lock_guard lock(grantMu_);
  // An account deleted during the check fails as an invalid login.
  auto current = TRY(core::Recode(q_.GetUser(ctx, checked.ID), db::kErrNoRows, kErrInvalidLogin));
  // The password may have changed while it was being checked.
  if (current.PasswordHash != checked.PasswordHash) return core::Fail(kErrInvalidLogin);
  auto grant = TRY(CreateSession(ctx, net, current.ID, client));
  return SignIn{FromRow(current), std::move(grant)};
}

core::Result<User> Service::CreateUser(const core::Context& ctx, std::string_view name, std::string_view password,
                                       bool admin) {
  const std::string_view trimmed = core::Trim(name);
  // The length is counted in bytes after trimming.
  if (trimmed.empty() || trimmed.size() > kMaxNameLength) {
    return core::Fail(MakeInvalid("name must be 1-64 characters"));
  }
  if (core::HasControlOrFormat(trimmed)) {
    return core::Fail(MakeInvalid("name must not contain control or format characters"));
  }
  // Hashing takes an admission under the empty key, shared by every call that hashes a new
  // password.
  auto admission = TRY(admitPassword(ctx, ""));
  auto hash = TRY(hashWith(hash_, password));
  auto row = q_.CreateUser(ctx, trimmed, hash, admin ? 1 : 0);
  if (!row) {
    // A unique-constraint failure is reported as a taken name; other database errors pass through.
    if (db::IsUniqueViolation(row.error())) {
      return core::Fail(MakeInvalid(fmt::format("a user named {} already exists", core::Quote(trimmed))));
    }
    return core::Fail(row.error());
  }
  return FromRow(*row);
}

core::Result<int64_t> Service::changePassword(const core::Context& ctx, int64_t user_id,
                                              std::string_view new_password, std::string_view keep_token,
                                              bool remove_passkeys) {
  auto admission = TRY(admitPassword(ctx, ""));
  // Hashing happens before grantMu_ is taken, so the slow derivation does not hold the lock.
  auto hash = TRY(hashWith(hash_, new_password));
  std::lock_guard lock(grantMu_);
  int64_t removed = 0;
  // The transaction either applies the new hash, the optional passkey removal and the session
  // deletion together, or applies none of them. A non-empty keep_token spares only that session.
  TRY(db::Transaction(ctx, q_.db(), [&](Queries& tx) -> core::Status {
    TRY(tx.UpdateUserPassword(ctx, hash, user_id));
    if (remove_passkeys) removed = TRY(tx.DeleteUserPasskeys(ctx, user_id));
    if (!keep_token.empty()) return tx.DeleteUserSessionsExcept(ctx, user_id, hashToken(keep_token));
    return tx.DeleteUserSessions(ctx, user_id);
  }));
  // Confirmations are dropped after the commit, while the lock is still held.
  confirmed_.dropUser(user_id);
  return removed;
}

core::Status Service::ChangePassword(const core::Context& ctx, int64_t user_id, std::string_view new_password,
                                     std::string_view session_token) {
  TRY(changePassword(ctx, user_id, new_password, session_token, false));
  return {};
}

core::Result<int64_t> Service::ResetPassword(const core::Context& ctx, int64_t user_id,
                                             std::string_view new_password, bool remove_passkeys) {
  // An empty keep token ends every session of the user.
  return changePassword(ctx, user_id, new_password, "", remove_passkeys);
}

core::Status Service::DeleteUser(const core::Context& ctx, int64_t user_id) {
  std::lock_guard lock(grantMu_);
  TRY(q_.DeleteUser(ctx, user_id));
  // Drops the user's confirmations under the same lock as the deletion.
  confirmed_.dropUser(user_id);
  return {};
}

}  // namespace pellucine::auth
