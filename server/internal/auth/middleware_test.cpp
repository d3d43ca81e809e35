/*
 * Drives Middleware::Decide and the request helpers through a scripted FakeAuthenticator and fixed
 * route rules. Each case builds a fresh Fixture and Middleware, sets method, path, Authorization,
 * cookies and the URL token on a RequestView, then compares the outcome, the signed-in user's ID
 * and the exact list of service calls. The call list shows which credential was consulted and that
 * no other was tried after a failure. Failed cases also check that no token, user or Set-Cookie
 * leaks into the Decision.
 */
#include "auth/middleware.h"

#include <gtest/gtest.h>

#include <map>

#include "auth/signed.h"

namespace pellucine::auth {
namespace {

using Outcome = Decision::Outcome;

// Accepts exactly the tokens it was given and records what was asked.
class FakeAuthenticator : public Authenticator {
 public:
  // Session token to user and "touched" flag; the flag decides whether Decide asks for a
  // Set-Cookie.
  std::map<std::string, std::pair<User, bool>> sessions;
  std::map<std::string, User> media, cast;
  std::map<std::string, std::pair<User, std::string>> offline;
  // One "kind:token" entry per service call, in call order; an empty list means the route rules
  // refused before any call.
  std::vector<std::string> calls;

  core::Result<std::pair<User, bool>> authenticate(const core::Context&, const netguard::Info*,
                                                   std::string_view token) override {
    calls.push_back("session:" + std::string(token));
    auto it = sessions.find(std::string(token));
    if (it == sessions.end()) return core::Fail(kErrNotSignedIn);
    return it->second;
  }
  core::Result<User> AuthenticateMedia(const core::Context&, std::string_view token) override {
    calls.push_back("media:" + std::string(token));
    auto it = media.find(std::string(token));
    if (it == media.end()) return core::Fail(kErrBadMediaToken);
    return it->second;
  }
  core::Result<User> AuthenticateCast(const core::Context&, std::string_view token) override {
    calls.push_back("cast:" + std::string(token));
    auto it = cast.find(std::string(token));
    if (it == cast.end()) return core::Fail(kErrBadCastToken);
    return it->second;
  }
  core::Result<std::pair<User, std::string>> AuthenticateOffline(const core::Context&,
                                                                 std::string_view token) override {
    calls.push_back("offline:" + std::string(token));
    auto it = offline.find(std::string(token));
    if (it == offline.end()) return core::Fail(kErrBadOfflineToken);
    return it->second;
  }
  std::string SetCookie(const netguard::Info*, std::string_view token) const override {
    // Fixed arguments: the tests only look at the cookie name and value at the start of the
    // header.
    return SessionCookieHeader(token, 60, false);
  }
};

// Mirrors the rule shapes Decide expects; casting=false leaves castRoute unset to show that Cast
// tokens are then refused.
Routes TestRoutes(bool casting = true) {
  Routes r;
  if (casting) {
    r.castRoute = [](std::string_view method, std::string_view path) {
      return (method == "GET" || method == "HEAD") && path.starts_with("/api/playback/");
    };
  }
  // The record id is the path piece after the prefix: "/api/offline/A/stream" gives rest
  // "A/stream" and record "A". Without a further slash find gives npos and the whole rest is the
  // record.
  r.offlineRoute = [](std::string_view path) -> std::optional<std::string> {
    constexpr std::string_view prefix = "/api/offline/";
    if (!path.starts_with(prefix)) return std::nullopt;
    auto rest = path.substr(prefix.size());
    return std::string(rest.substr(0, rest.find('/')));
  };
  // Playback paths are both media paths and cast routes, so one request can fill both cast and
  // media.
  r.mediaPath = [](std::string_view path) { return path.starts_with("/api/playback/"); };
  // The only exempt API path; every other /api/ path needs a signed-in user.
  r.exemptPath = [](std::string_view path) { return path == "/api/auth/status"; };
  return r;
}

struct Fixture {
  FakeAuthenticator fake;
  // IDs 1 and 2 are what the cases compare in their user field.
  User alice{"sid1", "browser", 1, "alice", true};
  User bob{"sid2", "device", 2, "bob", false};
  Fixture() {
    // Alice's session reports touched and Bob's does not; only Alice's cookie should be resent.
    fake.sessions["sess-alice"] = {alice, true};
    fake.sessions["sess-bob"] = {bob, false};
    fake.media["m1.good"] = alice;
    fake.cast["c1.good"] = bob;
    // This offline token belongs to record "A", so only /api/offline/A/... paths accept it.
    fake.offline["o1.rec-a"] = {alice, "A"};
  }
};

RequestView Req(std::string_view method, std::string_view path) {
  RequestView r;
  r.Method = method;
  r.Path = path;
  return r;
}

TEST(RequestTest, BearerAndCookieForms) {
  struct Case {
    std::optional<std::string_view> authz;
    std::vector<std::string_view> cookies;
    std::string token;
  };
  // The cases expect a case-sensitive "Bearer " scheme that wins over the cookie, with the token
  // trimmed. Other schemes fall back to the cookie, whose value is unquoted. The first cookie with
  // the name wins, and a value holding a backslash is skipped for the next one.
  const std::vector<Case> cases = {
      {"Bearer abc", {}, "abc"},
      {"Bearer   abc  ", {"pellucine_session=cookie"}, "abc"},
      {"Bearer ", {"pellucine_session=cookie"}, ""},  // found though empty: the cookie is not read
      {"bearer abc", {"pellucine_session=cookie"}, "cookie"},
      {"Basic xyz", {"a=b; pellucine_session=\"quoted\""}, "quoted"},
      {std::nullopt, {"other=1", "pellucine_session=first; pellucine_session=second"}, "first"},
      {std::nullopt, {"pellucine_session=bad\\value; x=1", "pellucine_session=ok"}, "ok"},
      {std::nullopt, {}, ""},
  };
  for (const auto& c : cases) {
    RequestView r = Req("GET", "/api/x");
    r.Authorization = c.authz;
    r.Cookies = c.cookies;
    EXPECT_EQ(TokenFrom(r), c.token) << (c.authz ? *c.authz : "-");
  }
}

TEST(RequestTest, CookieHeaders) {
  // The first case expects Secure only when its flag is true; the second expects a negative age to
  // become Max-Age=0.
  EXPECT_EQ(SessionCookieHeader("tok", 2592000, true),
            "pellucine_session=tok; Path=/; Max-Age=2592000; HttpOnly; Secure; SameSite=Lax");
  EXPECT_EQ(SessionCookieHeader("", -1, false), "pellucine_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

TEST(MiddlewareTest, Precedence) {
  struct Case {
    std::string name = {};
    std::string method = "GET";
    std::string path = {};
    std::optional<std::string> authz = std::nullopt;
    std::vector<std::string_view> cookies = {};
    std::string query = {};
    bool casting = true;
    Outcome outcome = Outcome::kRefused;
    int64_t user = 0;
    std::vector<std::string> calls = {};
  };
  // Designated initializers must follow the member order of Case; unset fields keep its defaults:
  // GET, casting on, refused, no calls.
  const std::vector<Case> cases = {
      {.name = "cookie session", .path = "/api/me", .cookies = {"pellucine_session=sess-alice"},
       .outcome = Outcome::kSignedIn, .user = 1, .calls = {"session:sess-alice"}},
      {.name = "bearer wins over cookie", .path = "/api/me", .authz = "Bearer sess-bob",
       .cookies = {"pellucine_session=sess-alice"}, .outcome = Outcome::kSignedIn, .user = 2,
       .calls = {"session:sess-bob"}},
      {.name = "bad bearer does not fall back to a good cookie", .path = "/api/me", .authz = "Bearer nope",
       .cookies = {"pellucine_session=sess-alice"}, .outcome = Outcome::kRefused, .calls = {"session:nope"}},
      {.name = "bad cookie does not fall back to a good media token", .path = "/api/playback/1/index.m3u8",
       .cookies = {"pellucine_session=expired"}, .query = "m1.good", .outcome = Outcome::kRefused,
       .calls = {"session:expired"}},
      {.name = "empty bearer counts as present", .path = "/api/playback/x", .authz = "Bearer ",
       .cookies = {"pellucine_session=sess-alice"}, .query = "m1.good", .outcome = Outcome::kSignedIn, .user = 1,
       .calls = {"media:m1.good"}},
      {.name = "media token on a media path", .path = "/api/playback/1/index.m3u8", .query = "m1.good",
       .outcome = Outcome::kSignedIn, .user = 1, .calls = {"media:m1.good"}},
      {.name = "media token with POST", .method = "POST", .path = "/api/playback/1", .query = "m1.good",
       .outcome = Outcome::kRefused},
      {.name = "media token off a media path", .path = "/api/me", .query = "m1.good", .outcome = Outcome::kRefused},
      {.name = "cast bearer on a cast route", .path = "/api/playback/1/seg.m4s", .authz = "Bearer c1.good",
       .outcome = Outcome::kSignedIn, .user = 2, .calls = {"cast:c1.good"}},
      {.name = "cast bearer on another route", .path = "/api/users", .authz = "Bearer c1.good",
       .outcome = Outcome::kRefused},
      {.name = "cast bearer with casting off", .path = "/api/playback/1/seg.m4s", .authz = "Bearer c1.good",
       .casting = false, .outcome = Outcome::kRefused},
      {.name = "cast token in the query", .path = "/api/playback/1/seg.m4s", .query = "c1.good",
       .outcome = Outcome::kSignedIn, .user = 2, .calls = {"cast:c1.good"}},
      {.name = "offline token for its record", .path = "/api/offline/A/stream", .authz = "Bearer o1.rec-a",
       .outcome = Outcome::kSignedIn, .user = 1, .calls = {"offline:o1.rec-a"}},
      {.name = "offline token for another record", .path = "/api/offline/B/stream", .authz = "Bearer o1.rec-a",
       .outcome = Outcome::kRefused, .calls = {"offline:o1.rec-a"}},
      {.name = "offline token in the query", .path = "/api/offline/A/stream", .query = "o1.rec-a",
       .outcome = Outcome::kSignedIn, .user = 1, .calls = {"offline:o1.rec-a"}},
      {.name = "offline token with POST", .method = "POST", .path = "/api/offline/A/stream",
       .authz = "Bearer o1.rec-a", .outcome = Outcome::kRefused},
      {.name = "no credential, exempt API path", .path = "/api/auth/status", .outcome = Outcome::kAnonymous},
      {.name = "no credential, web page", .path = "/library", .outcome = Outcome::kAnonymous},
      {.name = "malformed cookie, exempt path", .path = "/api/auth/status", .cookies = {"pellucine_session=junk"},
       .outcome = Outcome::kAnonymous, .calls = {"session:junk"}},
      {.name = "no credential, API path", .path = "/api/me", .outcome = Outcome::kRefused},
  };
  // A new Fixture each round keeps calls from earlier cases out of the comparison.
  for (const auto& c : cases) {
    Fixture f;
    Middleware mw(f.fake, TestRoutes(c.casting));
    RequestView r = Req(c.method, c.path);
    if (c.authz) r.Authorization = *c.authz;
    r.Cookies = c.cookies;
    r.AccessToken = c.query;
    Decision d = mw.Decide(r);
    EXPECT_EQ(d.outcome, c.outcome) << c.name;
    EXPECT_EQ(f.fake.calls, c.calls) << c.name;
    // A signed-in case must carry the expected user ID; any other outcome must carry no user,
    // session, media token or cookie.
    if (c.outcome == Outcome::kSignedIn) {
      ASSERT_TRUE(UserFrom(d.auth)) << c.name;
      EXPECT_EQ(UserFrom(d.auth)->ID, c.user) << c.name;
    } else {
      EXPECT_FALSE(UserFrom(d.auth)) << c.name;
      EXPECT_EQ(SessionTokenFrom(d.auth), "") << c.name;
      EXPECT_FALSE(MediaTokenFromContext(d.auth)) << c.name;
      EXPECT_FALSE(d.setCookie) << c.name;
    }
  }
}

TEST(MiddlewareTest, ContextValues) {
  Fixture f;
  Middleware mw(f.fake, TestRoutes());

  RequestView media = Req("GET", "/api/playback/1/index.m3u8");
  media.AccessToken = "m1.good";
  Decision d = mw.Decide(media);
  // A media token from the URL fills media only; session stays empty since no session was checked.
  EXPECT_EQ(MediaTokenFromContext(d.auth), "m1.good");
  EXPECT_EQ(SessionTokenFrom(d.auth), "");

  RequestView cast = Req("GET", "/api/playback/1/seg.m4s");
  cast.Authorization = "Bearer c1.good";
  d = mw.Decide(cast);
  EXPECT_EQ(CastTokenFromContext(d.auth), "c1.good");
  // A Cast bearer on a playback path fills both cast and media.
  EXPECT_EQ(MediaTokenFromContext(d.auth), "c1.good");

  // HEAD counts as a read method, so the offline token in the URL is accepted for record "A".
  RequestView off = Req("HEAD", "/api/offline/A/hls/seg1.m4s");
  off.AccessToken = "o1.rec-a";
  d = mw.Decide(off);
  ASSERT_TRUE(OfflineFromContext(d.auth));
  EXPECT_EQ(OfflineFromContext(d.auth)->Record, "A");
  EXPECT_EQ(OfflineFromContext(d.auth)->Token, "o1.rec-a");
}

TEST(MiddlewareTest, TouchedBrowserSessionResendsTheCookie) {
  Fixture f;
  Middleware mw(f.fake, TestRoutes());
  RequestView browser = Req("GET", "/api/me");
  browser.Cookies = {"pellucine_session=sess-alice"};
  Decision d = mw.Decide(browser);
  // Alice's session is touched and came by cookie, so the cookie value is resent.
  ASSERT_TRUE(d.setCookie);
  EXPECT_TRUE(d.setCookie->starts_with("pellucine_session=sess-alice;"));
  EXPECT_EQ(SessionTokenFrom(d.auth), "sess-alice");

  RequestView app = Req("GET", "/api/me");
  app.Authorization = "Bearer sess-alice";  // touched too, but an app holds no cookie
  EXPECT_FALSE(mw.Decide(app).setCookie);

  RequestView untouched = Req("GET", "/api/me");
  untouched.Cookies = {"pellucine_session=sess-bob"};
  // Bob's session is not touched, so nothing is resent even by cookie.
  EXPECT_FALSE(mw.Decide(untouched).setCookie);
}

}  // namespace
}  // namespace pellucine::auth
