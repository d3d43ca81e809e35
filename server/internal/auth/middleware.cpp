/*
 * Decides, for one request, who is asking and whether it may go on. Decide takes one credential:
 * the bearer or cookie token from TokenFrom, classed as an offline, Cast or session token; only
 * when that is empty does it read the URL token. A URL token counts as offline on any path, but as
 * Cast or media only on a media path. offlineCheck and castCheck apply the route rules before
 * calling the Authenticator. Values gathered in a local RequestAuth reach the Decision only on
 * success.
 */
#include "auth/middleware.h"

#include "auth/signed.h"

namespace pellucine::auth {
namespace {

// Offline tokens, and media tokens from the URL, are accepted only for these two methods.
bool ReadMethod(std::string_view m) { return m == "GET" || m == "HEAD"; }

core::Result<User> NotSignedIn() { return core::Fail(kErrNotSignedIn); }

}  // namespace

std::optional<User> UserFrom(const RequestAuth& a) { return a.user; }
RequestAuth WithUser(RequestAuth a, User u) {
  a.user = std::move(u);
  return a;
}
std::string SessionTokenFrom(const RequestAuth& a) { return a.session; }
std::string CastTokenFromContext(const RequestAuth& a) { return a.cast; }
std::optional<std::string> MediaTokenFromContext(const RequestAuth& a) { return a.media; }
std::optional<Offline> OfflineFromContext(const RequestAuth& a) { return a.offline; }

core::Result<User> Middleware::offlineCheck(const RequestView& r, std::string_view token, RequestAuth& auth) const {
  // A POST, an unset offlineRoute or a path outside any offline record fails here, before the
  // service is asked.
  if (!ReadMethod(r.Method) || !routes_.offlineRoute) return NotSignedIn();
  auto record = routes_.offlineRoute(r.Path);
  if (!record) return NotSignedIn();
  auto got = service_.AuthenticateOffline(r.Ctx, token);
  if (!got) return core::Fail(got.error());
  // The token must carry the record the path names: a token for record A used on
  // /api/offline/B/stream is refused after one service call.
  if (got->second != *record) return core::Fail(kErrBadOfflineToken);
  auth.offline = Offline{*record, std::string(token)};
  return std::move(got->first);
}

core::Result<User> Middleware::castCheck(const RequestView& r, std::string_view token, RequestAuth& auth) const {
  // With castRoute unset, Cast tokens are refused on every path without calling the service.
  if (!routes_.castRoute || !routes_.castRoute(r.Method, r.Path)) return NotSignedIn();
  auto user = service_.AuthenticateCast(r.Ctx, token);
  if (user) auth.cast = std::string(token);
  return user;
}

Decision Middleware::Decide(const RequestView& r) const {
  Decision d;
  RequestAuth auth;
  core::Result<User> result = NotSignedIn();

  // An empty "Bearer " still counts as present here, which keeps a session from this request from
  // resending the cookie.
  const bool bearer = BearerToken(r).has_value();
  const std::string cred = TokenFrom(r);
  const bool media_path = routes_.mediaPath && routes_.mediaPath(r.Path);

  if (IsOfflineToken(cred)) {
    result = offlineCheck(r, cred, auth);
  } else if (IsCastToken(cred)) {
    result = castCheck(r, cred, auth);
    // A Cast bearer on a media path also fills media, so media handlers see it as they see a URL
    // token.
    if (result && media_path) auth.media = cred;
  } else if (!cred.empty()) {
    auto got = service_.authenticate(r.Ctx, r.Net, cred);
    if (got) {
      auth.session = cred;
      // Only a touched session that arrived by cookie gets the cookie resent; a bearer caller
      // holds no cookie.
      if (got->second && !bearer) d.setCookie = service_.SetCookie(r.Net, cred);
      result = std::move(got->first);
    } else {
      result = core::Fail(got.error());
    }
  } else {
    // Only a request without any credential may use the URL's token.
    const std::string query = MediaTokenFrom(r);
    if (IsOfflineToken(query)) {
      result = offlineCheck(r, query, auth);
    } else if (!query.empty() && media_path) {
      if (IsCastToken(query)) {
        result = castCheck(r, query, auth);
      } else if (ReadMethod(r.Method)) {
        result = service_.AuthenticateMedia(r.Ctx, query);
      }
      // A POST with a plain media token reaches here with result still NotSignedIn, so media stays
      // empty.
      if (result) auth.media = query;
    }
  }

  if (result) {
    d.outcome = Decision::Outcome::kSignedIn;
    d.auth = WithUser(std::move(auth), std::move(*result));
    return d;
  }
  // Anonymous and refused decisions carry no Set-Cookie and an empty RequestAuth, whatever the
  // credential step had found.
  d.setCookie.reset();
  // Any path outside /api/ is anonymous even when a credential failed; so is an exempt API path.
  const bool exempt = (routes_.exemptPath && routes_.exemptPath(r.Path)) || !r.Path.starts_with("/api/");
  d.outcome = exempt ? Decision::Outcome::kAnonymous : Decision::Outcome::kRefused;
  return d;
}

}  // namespace pellucine::auth
