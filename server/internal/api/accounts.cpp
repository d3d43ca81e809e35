// The account API: first-run setup, sign-in and sign-out, the signed-in
// person's sessions and password, and the admins' management of accounts.
// All account state lives in the accounts service; the handlers validate,
// call it once and turn its result into the answer. Passwords and tokens
// are never echoed in errors or written to the log.
#include <algorithm>

#include "activity/tracker.h"
#include "api/access.h"
#include "api/api.h"
#include "api/reqinfo.h"
#include "auth/crypto.h"
#include "auth/password.h"
#include "auth/service.h"
#include "core/text.h"
#include "db/db.h"
#include "db/errors.h"
#include "events/bus.h"

namespace pellucine::api {

namespace {

// The accounts area's dependencies with the API's log, as its handlers hold them.
struct AccountEnv : AccountDeps {
  // The API's logger, copied in by registerAuth. signInError and logPasskey write through it,
  // while the handlers reach the accounts service, guard, bus and activity tracker through the
  // inherited members.
  core::Logger Log;
};

using core::TimePoint;

// ---------------------------------------------------------------- records

struct UserRec {
  int64_t id = 0;
  std::string name;
  bool isAdmin = false;
};
// Each Describe maps a record's members to their JSON names, docs and limits. The min and max
// lengths, patterns and omit_empty flags declared in these functions shape what the handlers read
// and write.
void Describe(Record<UserRec>& r) {
  r.Name("User", "auth");
  r.Field("id", &UserRec::id, {.doc = "The account's id"});
  r.Field("name", &UserRec::name, {.doc = "The account's name"});
  r.Field("isAdmin", &UserRec::isAdmin, {.doc = "The account is an admin"});
}
// Copies only the id, name and admin flag, for the status, getMe and createUser answers.
UserRec ToRec(const auth::User& u) { return UserRec{u.ID, u.Name, u.IsAdmin}; }

struct ChallengeStatus {
  std::string provider;
  std::string siteKey;
};
void Describe(Record<ChallengeStatus>& r) {
  r.Name("ChallengeStatus");
  r.Field("provider", &ChallengeStatus::provider,
          {.doc = "The sign-in check's provider (turnstile or recaptcha); unknown values are a check the client "
                  "cannot show"});
  r.Field("siteKey", &ChallengeStatus::siteKey, {.doc = "The public site key to render the provider's widget with"});
}

// Only setupRequired and adminAllowed are always sent, because every other member carries
// omit_empty. A server without accounts therefore sends just those two.
struct AuthStatus {
  bool setupRequired = false;
  std::optional<UserRec> user;
  bool adminAllowed = false;
  std::string adminLimit;
  std::optional<bool> onAdminNetwork;
  std::optional<TimePoint> adminConfirmedUntil;
  std::string turnstileSiteKey;
  std::optional<ChallengeStatus> challenge;
  bool passkeys = false;
  std::optional<int64_t> passkeysHere;
  bool passkeysOn = false;
  std::optional<TimePoint> confirmedUntil;
  std::string confirmedWith;
};
void Describe(Record<AuthStatus>& r) {
  r.Name("AuthStatus");
  r.Field("setupRequired", &AuthStatus::setupRequired, {.doc = "True while no account exists"});
  r.Field("user", &AuthStatus::user, {.doc = "The signed-in user", .omit_empty = true});
  r.Field("adminAllowed", &AuthStatus::adminAllowed,
          {.doc = "For a signed-in admin: whether admin work is allowed from this client; for everyone else: "
                  "whether the client is on a trusted network"});
  r.Field("adminLimit", &AuthStatus::adminLimit,
          {.doc = "For a signed-in admin who may not administer here: what stands in the way",
           .omit_empty = true,
           .enum_values = {"network", "https"}});
  r.Field("onAdminNetwork", &AuthStatus::onAdminNetwork,
          {.doc = "For a signed-in admin: whether the client is on a trusted network", .omit_empty = true});
  r.Field("adminConfirmedUntil", &AuthStatus::adminConfirmedUntil,
          {.doc = "For a signed-in admin with a confirmation: when it runs out", .omit_empty = true});
  r.Field("turnstileSiteKey", &AuthStatus::turnstileSiteKey,
          {.doc = "The site key, while the sign-in check in force is Turnstile", .omit_empty = true});
  r.Field("challenge", &AuthStatus::challenge, {.doc = "Present while the sign-in check is in force", .omit_empty = true});
  r.Field("passkeys", &AuthStatus::passkeys,
          {.doc = "Some account has a passkey for this request's passkey host", .omit_empty = true});
  r.Field("passkeysHere", &AuthStatus::passkeysHere,
          {.doc = "For a signed-in user: how many of their passkeys belong to this host", .omit_empty = true});
  r.Field("passkeysOn", &AuthStatus::passkeysOn, {.doc = "Passkeys are enabled on this server", .omit_empty = true});
  r.Field("confirmedUntil", &AuthStatus::confirmedUntil,
          {.doc = "When the current sign-in's confirmation runs out", .omit_empty = true});
  r.Field("confirmedWith", &AuthStatus::confirmedWith,
          {.doc = "How that confirmation was made", .omit_empty = true, .enum_values = {"password", "passkey"}});
}
struct AuthStatusOutput {
  AuthStatus body;
};
void Describe(Record<AuthStatusOutput>& r) { r.Body(&AuthStatusOutput::body); }

// Sent only by native apps. deviceId must be non-empty, and every member feeds sessionClient
// through deviceFrom.
struct ClientRec {
  std::string deviceId;
  std::string name;
  std::string product;
  std::string platform;
  std::string version;
  std::string model;
};
void Describe(Record<ClientRec>& r) {
  r.Name("Client", "playback");
  r.Field("deviceId", &ClientRec::deviceId,
          {.doc = "A stable random identifier the app keeps", .min_length = 1, .max_length = 64});
  r.Field("name", &ClientRec::name, {.doc = "A room or device name", .omit_empty = true, .max_length = 64});
  r.Field("product", &ClientRec::product, {.doc = "The app", .omit_empty = true, .max_length = 64});
  r.Field("platform", &ClientRec::platform, {.doc = "The app's platform", .omit_empty = true, .max_length = 32});
  r.Field("version", &ClientRec::version, {.doc = "The app's version", .omit_empty = true, .max_length = 32});
  r.Field("model", &ClientRec::model, {.doc = "The device model", .omit_empty = true, .max_length = 64});
}

// The minimum password length is a template parameter, so setup (8) and login (4) share one body
// type while each publishes its own schema.
template <size_t kMinPassword>
struct CredentialsBody {
  std::string name;
  std::string password;
  std::string turnstileToken;
  std::string challengeToken;
  std::optional<ClientRec> client;
};
template <size_t kMinPassword>
void Describe(Record<CredentialsBody<kMinPassword>>& r) {
  using B = CredentialsBody<kMinPassword>;
  // The schema name is chosen from the minimum: 8 names the setup body and any other value names
  // the login body, so only these two instantiations keep distinct names.
  r.Name(kMinPassword == 8 ? "SetupInputBody" : "CredentialsInputBody");
  r.Field("name", &B::name, {.doc = "Account name", .min_length = 1, .max_length = 64});
  r.Field("password", &B::password,
          {.doc = "Password", .secret = true, .min_length = kMinPassword, .max_length = 256});
  r.Field("turnstileToken", &B::turnstileToken,
          {.doc = "The sign-in check's widget token (same as challengeToken)",
           .omit_empty = true,
           .secret = true,
           .max_length = 2048});
  r.Field("challengeToken", &B::challengeToken,
          {.doc = "The sign-in check's widget token; wins over turnstileToken; single use",
           .omit_empty = true,
           .secret = true,
           .max_length = 4096});
  r.Field("client", &B::client,
          {.doc = "Present for native apps, which sign in as a device and receive a bearer token instead of a cookie",
           .omit_empty = true});
}
template <size_t kMinPassword>
struct CredentialsInput {
  std::string user_agent;
  CredentialsBody<kMinPassword> body;
};
template <size_t kMinPassword>
void Describe(Record<CredentialsInput<kMinPassword>>& r) {
  // The User-Agent is kept with the session, and for browsers it is the only source of the device
  // name.
  r.Header("User-Agent", &CredentialsInput<kMinPassword>::user_agent);
  r.Body(&CredentialsInput<kMinPassword>::body);
}
using SetupInput = CredentialsInput<8>;
using LoginInput = CredentialsInput<4>;

// token and expiresAt are filled only for device grants; browser sign-ins carry their token in the
// cookie instead.
struct SignInBody {
  int64_t id = 0;
  std::string name;
  bool isAdmin = false;
  std::string sessionId;
  std::string token;
  std::optional<TimePoint> expiresAt;
};
void Describe(Record<SignInBody>& r) {
  r.Name("SignIn");
  r.Field("id", &SignInBody::id, {.doc = "The account's id"});
  r.Field("name", &SignInBody::name, {.doc = "The account's name"});
  r.Field("isAdmin", &SignInBody::isAdmin, {.doc = "The account is an admin"});
  r.Field("sessionId", &SignInBody::sessionId, {.doc = "The session's public id"});
  r.Field("token", &SignInBody::token,
          {.doc = "Device sign-ins only: the bearer token, sent as Authorization: Bearer on every request",
           .omit_empty = true});
  r.Field("expiresAt", &SignInBody::expiresAt,
          {.doc = "Device sign-ins only: when the token lapses if unused", .omit_empty = true});
}
struct UserOutput {
  std::string set_cookie;
  SignInBody body;
};
void Describe(Record<UserOutput>& r) {
  r.Header("Set-Cookie", &UserOutput::set_cookie, {.doc = "The session cookie (browser sign-ins only)"});
  r.Body(&UserOutput::body);
}

// No minimum length is set, so any attempt reaches the service, where wrong answers count toward
// throttling.
struct ConfirmPasswordBody {
  std::string password;
};
void Describe(Record<ConfirmPasswordBody>& r) {
  r.Name("ConfirmPasswordInputBody");
  r.Field("password", &ConfirmPasswordBody::password, {.doc = "Your password", .secret = true, .max_length = 256});
}
struct ConfirmPasswordInput {
  ConfirmPasswordBody body;
};
void Describe(Record<ConfirmPasswordInput>& r) { r.Body(&ConfirmPasswordInput::body); }

struct LogoutOutput {
  std::string set_cookie;
};
void Describe(Record<LogoutOutput>& r) {
  r.Header("Set-Cookie", &LogoutOutput::set_cookie, {.doc = "Expires the session cookie"});
}

struct UserBodyOutput {
  UserRec body;
};
void Describe(Record<UserBodyOutput>& r) { r.Body(&UserBodyOutput::body); }

struct CreateUserOutput {
  UserRec body;
};
void Describe(Record<CreateUserOutput>& r) { r.Body(&CreateUserOutput::body); }

struct SessionRec {
  std::string id;
  int64_t userId = 0;
  std::string userName;
  std::string kind;
  std::string name;
  std::string product, platform, version, model, deviceId, userAgent, lastIp;
  TimePoint createdAt{}, lastSeenAt{}, expiresAt{};
  bool current = false;
};
void Describe(Record<SessionRec>& r) {
  r.Name("Session", "auth");
  r.Field("id", &SessionRec::id, {.doc = "The session's public id"});
  r.Field("userId", &SessionRec::userId, {.doc = "The account"});
  r.Field("userName", &SessionRec::userName, {.doc = "The account's name"});
  r.Field("kind", &SessionRec::kind, {.doc = "How it signed in", .enum_values = {"browser", "device"}});
  r.Field("name", &SessionRec::name, {.doc = "The device or browser name kept at sign-in"});
  r.Field("product", &SessionRec::product, {.doc = "The app's product", .omit_empty = true});
  r.Field("platform", &SessionRec::platform, {.doc = "The app's platform", .omit_empty = true});
  r.Field("version", &SessionRec::version, {.doc = "The app's version", .omit_empty = true});
  r.Field("model", &SessionRec::model, {.doc = "The device model", .omit_empty = true});
  r.Field("deviceId", &SessionRec::deviceId, {.doc = "The device's own id", .omit_empty = true});
  r.Field("userAgent", &SessionRec::userAgent, {.doc = "The User-Agent kept at sign-in", .omit_empty = true});
  r.Field("lastIp", &SessionRec::lastIp, {.doc = "The address last seen", .omit_empty = true});
  r.Field("createdAt", &SessionRec::createdAt, {.doc = "When it signed in"});
  r.Field("lastSeenAt", &SessionRec::lastSeenAt, {.doc = "When it was last seen"});
  r.Field("expiresAt", &SessionRec::expiresAt, {.doc = "When it lapses"});
  r.Field("current", &SessionRec::current, {.doc = "It is the session this request was made with"});
}
struct SessionList {
  std::vector<SessionRec> items;
};
void Describe(Record<SessionList>& r) {
  r.Name("SessionList");
  r.Field("items", &SessionList::items, {.doc = "The sessions, most recently seen first"});
}
struct SessionListOutput {
  SessionList body;
};
void Describe(Record<SessionListOutput>& r) { r.Body(&SessionListOutput::body); }

// Without all, only the caller's own sessions are listed.
struct SessionsInput {
  bool all = false;
};
void Describe(Record<SessionsInput>& r) {
  r.Query("all", &SessionsInput::all, {.doc = "Admins: everyone's sessions instead of your own"});
}

struct SessionIDPathInput {
  std::string id;
};
void Describe(Record<SessionIDPathInput>& r) {
  // Public ids are exactly sixteen lowercase hex characters, so anything else is refused before
  // the handler looks up a session.
  r.Path("id", &SessionIDPathInput::id, {.doc = "The session's public id", .pattern = "^[0-9a-f]{16}$"});
}

struct MediaTokenRec {
  std::string token;
  TimePoint expiresAt{};
  // Starts as access_token and the schema pins that value, but the handler still copies the
  // service's Param over it.
  std::string param = "access_token";
};
void Describe(Record<MediaTokenRec>& r) {
  r.Name("MediaToken", "auth");
  r.Field("token", &MediaTokenRec::token, {.doc = "Appended as ?access_token= to media URLs"});
  r.Field("expiresAt", &MediaTokenRec::expiresAt,
          {.doc = "When it lapses; ask for a new token and new playback URLs after it"});
  r.Field("param", &MediaTokenRec::param, {.doc = "The query parameter's name", .const_value = "access_token"});
}
struct MediaTokenOutput {
  MediaTokenRec body;
};
void Describe(Record<MediaTokenOutput>& r) { r.Body(&MediaTokenOutput::body); }

struct ChangePasswordBody {
  std::string current;
  std::string next;
};
void Describe(Record<ChangePasswordBody>& r) {
  r.Name("ChangePasswordInputBody");
  r.Field("current", &ChangePasswordBody::current,
          {.doc = "Your current password; may be left out within ten minutes of confirming with a passkey",
           .omit_empty = true,
           .secret = true,
           .max_length = 256});
  // The member is called next because new is a C++ keyword, while the JSON name stays "new".
  r.Field("new", &ChangePasswordBody::next,
          {.doc = "The new password", .secret = true, .min_length = 8, .max_length = 256});
}
struct ChangePasswordInput {
  ChangePasswordBody body;
};
void Describe(Record<ChangePasswordInput>& r) { r.Body(&ChangePasswordInput::body); }

struct AccountRec {
  int64_t id = 0;
  std::string name;
  bool isAdmin = false;
  bool recordHistory = false;
  std::optional<int64_t> seerrUserId;
  int64_t passkeys = 0;
};
void Describe(Record<AccountRec>& r) {
  r.Name("Account");
  r.Field("id", &AccountRec::id, {.doc = "The account's id"});
  r.Field("name", &AccountRec::name, {.doc = "The account's name"});
  r.Field("isAdmin", &AccountRec::isAdmin, {.doc = "The account is an admin"});
  r.Field("recordHistory", &AccountRec::recordHistory,
          {.doc = "Plays of this person are kept in history; off, they show only in Now playing"});
  r.Field("seerrUserId", &AccountRec::seerrUserId,
          {.doc = "The Seerr user this person requests as; absent when not linked", .omit_empty = true});
  r.Field("passkeys", &AccountRec::passkeys,
          {.doc = "How many passkeys this person holds, at every address; absent when none", .omit_empty = true});
}
// The database keeps flags as integers, so only the value 1 counts as true. passkeys is left at 0
// for listUsers to fill in from ListAccounts.
AccountRec ToAccount(const db::User& u) {
  return AccountRec{u.ID, u.Name, u.IsAdmin == 1, u.RecordHistory == 1, u.SeerrUserID, 0};
}
struct UserList {
  std::vector<AccountRec> items;
};
void Describe(Record<UserList>& r) {
  r.Name("UserList");
  r.Field("items", &UserList::items, {.doc = "The accounts, by name"});
}
struct UserListOutput {
  UserList body;
};
void Describe(Record<UserListOutput>& r) { r.Body(&UserListOutput::body); }
struct AccountOutput {
  AccountRec body;
};
void Describe(Record<AccountOutput>& r) { r.Body(&AccountOutput::body); }

struct UserIDInput {
  int64_t id = 0;
};
void Describe(Record<UserIDInput>& r) { r.Path("id", &UserIDInput::id, {.doc = "The account's id"}); }

// Both members are optional, so a PATCH changes only what it names.
struct UpdateUserBody {
  std::optional<bool> recordHistory;
  std::optional<int64_t> seerrUserId;
};
void Describe(Record<UpdateUserBody>& r) {
  r.Name("UpdateUserInputBody");
  r.Field("recordHistory", &UpdateUserBody::recordHistory,
          {.doc = "Keep this person's plays in history", .omit_empty = true});
  // The minimum keeps negative ids out.
  r.Field("seerrUserId", &UpdateUserBody::seerrUserId,
          {.doc = "The Seerr user to request as; 0 unlinks", .omit_empty = true, .minimum = 0});
}
struct UpdateUserInput {
  int64_t id = 0;
  UpdateUserBody body;
};
void Describe(Record<UpdateUserInput>& r) {
  r.Path("id", &UpdateUserInput::id, {.doc = "The account's id"});
  r.Body(&UpdateUserInput::body);
}

struct ResetPasswordBody {
  std::string password;
  bool removePasskeys = false;
};
void Describe(Record<ResetPasswordBody>& r) {
  r.Name("ResetUserPasswordInputBody");
  r.Field("password", &ResetPasswordBody::password,
          {.doc = "The new password; the old one is not needed", .secret = true, .min_length = 8, .max_length = 256});
  r.Field("removePasskeys", &ResetPasswordBody::removePasskeys,
          {.doc = "Also remove the account's passkeys", .omit_empty = true});
}
struct ResetPasswordInput {
  int64_t id = 0;
  ResetPasswordBody body;
};
void Describe(Record<ResetPasswordInput>& r) {
  r.Path("id", &ResetPasswordInput::id, {.doc = "The account's id"});
  r.Body(&ResetPasswordInput::body);
}

struct CreateUserBody {
  std::string name;
  std::string password;
  bool isAdmin = false;
};
void Describe(Record<CreateUserBody>& r) {
  r.Name("CreateUserInputBody");
  r.Field("name", &CreateUserBody::name, {.doc = "Account name", .min_length = 1, .max_length = 64});
  r.Field("password", &CreateUserBody::password,
          {.doc = "Password", .secret = true, .min_length = 8, .max_length = 256});
  r.Field("isAdmin", &CreateUserBody::isAdmin, {.doc = "Make the account an admin", .omit_empty = true});
}
struct CreateUserInput {
  CreateUserBody body;
};
void Describe(Record<CreateUserInput>& r) { r.Body(&CreateUserInput::body); }

// ---------------------------------------------------------------- devices

// Reads a browser and a system out of a User-Agent; the first match wins.
std::pair<std::string, std::string> parseUserAgent(std::string_view ua) {
  auto has = [&](std::string_view s) { return ua.find(s) != std::string_view::npos; };
  std::string platform;
  if (has("iPhone")) platform = "iPhone";
  else if (has("iPad")) platform = "iPad";
  else if (has("Android")) platform = "Android";
  else if (has("CrOS")) platform = "ChromeOS";
  else if (has("Mac OS X") || has("Macintosh")) platform = "macOS";
  else if (has("Windows")) platform = "Windows";
  else if (has("Linux")) platform = "Linux";
  std::string browser;
  if (has("Edg/") || has("EdgiOS/") || has("EdgA/")) browser = "Edge";
  else if (has("OPR/")) browser = "Opera";
  else if (has("Firefox/") || has("FxiOS/")) browser = "Firefox";
  else if (has("CriOS/") || has("Chrome/")) browser = "Chrome";
  else if (has("Safari/")) browser = "Safari";
  else if (ua.starts_with("curl/")) browser = "curl";
  return {browser, platform};
}

struct Device {
  std::string Key, Name, Product, Platform, Version;
};

// Fills a device from what the app sent and falls back to the User-Agent. Values are trimmed, so
// an id of spaces counts as missing. Without an id the key becomes "ua:" plus the first 16 hex
// digits of the agent's SHA-256, so browsers with the same agent share a key. The name falls back
// only to what the agent parses to, never to the sent product or platform: no name, platform
// "tvOS" and an unknown agent give "Unknown device", while a Firefox agent on Linux gives "Firefox
// on Linux".
Device deviceFrom(std::string_view id, std::string_view name, std::string_view product, std::string_view platform,
                  std::string_view version, std::string_view ua) {
  auto [browser, parsed_platform] = parseUserAgent(ua);
  Device d;
  d.Key = core::Trim(id);
  if (d.Key.empty()) d.Key = "ua:" + auth::Sha256Hex(ua).substr(0, 16);
  d.Platform = core::Trim(platform);
  if (d.Platform.empty()) d.Platform = parsed_platform;
  d.Product = core::Trim(product);
  if (d.Product.empty()) d.Product = browser;
  d.Version = core::Trim(version);
  d.Name = core::Trim(name);
  if (d.Name.empty()) {
    if (!browser.empty() && !parsed_platform.empty()) d.Name = browser + " on " + parsed_platform;
    else if (!browser.empty()) d.Name = browser;
    else if (!parsed_platform.empty()) d.Name = parsed_platform;
    else d.Name = "Unknown device";
  }
  return d;
}

// ---------------------------------------------------------------- helpers

core::Error throttled(const core::Error& err) {
  // A ThrottledError becomes 429 with its message and a Retry-After header in whole seconds. Every
  // other error is returned unchanged.
  if (const auto* t = err.As<auth::ThrottledError>()) {
    APIError e;
    e.status = 429;
    e.detail = t->Message();
    e.headers.emplace_back("Retry-After", std::to_string(t->RetryAfterSeconds()));
    return NewError(std::move(e));
  }
  return err;
}

core::Error inputError(const core::Error& err) {
  // Only an InvalidError becomes 422 with its reason; anything else goes through the throttling
  // mapping.
  if (const auto* v = err.As<auth::InvalidError>()) return NewError(422, v->Reason);
  return throttled(err);
}

core::Error signInError(const httpd::Request& r, const core::Error& err, const AccountEnv& deps) {
  const core::Logger& log = deps.Log;
  // A wrong name and a wrong password map to the same 401.
  if (err.Is(auth::kErrInvalidLogin)) return NewError(401, "invalid name or password");
  if (err.Is(auth::kErrCheckFailed)) {
    auto [ip, network] = clientForLog(r);
    // The log carries the error, address and network, but never the name, password or token.
    log.Info("sign-in check did not pass", {{"err", err}, {"ip", ip}, {"network", network}});
    return NewTypedError(403, "sign-in-check-failed", std::string(auth::kErrCheckFailed.text));
  }
  // Validation errors become 422, throttling becomes 429, and any other error keeps its own
  // answer.
  if (err.As<auth::InvalidError>()) return inputError(err);
  return throttled(err);
}

std::string cookieHeader(const httpd::Request& r, const std::string& token, bool clear, const AccountEnv& deps) {
  // Without an accounts service the answer is always an expired empty cookie, even when a cookie
  // was asked for. With a service, the service builds the header from the request's network info.
  if (!deps.Accounts) return auth::SessionCookieHeader("", -1, false);
  return clear ? deps.Accounts->ClearCookie(netInfo(r)) : deps.Accounts->SetCookie(netInfo(r), token);
}

// A client record makes a device session whose key, name, product, platform and version come from
// deviceFrom, with the model trimmed. Without a record it is a browser session with no device key,
// version or model, named from the User-Agent alone. The User-Agent is kept in both cases.
auth::Client sessionClient(const std::optional<ClientRec>& c, const std::string& ua) {
  auth::Client out;
  out.UserAgent = ua;
  if (c) {
    Device d = deviceFrom(c->deviceId, c->name, c->product, c->platform, c->version, ua);
    out.Kind = std::string(auth::kKindDevice);
    out.DeviceKey = d.Key;
    out.Name = d.Name;
    out.Product = d.Product;
    out.Platform = d.Platform;
    out.Version = d.Version;
    out.Model = core::Trim(c->model);
    return out;
  }
  Device d = deviceFrom("", "", "", "", "", ua);
  out.Kind = std::string(auth::kKindBrowser);
  out.Name = d.Name;
  out.Product = d.Product;
  out.Platform = d.Platform;
  return out;
}

// Device grants return the bearer token in the body with the expiry cut to whole seconds. Any
// other grant gets the token only in Set-Cookie, so a browser's token never appears in the JSON.
UserOutput signInOutput(const httpd::Request& r, const AccountEnv& deps, const auth::SignIn& s) {
  UserOutput out;
  out.body.id = s.user.ID;
  out.body.name = s.user.Name;
  out.body.isAdmin = s.user.IsAdmin;
  out.body.sessionId = s.grant.PublicID;
  if (s.grant.Kind == auth::kKindDevice) {
    out.body.token = s.grant.Token;
    out.body.expiresAt = std::chrono::floor<std::chrono::seconds>(s.grant.Expiry);
  } else {
    out.set_cookie = cookieHeader(r, s.grant.Token, false, deps);
  }
  return out;
}

void logPasskey(const httpd::Request& r, int level, const std::string& msg, std::vector<core::Attr> extra,
                const auth::User& user, const AccountEnv& deps) {
  auto [ip, network] = clientForLog(r);
  // The user's name, id, address and network come first, and the caller's extra attributes follow
  // them.
  std::vector<core::Attr> attrs = {{"user", user.Name}, {"user_id", user.ID}, {"ip", ip}, {"network", network}};
  for (auto& a : extra) attrs.push_back(std::move(a));
  deps.Log.Log(level, msg, attrs);
}

void publishSessions(const AccountEnv& deps, int64_t user_id) {
  // Without an event bus nothing is sent. The payload is an empty object, so the event carries no
  // session data, only the fact that the account's sessions changed.
  if (!deps.Bus) return;
  deps.Bus->Publish("auth.sessions", nlohmann::json::object(), events::Audience{user_id, true, false});
}

// Copies every session field one to one. Current is decided by the service from the token passed
// to Sessions.
SessionRec ToRec(const auth::Session& s) {
  SessionRec o;
  o.id = s.ID;
  o.userId = s.UserID;
  o.userName = s.UserName;
  o.kind = s.Kind;
  o.name = s.Name;
  o.product = s.Product;
  o.platform = s.Platform;
  o.version = s.Version;
  o.model = s.Model;
  o.deviceId = s.DeviceID;
  o.userAgent = s.UserAgent;
  o.lastIp = s.LastIP;
  o.createdAt = s.CreatedAt;
  o.lastSeenAt = s.LastSeenAt;
  o.expiresAt = s.ExpiresAt;
  o.current = s.Current;
  return o;
}

// ---------------------------------------------------------------- handlers

void registerSignIn(API& api, const AccountEnv& deps) {
  Register<Empty, AuthStatusOutput>(
      api,
      {.method = "GET",
       .path = "/api/auth/status",
       .operation_id = "getAuthStatus",
       .summary = "Whether setup is needed and who is signed in",
       .tags = {"auth"}},
      [deps](httpd::Request& r, Empty&) -> core::Result<AuthStatusOutput> {
        AuthStatusOutput out;
        AuthStatus& s = out.body;
        const netguard::Info* info = netInfo(r);
        const bool trusted = netguard::Trusted(info);
        // adminAllowed starts as the network's trust, and without an accounts service the answer
        // stops there.
        s.adminAllowed = trusted;
        if (!deps.Accounts) return out;
        // A failed setup lookup fails the whole status request.
        s.setupRequired = TRY(deps.Accounts->SetupRequired(r.ctx));
        if (auto user = userFrom(r)) {
          s.user = ToRec(*user);
          // Confirmation is read for every signed-in user, and admins also get the same end time
          // as adminConfirmedUntil.
          auto conf = deps.Accounts->Confirmation(*user);
          if (conf) {
            s.confirmedUntil = conf->Until;
            s.confirmedWith = conf->ByPasskey ? "passkey" : "password";
          }
          if (user->IsAdmin) {
            s.onAdminNetwork = trusted;
            if (conf) s.adminConfirmedUntil = conf->Until;
            // For an admin, adminAllowed is replaced by whether admin work is allowed here. When
            // it is not, remote admin comes from the guard if there is one, else from the
            // request's network info. An admin away over plain HTTP therefore sees "https", and
            // one with remote admin off sees "network".
            s.adminAllowed = netguard::AdminAllowed(info);
            if (!s.adminAllowed) {
              bool remote_admin = deps.Guard ? deps.Guard->RemoteAdmin() : (info && info->RemoteAdmin);
              s.adminLimit = remote_admin ? "https" : "network";
            }
          }
        }
        // No sign-in check gate and no passkeys in this build: those members stay out.
        return out;
      });

  Register<SetupInput, UserOutput>(
      api,
      {.method = "POST",
       .path = "/api/setup",
       .operation_id = "setup",
       .summary = "Create the first admin account and sign in",
       .description = "Only while no account exists, and only from an admin network. Needs challengeToken while "
                      "sign-in protection is on (/auth/status has a challenge).",
       .tags = {"auth"},
       .default_status = 201,
       .max_body_bytes = kSmallBodyBytes,
       .errors = {403, 409, 422, 429, 503}},
      [deps](httpd::Request& r, SetupInput& in) -> core::Result<UserOutput> {
        // Checks run in this order: a missing service is 503, completed setup is 409, an untrusted
        // network is 403, a non-home host is 403, and only then is the service asked, which also
        // checks the sign-in token.
        TRY(deps.Accounts.Need());
        bool required = TRY(deps.Accounts->SetupRequired(r.ctx));
        if (!required) return core::Fail(NewError(409, "setup already completed"));
        if (!netguard::Trusted(netInfo(r)))
          return core::Fail(NewError(403, "finish setup from your home network or tailnet"));
        // A foreign site can point its own name at this server's address and
        // drive setup from a browser at home; that name is not a home name.
        if (!netguard::HomeHost(requestHost(r, deps.Guard.get())))
          return core::Fail(NewError(403, "finish setup from this computer or your home network"));
        // challengeToken is used when present, otherwise turnstileToken. An empty result is passed
        // on, and the service decides whether a check is needed.
        const std::string& token = in.body.challengeToken.empty() ? in.body.turnstileToken : in.body.challengeToken;
        auto client = sessionClient(in.body.client, in.user_agent);
        auto signed_in = deps.Accounts->Setup(r.ctx, netInfo(r), in.body.name, in.body.password, token, client);
        if (!signed_in) {
          // Another request may have finished setup after the check above, and that also maps to
          // 409.
          if (signed_in.error().Is(auth::kErrSetupCompleted))
            return core::Fail(NewError(409, "setup already completed"));
          return core::Fail(signInError(r, signed_in.error(), deps));
        }
        return signInOutput(r, deps, *signed_in);
      });

  Register<LoginInput, UserOutput>(
      api,
      {.method = "POST",
       .path = "/api/auth/login",
       .operation_id = "login",
       .summary = "Sign in",
       .description =
           "401 for a wrong name or password alike; 429 with Retry-After after repeated failures for a name or from "
           "an address. While sign-in protection is on (/auth/status has a challenge: Cloudflare Turnstile or "
           "Google reCAPTCHA) every password sign-in needs challengeToken (or turnstileToken): 403 when it does not "
           "pass, 503 when the check's provider cannot be reached or, for reCAPTCHA, Google's free checks for the "
           "month are used up. Native apps cannot show the widget, so they sign in by pairing then (/auth/pair, "
           "opening linkPath in a browser on a phone).",
       .tags = {"auth"},
       .max_body_bytes = kSmallBodyBytes,
       .errors = {401, 403, 422, 429, 503}},
      [deps](httpd::Request& r, LoginInput& in) -> core::Result<UserOutput> {
        TRY(deps.Accounts.Need());
        const std::string& token = in.body.challengeToken.empty() ? in.body.turnstileToken : in.body.challengeToken;
        auto client = sessionClient(in.body.client, in.user_agent);
        // The network info lets the service throttle by address as well as by name. Every failure
        // goes through signInError.
        auto signed_in = deps.Accounts->Login(r.ctx, netInfo(r), in.body.name, in.body.password, token, client);
        if (!signed_in) return core::Fail(signInError(r, signed_in.error(), deps));
        return signInOutput(r, deps, *signed_in);
      });

  Register<ConfirmPasswordInput, Empty>(
      api,
      {.method = "POST",
       .path = "/api/auth/confirm",
       .operation_id = "confirmPassword",
       .summary = "Confirm your password for sensitive admin actions for ten minutes",
       .tags = {"auth"},
       .default_status = 204,
       .max_body_bytes = kSmallBodyBytes,
       .errors = {401, 429, 503}},
      [deps](httpd::Request& r, ConfirmPasswordInput& in) -> core::Result<Empty> {
        // The sign-in is required before the service check, so a signed-out request gets 401 even
        // on a server without accounts.
        auto user = TRY(currentUser(r));
        TRY(deps.Accounts.Need());
        auto st = deps.Accounts->ConfirmPassword(r.ctx, netInfo(r), in.body.password, user);
        // Confirming away from a trusted network is audited at info level whatever the outcome.
        // The audit is set before failures are mapped, so failed and throttled attempts are
        // recorded too.
        if (!netguard::Trusted(netInfo(r))) {
          std::string msg = st                                            ? "password confirmed away from home"
                            : st.error().As<auth::ThrottledError>() != nullptr ? "password confirmation throttled away from home"
                                                                           : "password confirmation failed away from home";
          setAdminAudit(r, "confirmPassword", std::monostate{}, msg, core::level::kInfo, user);
        }
        if (!st) {
          // Only a wrong password and a lost sign-in get their own 401 messages; other errors go
          // through the throttling mapping.
          if (st.error().Is(auth::kErrInvalidLogin)) return core::Fail(NewError(401, "password is wrong"));
          if (st.error().Is(auth::kErrNotSignedIn)) return core::Fail(NewError(401, "sign in required"));
          return core::Fail(throttled(st.error()));
        }
        return Empty{};
      });

  Register<Empty, LogoutOutput>(
      api,
      {.method = "POST",
       .path = "/api/auth/logout",
       .operation_id = "logout",
       .summary = "Sign out",
       .description = "Ends the session the request was made with, whether it came as the cookie or as a bearer "
                      "token.",
       .tags = {"auth"},
       .default_status = 204},
      [deps](httpd::Request& r, Empty&) -> core::Result<LogoutOutput> {
        // Every valid credential goes, not only the one the sign-in link chose:
        // a bogus bearer token beside a live cookie must not leave it signed in.
        if (deps.Accounts) {
          // Each carried token is validated first to learn its owner, so the sessions event goes
          // to the right account. Tokens that do not validate, or whose logout fails, are skipped
          // without failing the request.
          for (const std::string& token : carriedSessionTokens(r)) {
            auto user = deps.Accounts->ValidateSession(r.ctx, token);
            if (!user || !deps.Accounts->Logout(r.ctx, token)) continue;
            publishSessions(deps, user->ID);
          }
        }
        // Always cleared, so that a cookie whose session already ended goes too.
        return LogoutOutput{cookieHeader(r, "", true, deps)};
      });
}

void registerSessions(API& api, const AccountEnv& deps) {
  Register<SessionsInput, SessionListOutput>(
      api,
      {.method = "GET",
       .path = "/api/auth/sessions",
       .operation_id = "listSessions",
       .summary = "Signed-in browsers and devices",
       .description = "Your sessions, newest activity first; admins may ask for everyone's with all=true.",
       .tags = {"auth"}},
      [deps](httpd::Request& r, SessionsInput& in) -> core::Result<SessionListOutput> {
        auto user = TRY(currentUser(r));
        // all=true needs admin rights on top of being signed in.
        if (in.all) TRY(requireAdmin(r));
        TRY(deps.Accounts.Need());
        // Owner id 0 asks the service for every account's sessions, and the request's token lets
        // it flag this request's session as current.
        auto sessions = TRY(deps.Accounts->Sessions(r.ctx, in.all ? 0 : user.ID, sessionToken(r)));
        SessionListOutput out;
        for (const auto& s : sessions) out.body.items.push_back(ToRec(s));
        return out;
      });

  Register<SessionIDPathInput, Empty>(
      api,
      {.method = "DELETE",
       .path = "/api/auth/sessions/{id}",
       .operation_id = "revokeSession",
       .summary = "Sign out a browser or device",
       .description = "Your own sessions, or anyone's for admins. Media tokens made from the session stop working too.",
       .tags = {"auth"},
       .default_status = 204,
       .errors = {404}},
      [deps](httpd::Request& r, SessionIDPathInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        TRY(deps.Accounts.Need());
        // The owner is looked up before any rights check.
        auto owner = deps.Accounts->SessionOwner(r.ctx, in.id);
        if (!owner) {
          if (owner.error().Is(auth::kErrSessionNotFound)) return core::Fail(NewError(404, "session not found"));
          return core::Fail(owner.error());
        }
        if (*owner != user.ID) {
          // Others' sessions are not revealed to non-admins.
          if (!user.IsAdmin) return core::Fail(NewError(404, "session not found"));
          // An admin revoking someone else's session must still pass requireAdmin's network rules.
          TRY(requireAdmin(r));
        }
        TRY(deps.Accounts->Revoke(r.ctx, in.id));
        // The owner, not the caller, is told that its sessions changed.
        publishSessions(deps, *owner);
        return Empty{};
      });

  Register<Empty, MediaTokenOutput>(
      api,
      {.method = "POST",
       .path = "/api/auth/media-token",
       .operation_id = "createMediaToken",
       .summary = "Get a short-lived token for media URLs",
       .description = "For players that cannot send a cookie or Authorization header. The token works only on media "
                      "routes, expires after a few hours, and stops working when this session signs out. Session "
                      "tokens are never accepted in URLs. HLS playlists fetched with a token pass it on to their "
                      "segments.",
       .tags = {"auth"}},
      [deps](httpd::Request& r, Empty&) -> core::Result<MediaTokenOutput> {
        TRY(currentUser(r));
        // A media token is made only from a session token carried by this request, so a signed-in
        // request without one gets 401.
        std::string token = sessionToken(r);
        if (token.empty()) return core::Fail(NewError(401, "sign in with a session to get a media token"));
        TRY(deps.Accounts.Need());
        auto t = deps.Accounts->MediaTokenFor(r.ctx, netInfo(r), token);
        // Any service failure is answered as 401, with no other detail.
        if (!t) return core::Fail(NewError(401, "sign in required"));
        MediaTokenOutput out;
        out.body.token = t->Token;
        out.body.expiresAt = t->ExpiresAt;
        out.body.param = t->Param;
        return out;
      });

  Register<Empty, UserBodyOutput>(api,
                                  {.method = "GET",
                                   .path = "/api/auth/me",
                                   .operation_id = "getMe",
                                   .summary = "The signed-in user",
                                   .tags = {"auth"}},
                                  [](httpd::Request& r, Empty&) -> core::Result<UserBodyOutput> {
                                    // getMe reads only the request's sign-in, so it answers even
                                    // without an accounts service.
                                    auto user = TRY(currentUser(r));
                                    return UserBodyOutput{ToRec(user)};
                                  });

  Register<ChangePasswordInput, Empty>(
      api,
      {.method = "PUT",
       .path = "/api/auth/password",
       .operation_id = "changePassword",
       .summary = "Change your own password (signs out other devices)",
       .tags = {"auth"},
       .default_status = 204,
       .max_body_bytes = kSmallBodyBytes,
       .errors = {401, 422, 429}},
      [deps](httpd::Request& r, ChangePasswordInput& in) -> core::Result<Empty> {
        auto user = TRY(currentUser(r));
        TRY(deps.Accounts.Need());
        // When current is empty and the sign-in was recently confirmed with a passkey, the
        // password check is skipped. When current is empty otherwise, the answer is 401 with the
        // wrong-password text. A non-empty current is always checked, even after a passkey
        // confirmation.
        const bool by_passkey = in.body.current.empty() && deps.Accounts->ConfirmedByPasskey(user);
        if (!by_passkey && in.body.current.empty()) return core::Fail(NewError(401, "current password is wrong"));
        if (!by_passkey) {
          // The check takes the network info, so throttling applies and maps to 429.
          auto checked = deps.Accounts->CheckPassword(r.ctx, netInfo(r), user.Name, in.body.current);
          if (!checked) {
            if (checked.error().Is(auth::kErrInvalidLogin)) return core::Fail(NewError(401, "current password is wrong"));
            return core::Fail(throttled(checked.error()));
          }
        }
        // The request's own session token is passed so the service can tell this session from the
        // others. A new password that breaks the service's rules becomes 422.
        auto st = deps.Accounts->ChangePassword(r.ctx, user.ID, in.body.next, sessionToken(r));
        if (!st) return core::Fail(inputError(st.error()));
        if (by_passkey)
          logPasskey(r, core::level::kInfo, "password changed with a passkey in place of the current one", {}, user,
                     deps);
        publishSessions(deps, user.ID);
        return Empty{};
      });
}

void registerUsers(API& api, const AccountEnv& deps) {
  // Every failed lookup goes through notFound, so a missing row becomes 404 "user not found" and
  // other errors keep their own answer.
  auto getUser = [](auth::Service& accounts, const core::Context& ctx, int64_t id) -> core::Result<db::User> {
    auto u = accounts.GetAccount(ctx, id);
    if (!u) return core::Fail(notFound(u.error(), "user not found"));
    return u;
  };

  Operation list{.method = "GET", .path = "/api/users", .operation_id = "listUsers", .summary = "List accounts (admin)",
                 .tags = {"users"}};
  // adminOp marks the operation admin-only. Such operations are refused before their input is read
  // and carry the admin-only mark in the API document.
  adminOp(list);
  Register<Empty, UserListOutput>(api, std::move(list),
                                  [deps](httpd::Request& r, Empty&) -> core::Result<UserListOutput> {
                                    TRY(deps.Accounts.Need());
                                    UserListOutput out;
                                    // Each entry pairs a database account with its passkey count,
                                    // which ToAccount leaves at 0.
                                    for (const auto& [u, passkeys] : TRY(deps.Accounts->ListAccounts(r.ctx))) {
                                      AccountRec a = ToAccount(u);
                                      a.passkeys = passkeys;
                                      out.body.items.push_back(std::move(a));
                                    }
                                    return out;
                                  });

  Operation update{.method = "PATCH",
                   .path = "/api/users/{id}",
                   .operation_id = "updateUser",
                   .summary = "Change an account (admin)",
                   .description = "recordHistory off keeps the user's plays out of history from now on; they still "
                                  "show in Now playing. seerrUserId is checked against Seerr's users.",
                   .tags = {"users"},
                   .max_body_bytes = kSmallBodyBytes,
                   .errors = {404, 422, 503}};
  adminOp(update);
  Register<UpdateUserInput, AccountOutput>(
      api, std::move(update), [deps, getUser](httpd::Request& r, UpdateUserInput& in) -> core::Result<AccountOutput> {
        TRY(deps.Accounts.Need());
        // The existence check comes before any change, so an unknown id is a 404 with nothing
        // written.
        TRY(getUser(*deps.Accounts, r.ctx, in.id));
        if (in.body.recordHistory) TRY(deps.Accounts->SetRecordHistory(r.ctx, in.id, *in.body.recordHistory));
        // Seerr links go through the integrations service, which this build lacks.
        if (in.body.seerrUserId) return core::Fail(NewError(503, "integrations are off"));
        // The account is read again after the change, so the answer shows what is stored.
        auto u = TRY(getUser(*deps.Accounts, r.ctx, in.id));
        return AccountOutput{ToAccount(u)};
      });

  Operation reset{.method = "PUT",
                  .path = "/api/users/{id}/password",
                  .operation_id = "resetUserPassword",
                  .summary = "Reset another account's password (admin)",
                  .description = "Signs out all of the account's browsers and devices and cancels pending device "
                                 "approvals. Use changePassword for your own account. Away from trusted networks "
                                 "requires HTTPS and password confirmation.",
                  .tags = {"users"},
                  .default_status = 204,
                  .max_body_bytes = kSmallBodyBytes,
                  .errors = {404, 409, 422}};
  adminOp(reset);
  Register<ResetPasswordInput, Empty>(
      api, std::move(reset), [deps, getUser](httpd::Request& r, ResetPasswordInput& in) -> core::Result<Empty> {
        // Confirmation comes before everything else, even the self check and the service check, so
        // away from home a reset is refused before anything about the target is looked up.
        TRY(requireConfirmed(r, "resetUserPassword", in.id, deps.Accounts.get()));
        auto admin = TRY(currentUser(r));
        // Resetting your own password through this route is refused with 409.
        if (in.id == admin.ID) return core::Fail(NewError(409, "change your own password under Account & devices"));
        TRY(deps.Accounts.Need());
        auto target = TRY(getUser(*deps.Accounts, r.ctx, in.id));
        auto removed = deps.Accounts->ResetPassword(r.ctx, in.id, in.body.password, in.body.removePasskeys);
        if (!removed) return core::Fail(inputError(removed.error()));
        // The count of removed passkeys is logged only when removal was asked for.
        if (in.body.removePasskeys)
          logPasskey(r, core::level::kInfo, "passkeys removed by an admin's password reset",
                     {{"target", target.Name}, {"target_id", target.ID}, {"removed", *removed}}, admin, deps);
        // The target account's clients, not the admin's, are told that their sessions changed.
        publishSessions(deps, in.id);
        return Empty{};
      });

  Operation create{.method = "POST",
                   .path = "/api/users",
                   .operation_id = "createUser",
                   .summary = "Create an account (admin)",
                   .tags = {"users"},
                   .default_status = 201,
                   .max_body_bytes = kSmallBodyBytes,
                   .errors = {422}};
  adminOp(create);
  Register<CreateUserInput, CreateUserOutput>(
      api, std::move(create), [deps](httpd::Request& r, CreateUserInput& in) -> core::Result<CreateUserOutput> {
        // Only creating an admin needs confirmation; an ordinary account can be created wherever
        // admin work is allowed.
        if (in.body.isAdmin) TRY(requireConfirmed(r, "createUser", std::monostate{}, deps.Accounts.get()));
        TRY(deps.Accounts.Need());
        auto user = deps.Accounts->CreateUser(r.ctx, in.body.name, in.body.password, in.body.isAdmin);
        if (!user) return core::Fail(inputError(user.error()));
        // The new id is attached to the admin audit only after creation, because it is not known
        // before.
        setAdminAuditTarget(r, user->ID);
        return CreateUserOutput{ToRec(*user)};
      });

  Operation del{.method = "DELETE",
                .path = "/api/users/{id}",
                .operation_id = "deleteUser",
                .summary = "Delete an account and its watch history (admin)",
                .tags = {"users"},
                .default_status = 204,
                .errors = {404, 409}};
  adminOp(del);
  Register<UserIDInput, Empty>(
      api, std::move(del), [deps, getUser](httpd::Request& r, UserIDInput& in) -> core::Result<Empty> {
        // The order is confirmation, then the self check (409), then the service check (503), then
        // existence (404), then the delete.
        TRY(requireConfirmed(r, "deleteUser", in.id, deps.Accounts.get()));
        auto admin = TRY(currentUser(r));
        if (in.id == admin.ID) return core::Fail(NewError(409, "you cannot delete your own account"));
        TRY(deps.Accounts.Need());
        TRY(getUser(*deps.Accounts, r.ctx, in.id));
        TRY(deps.Accounts->DeleteUser(r.ctx, in.id));
        // After the delete, the account's clients are told their sessions changed. When an
        // activity tracker is present, it ends the account's running plays.
        publishSessions(deps, in.id);
        if (deps.Activity) deps.Activity->ForgetUser(in.id);
        return Empty{};
      });
}

}  // namespace

void registerAuth(API& api, const AccountDeps& deps) {
  // The environment is built once, and each handler captures its own copy by value.
  const AccountEnv env{deps, api.config().log};
  registerSignIn(api, env);
  registerSessions(api, env);
  registerUsers(api, env);
}

}  // namespace pellucine::api
