/*
 * Pulls a session credential out of the HTTP layer's request view and builds the session cookie's
 * Set-Cookie text. The credential is either a bearer token from the Authorization header or the
 * session cookie found in any Cookie header. TokenFrom tries the header first and falls back to
 * the cookie.
 */
#include "auth/request.h"

#include <fmt/format.h>

#include "core/text.h"

namespace pellucine::auth {
namespace {

// Allows printable ASCII except double quote, semicolon and backslash, so control bytes, DEL and
// every byte from 0x80 up are refused.
bool ValidCookieValueByte(unsigned char b) { return b >= 0x20 && b < 0x7f && b != '"' && b != ';' && b != '\\'; }

// A cookie value as browsers send it: surrounding double quotes removed; any
// byte outside the cookie alphabet makes it unreadable.
std::optional<std::string_view> CookieValue(std::string_view v) {
  // Strips the quotes only when both ends carry one; a lone '"' stays and the loop below refuses
  // it.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  for (unsigned char c : v) {
    if (!ValidCookieValueByte(c)) return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<std::string> BearerToken(const RequestView& r) {
  if (!r.Authorization) return std::nullopt;
  std::string_view h = *r.Authorization;
  if (h.size() <= 6 || !h.starts_with("Bearer ")) return std::nullopt;
  // Skips the seven bytes of "Bearer " and trims the rest, so "Bearer  abc " yields "abc".
  return std::string(core::Trim(h.substr(7)));
}

std::optional<std::string> SessionCookieValue(const RequestView& r) {
  for (std::string_view line : r.Cookies) {
    size_t start = 0;
    // The `<=` lets the piece after the last ';' be read; setting start to size+1 ends the loop. A
    // session pair with an unreadable value is skipped and the search goes on.
    while (start <= line.size()) {
      const size_t semi = line.find(';', start);
      std::string_view part = core::Trim(line.substr(start, semi == std::string_view::npos ? std::string_view::npos
                                                                                     : semi - start));
      start = semi == std::string_view::npos ? line.size() + 1 : semi + 1;
      const size_t eq = part.find('=');
      if (eq == std::string_view::npos || core::Trim(part.substr(0, eq)) != kSessionCookie) continue;
      if (auto v = CookieValue(core::Trim(part.substr(eq + 1)))) return std::string(*v);
    }
  }
  return std::nullopt;
}

std::string TokenFrom(const RequestView& r) {
  if (auto b = BearerToken(r)) return *b;
  if (auto c = SessionCookieValue(r)) return *c;
  return "";
}

std::string MediaTokenFrom(const RequestView& r) { return std::string(r.AccessToken); }

std::string SessionCookieHeader(std::string_view token, int64_t max_age_seconds, bool secure) {
  // A negative max age is written as Max-Age=0.
  return fmt::format("{}={}; Path=/; Max-Age={}; HttpOnly{}; SameSite=Lax", kSessionCookie, token,
                     max_age_seconds < 0 ? 0 : max_age_seconds, secure ? "; Secure" : "");
}

}  // namespace pellucine::auth
