// Credentials as a request carries them, read from a small view of the
// request that the HTTP layer fills, and the session cookie's header text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "netguard/guard.h"

namespace pellucine::auth {

inline constexpr std::string_view kSessionCookie = "pellucine_session";

struct RequestView {
  core::Context Ctx;
  std::string_view Method;
  std::string_view Path;
  // The first Authorization header, when there is one.
  std::optional<std::string_view> Authorization;
  // Every Cookie header value, in order.
  std::vector<std::string_view> Cookies;
  // The first value of the URL's access_token query parameter.
  std::string_view AccessToken;
  // The network guard's facts; null when the guard did not run.
  const netguard::Info* Net = nullptr;
};

// The token of an "Authorization: Bearer <token>" header (exact case, one
// blank), trimmed; nullopt when the header has another form. "Bearer " alone
// gives an empty token that counts as found.
std::optional<std::string> BearerToken(const RequestView& r);
// The value of the first session cookie, when there is one.
std::optional<std::string> SessionCookieValue(const RequestView& r);
// The bearer token when one was found (even empty), else the first session
// cookie, else empty.
std::string TokenFrom(const RequestView& r);
std::string MediaTokenFrom(const RequestView& r);

// Set-Cookie values for the session cookie: Path=/, HttpOnly, SameSite=Lax,
// Secure when asked; a negative max_age deletes the cookie at once.
std::string SessionCookieHeader(std::string_view token, int64_t max_age_seconds, bool secure);

}  // namespace pellucine::auth
