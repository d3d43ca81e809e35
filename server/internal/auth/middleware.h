// The authentication step every HTTP request passes: it finds out who is
// asking from a session token (bearer header or cookie), a Cast token, a media
// token in the URL or an offline token, and decides whether the request may go
// on. A credential that is present but fails is final: no other credential of
// the request is consulted after it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "auth/request.h"
#include "auth/types.h"
#include "core/error.h"

namespace pellucine::auth {

inline constexpr std::string_view kUnauthorizedContentType = "application/problem+json";
inline constexpr std::string_view kUnauthorizedBody =
    "{\"detail\":\"sign in required\",\"status\":401,\"title\":\"Unauthorized\"}\n";

// What the middleware asks of the account service.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // A session token: the person and whether the session was just touched.
  virtual core::Result<std::pair<User, bool>> authenticate(const core::Context& ctx, const netguard::Info* net,
                                                           std::string_view token) = 0;
  virtual core::Result<User> AuthenticateMedia(const core::Context& ctx, std::string_view token) = 0;
  virtual core::Result<User> AuthenticateCast(const core::Context& ctx, std::string_view token) = 0;
  // The person and the offline download record id inside the token.
  virtual core::Result<std::pair<User, std::string>> AuthenticateOffline(const core::Context& ctx,
                                                                         std::string_view token) = 0;
  // The Set-Cookie value that sends the session cookie again.
  virtual std::string SetCookie(const netguard::Info* net, std::string_view token) const = 0;
};

struct Offline {
  std::string Record;
  std::string Token;
};

// The values a request carries after authentication; all empty when nobody
// was signed in.
struct RequestAuth {
  std::optional<User> user;
  std::string session;
  std::string cast;
  std::optional<std::string> media;
  std::optional<Offline> offline;
};

std::optional<User> UserFrom(const RequestAuth& a);
RequestAuth WithUser(RequestAuth a, User u);
std::string SessionTokenFrom(const RequestAuth& a);
std::string CastTokenFromContext(const RequestAuth& a);
std::optional<std::string> MediaTokenFromContext(const RequestAuth& a);
std::optional<Offline> OfflineFromContext(const RequestAuth& a);

// The path rules the API core hands over.
struct Routes {
  // May be empty: then no Cast token is accepted.
  std::function<bool(std::string_view method, std::string_view path)> castRoute;
  std::function<std::optional<std::string>(std::string_view path)> offlineRoute;
  std::function<bool(std::string_view path)> mediaPath;
  std::function<bool(std::string_view path)> exemptPath;
};

struct Decision {
  enum class Outcome {
    kSignedIn,   // run the next handler with auth
    kAnonymous,  // run the next handler without any values
    kRefused,    // answer 401 with kUnauthorizedBody
  };
  Outcome outcome = Outcome::kRefused;
  RequestAuth auth;
  // A Set-Cookie value to add to the response, when the session slid.
  std::optional<std::string> setCookie;
};

class Middleware {
 public:
  Middleware(Authenticator& service, Routes routes) : service_(service), routes_(std::move(routes)) {}
  Decision Decide(const RequestView& r) const;

 private:
  core::Result<User> offlineCheck(const RequestView& r, std::string_view token, RequestAuth& auth) const;
  core::Result<User> castCheck(const RequestView& r, std::string_view token, RequestAuth& auth) const;

  Authenticator& service_;
  Routes routes_;
};

}  // namespace pellucine::auth
