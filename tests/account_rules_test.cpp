// Black-box tests of sign-out and of the names accounts and libraries may
// take: the built binary on a free loopback port, driven over HTTP.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

// Every account in this file gets the same password, so only the name changes between requests.
json Creds(const std::string& name) { return json{{"name", name}, {"password", "first-Pa55word"}}; }

// Each case signs in fresh. A session ended by an earlier case is never reused. After sign-out,
// every real credential the request carried must stop working, and the reply must clear the cookie
// every time.
TEST(AccountRulesTest, SignOutEndsEveryValidCredentialTheRequestCarries) {
  pellucine::testsupport::TempDir dir;
  int port = FreePort();
  ServerProcess s((dir / "data").string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  ASSERT_EQ(Do(port, "POST", "/api/setup", Creds("ann").dump()).status, 201);
  // Signs in with no client details and returns the cookie header as CookieOf formats it. Each
  // call makes a new session.
  auto browser = [&] {
    auto r = Do(port, "POST", "/api/auth/login", Creds("ann").dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return CookieOf(r);
  };
  // The client object with a device id makes sign-in return a token in the body. The lambda turns
  // that token into a whole Authorization header line.
  auto device = [&] {
    json body = Creds("ann");
    body["client"] = {{"deviceId", "tv-1"}, {"name", "Living room"}};
    auto r = Do(port, "POST", "/api/auth/login", body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    return "Authorization: Bearer " + r.JSON().value("token", "");
  };
  // /api/auth/me is the probe. A 200 means the credential still names a live session, and any
  // other status counts as signed out.
  auto signed_in = [&](const std::string& credential) {
    return Do(port, "GET", "/api/auth/me", "", {credential}).status == 200;
  };

  // Each flag adds one header to the sign-out request. cookie and bearer add real credentials, and
  // bogus_bearer adds a token that names no session.
  struct Case {
    const char* what;
    bool cookie, bearer, bogus_bearer;
  };
  // The first case shows that an unknown bearer token beside the cookie does not stop the cookie's
  // session from ending. The second shows that both sessions end when both are sent.
  const Case cases[] = {
      {"the cookie beside a bogus bearer token", true, false, true},
      {"the cookie and a valid bearer token", true, true, false},
      {"a bearer token alone", false, true, false},
      {"the cookie alone", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> headers;
    std::string cookie = c.cookie ? browser() : "";
    std::string bearer = c.bearer ? device() : "";
    if (c.cookie) headers.push_back(cookie);
    if (c.bearer) headers.push_back(bearer);
    if (c.bogus_bearer) headers.push_back("Authorization: Bearer 0123456789abcdef");
    // Each credential is checked before sign-out, so a later failure can only come from the
    // sign-out itself.
    if (c.cookie) {
      ASSERT_TRUE(signed_in(cookie));
    }
    if (c.bearer) {
      ASSERT_TRUE(signed_in(bearer));
    }
    auto out = Do(port, "POST", "/api/auth/logout", "", headers);
    EXPECT_EQ(out.status, 204) << out.body;
    // The cookie is cleared even in the bearer-only case, where the request carried no cookie.
    EXPECT_NE(out.Header("Set-Cookie").find("pellucine_session=; "), std::string::npos) << out.Header("Set-Cookie");
    EXPECT_NE(out.Header("Set-Cookie").find("Max-Age=0"), std::string::npos) << out.Header("Set-Cookie");
    if (c.cookie) {
      EXPECT_FALSE(signed_in(cookie)) << "the cookie's session is still valid";
    }
    if (c.bearer) {
      EXPECT_FALSE(signed_in(bearer)) << "the bearer token's session is still valid";
    }
  }
  // Someone else's session is not touched by a sign-out that does not carry it.
  std::string other = browser();
  // This request carries a second, fresh browser session and an unknown token. Only that fresh
  // session may end, and the earlier session in other must survive.
  EXPECT_EQ(Do(port, "POST", "/api/auth/logout", "", {browser(), "Authorization: Bearer nope"}).status, 204);
  EXPECT_TRUE(signed_in(other));
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

// Each bad name goes to three places: creating an account, creating a library and renaming an
// existing library. Each must answer 422 with the exact detail, and nothing may be created or
// renamed.
TEST(AccountRulesTest, NamesRefuseBlanksControlAndFormatCharacters) {
  pellucine::testsupport::TempDir dir;
  fs::create_directories(dir / "films");
  fs::create_directories(dir / "shows");
  int port = FreePort();
  ServerProcess s((dir / "data").string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();

  const std::string kUnprintable = "name must not contain control or format characters";
  struct Bad {
    std::string name, account_detail, library_detail;
  };
  // For blank names, accounts answer with the length message and libraries with the blank message,
  // so each row holds two details. The nul row gives an explicit length of 5 because a plain
  // literal would end at the embedded nul.
  const std::vector<Bad> bad = {
      {"   ", "name must be 1-64 characters", "name must not be blank"},
      {"\t \n", "name must be 1-64 characters", "name must not be blank"},
      {std::string("nul\0x", 5), kUnprintable, kUnprintable},
      {"bell\x07", kUnprintable, kUnprintable},
      {"del\x7f", kUnprintable, kUnprintable},
      {"next\xc2\x85line", kUnprintable, kUnprintable},          // U+0085, a C1 control
      {"photo\xe2\x80\xaegpj.exe", kUnprintable, kUnprintable},   // U+202E, right-to-left override
      {"isolate\xe2\x81\xa6x", kUnprintable, kUnprintable},       // U+2066
      {"zero\xe2\x80\x8bwidth", kUnprintable, kUnprintable},      // U+200B
      {"\xef\xbb\xbf" "bom", kUnprintable, kUnprintable},         // U+FEFF
      {"soft\xc2\xadhyphen", kUnprintable, kUnprintable},         // U+00AD
  };

  // Setup itself refuses such a name, then takes a plain one.
  auto refused = Do(port, "POST", "/api/setup", Creds("ann\xe2\x80\xae").dump());
  // Setup runs the same check before any account exists.
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(refused.JSON()["detail"], kUnprintable);
  auto setup = Do(port, "POST", "/api/setup", Creds("ann").dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  // This cookie is the first admin's session and authorises every later request.
  const std::string admin = CookieOf(setup);
  auto library = [](const std::string& name, const fs::path& path) {
    return json{{"type", "movie"}, {"name", name}, {"path", path.string()}}.dump();
  };
  // A rename sends a name and path without a type, unlike a create.
  auto rename = [](const std::string& name, const fs::path& path) {
    return json{{"name", name}, {"path", path.string()}}.dump();
  };
  // Films is the only library that should ever exist. It is the target of every rename, and the
  // refused creates point at the shows directory instead.
  auto films = Do(port, "POST", "/api/libraries", library("Films", dir / "films"), {admin});
  ASSERT_EQ(films.status, 201) << films.body;
  // The rename URL is built from the numeric id in the create reply, so an id of 1 gives
  // /api/libraries/1.
  const std::string films_path = "/api/libraries/" + std::to_string(films.JSON()["id"].get<int64_t>());

  for (const auto& b : bad) {
    // The trace prints the name as JSON, so control bytes in a failure message appear escaped
    // rather than raw.
    SCOPED_TRACE(json(b.name).dump());
    auto user = Do(port, "POST", "/api/users", Creds(b.name).dump(), {admin});
    EXPECT_EQ(user.status, 422) << user.body;
    EXPECT_EQ(user.JSON()["detail"], b.account_detail);
    auto created = Do(port, "POST", "/api/libraries", library(b.name, dir / "shows"), {admin});
    EXPECT_EQ(created.status, 422) << created.body;
    EXPECT_EQ(created.JSON()["detail"], b.library_detail);
    auto renamed = Do(port, "PUT", films_path, rename(b.name, dir / "films"), {admin});
    EXPECT_EQ(renamed.status, 422) << renamed.body;
    EXPECT_EQ(renamed.JSON()["detail"], b.library_detail);
  }
  // One account (the admin from setup) and one library (Films) remain, which shows that no refused
  // request created anything.
  EXPECT_EQ(Do(port, "GET", "/api/users", "", {admin}).JSON()["items"].size(), 1u);
  EXPECT_EQ(Do(port, "GET", "/api/libraries", "", {admin}).JSON()["items"].size(), 1u);

  // Letters of any script, marks and emoji are fine, and names are trimmed.
  for (const std::string good : {"Zo\xc3\xab", "\xe6\x98\xa0\xe7\x94\xbb \xf0\x9f\x8e\xac", "  Bob  "}) {
    // The padded name is accepted as well, with 201 like the others.
    auto user = Do(port, "POST", "/api/users", Creds(good).dump(), {admin});
    EXPECT_EQ(user.status, 201) << user.body;
  }
  // The rename reply echoes the stored name. The next check shows the outer spaces were removed
  // and the inner space kept.
  auto renamed = Do(port, "PUT", films_path, rename("  Films \xc3\xa9t\xc3\xa9  ", dir / "films"), {admin});
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.JSON()["name"], "Films \xc3\xa9t\xc3\xa9");
  EXPECT_EQ(s.Stop(), 0) << s.output();
}

}  // namespace
