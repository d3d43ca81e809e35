// Black-box tests of the account endpoints and backups: the built binary on a
// free loopback port with a fresh data directory, driven over HTTP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::Reply;
using pellucine::testsupport::ServerProcess;
using pellucine::testsupport::Shell;
namespace fs = std::filesystem;

// The first password is set at setup and the second replaces it. Both are later searched for in
// the server log.
const std::string kFirst = "first-Pa55word";
const std::string kSecond = "second-Pa55word";

json Creds(const std::string& name, const std::string& password) { return json{{"name", name}, {"password", password}}; }

// One server run walks the account life cycle in order. Each step relies on the state left by the
// one before, such as which sessions are live and which password is current.
TEST(AccountsTest, SetupSignInSessionsUsersAndBackups) {
  pellucine::testsupport::TempDir dir;
  std::string data = (dir / "data").string();
  int port = FreePort();
  // The loopback peer is a trusted proxy, so a forwarded address plays a
  // client away from home.
  ServerProcess s(data, port, {"PELLUCINE_TRUSTED_PROXIES=127.0.0.1/32", "PELLUCINE_LOG_LEVEL=debug"});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  const std::vector<std::string> away = {"X-Forwarded-For: 203.0.113.7", "X-Forwarded-Proto: https"};
  // h is taken by value, so away stays unchanged when a cookie is added.
  auto with = [](std::vector<std::string> h, const std::string& more) {
    h.push_back(more);
    return h;
  };

  // setupRequired is true until the first admin exists.
  EXPECT_TRUE(Do(port, "GET", "/api/server").JSON()["setupRequired"].get<bool>());

  // Setup from away is refused; from home it makes the first admin and signs in.
  auto refused = Do(port, "POST", "/api/setup", Creds("ann", kFirst).dump(), away);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.JSON()["detail"], "finish setup from your home network or tailnet");
  auto setup = Do(port, "POST", "/api/setup", Creds("ann", kFirst).dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  EXPECT_TRUE(setup.Header("Set-Cookie").starts_with("pellucine_session=")) << setup.Header("Set-Cookie");
  EXPECT_NE(setup.Header("Set-Cookie").find("HttpOnly"), std::string::npos);
  EXPECT_EQ(setup.JSON()["isAdmin"], true);
  // The browser session lives only in the HttpOnly cookie, and the body carries no token.
  EXPECT_FALSE(setup.JSON().contains("token"));
  const std::string first_cookie = CookieOf(setup);
  // A second setup is refused even from home, with 409 rather than 403.
  auto again = Do(port, "POST", "/api/setup", Creds("eve", kFirst).dump());
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.JSON()["detail"], "setup already completed");

  // Sign in from a browser.
  auto login = Do(port, "POST", "/api/auth/login", Creds("ann", kFirst).dump(),
                  {"User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"});
  ASSERT_EQ(login.status, 200) << login.body;
  // This is a second session, alongside the one setup opened.
  const std::string cookie = CookieOf(login);
  auto me = Do(port, "GET", "/api/auth/me", "", {cookie});
  ASSERT_EQ(me.status, 200);
  // ann is id 1 as the first account.
  EXPECT_EQ(me.JSON(), (json{{"id", 1}, {"name", "ann"}, {"isAdmin", true}}));
  EXPECT_EQ(Do(port, "GET", "/api/auth/me").status, 401);

  // Two sessions; the first one is ended from the second.
  auto sessions = Do(port, "GET", "/api/auth/sessions", "", {cookie}).JSON();
  // The two sessions are the one from setup and the one from this sign-in.
  ASSERT_EQ(sessions["items"].size(), 2u) << sessions;
  std::string other;
  for (const auto& item : sessions["items"]) {
    // The current session is the one making this request. Its name and kind come from the
    // User-Agent sent at sign-in, and the other session is setup's.
    if (item["current"].get<bool>()) {
      EXPECT_EQ(item["name"], "Firefox on Linux");
      EXPECT_EQ(item["kind"], "browser");
    } else {
      other = item["id"].get<std::string>();
    }
  }
  // Session ids are 16 characters, the same length as the unknown id tried just below.
  ASSERT_EQ(other.size(), 16u);
  EXPECT_EQ(Do(port, "DELETE", "/api/auth/sessions/" + other, "", {cookie}).status, 204);
  EXPECT_EQ(Do(port, "GET", "/api/auth/me", "", {first_cookie}).status, 401);
  // A well-formed id that names no session gives 404.
  EXPECT_EQ(Do(port, "DELETE", "/api/auth/sessions/0123456789abcdef", "", {cookie}).status, 404);

  // Signing out with an ended session still clears the cookie.
  auto stale = Do(port, "POST", "/api/auth/logout", "", {first_cookie});
  EXPECT_EQ(stale.status, 204);
  EXPECT_NE(stale.Header("Set-Cookie").find("Max-Age=0"), std::string::npos) << stale.Header("Set-Cookie");

  // Change the password; the old one no longer signs in.
  auto wrong = Do(port, "PUT", "/api/auth/password", json{{"current", "nope-nope"}, {"new", kSecond}}.dump(), {cookie});
  // The wrong current password is refused, so the password stays kFirst until the next request.
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.JSON()["detail"], "current password is wrong");
  EXPECT_EQ(Do(port, "PUT", "/api/auth/password", json{{"current", kFirst}, {"new", kSecond}}.dump(), {cookie}).status,
            204);
  // Changing the password leaves the session that made the change signed in.
  EXPECT_EQ(Do(port, "GET", "/api/auth/me", "", {cookie}).status, 200);

  // The admin creates and deletes an account.
  auto created = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {cookie});
  ASSERT_EQ(created.status, 201) << created.body;
  int64_t bob = created.JSON()["id"].get<int64_t>();
  EXPECT_EQ(created.JSON()["isAdmin"], false);
  auto users = Do(port, "GET", "/api/users", "", {cookie}).JSON();
  ASSERT_EQ(users["items"].size(), 2u) << users;
  // bob is the second item in the list. A new non-admin account shows recordHistory as true.
  EXPECT_EQ(users["items"][1], (json{{"id", bob}, {"name", "bob"}, {"isAdmin", false}, {"recordHistory", true}}));
  auto taken = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {cookie});
  // A name already in use is refused with 422.
  EXPECT_EQ(taken.status, 422);

  // A non-admin is refused before the input is looked at.
  auto bob_login = Do(port, "POST", "/api/auth/login", Creds("bob", "bob-Pa55word").dump());
  ASSERT_EQ(bob_login.status, 200);
  // The body is cut-off JSON. A 403 rather than a parse error shows the admin check runs before
  // the body is read.
  auto not_admin = Do(port, "POST", "/api/users", "{\"bad\":", {CookieOf(bob_login)});
  EXPECT_EQ(not_admin.status, 403);
  EXPECT_EQ(not_admin.JSON()["detail"], "admin only");

  EXPECT_EQ(Do(port, "DELETE", "/api/users/" + std::to_string(bob), "", {cookie}).status, 204);
  EXPECT_EQ(Do(port, "GET", "/api/users", "", {cookie}).JSON()["items"].size(), 1u);
  // Deleting user 1, the caller and the only account left, is refused with 409.
  EXPECT_EQ(Do(port, "DELETE", "/api/users/1", "", {cookie}).status, 409);

  // Away from home an admin must confirm the password first.
  auto unconfirmed = Do(port, "DELETE", "/api/users/99", "", with(away, cookie));
  // Id 99 does not exist. The 403 shows that the confirmation check comes before the lookup.
  EXPECT_EQ(unconfirmed.status, 403);
  EXPECT_EQ(unconfirmed.JSON()["type"], "https://pellucine.app/problems/confirm-password");
  EXPECT_EQ(unconfirmed.JSON()["detail"], "enter your password to continue");
  EXPECT_EQ(unconfirmed.Header("Content-Type"), "application/problem+json");
  // Downloading a backup from away needs the same confirmation.
  EXPECT_EQ(Do(port, "GET", "/api/backups/download", "", with(away, cookie)).status, 403);
  EXPECT_EQ(Do(port, "POST", "/api/auth/confirm", json{{"password", "nope-nope"}}.dump(), with(away, cookie)).status,
            401);
  // kSecond is the current password since the change above.
  EXPECT_EQ(Do(port, "POST", "/api/auth/confirm", json{{"password", kSecond}}.dump(), with(away, cookie)).status, 204);
  auto status = Do(port, "GET", "/api/auth/status", "", with(away, cookie)).JSON();
  EXPECT_EQ(status["onAdminNetwork"], false);
  EXPECT_EQ(status["confirmedWith"], "password");
  EXPECT_TRUE(status.contains("adminConfirmedUntil"));
  auto confirmed = Do(port, "DELETE", "/api/users/99", "", with(away, cookie));
  // Once confirmed, the same request reaches the lookup and gets 404.
  EXPECT_EQ(confirmed.status, 404);
  EXPECT_EQ(confirmed.JSON()["detail"], "user not found");
  // WaitFor polls because the log line may arrive after the reply. The line records the forwarded
  // address and the remote network.
  ASSERT_TRUE(s.WaitFor("operation=deleteUser target=99 ip=203.0.113.7 network=remote status=404")) << s.output();
  EXPECT_NE(s.output().find("msg=\"admin action needs password confirmation\""), std::string::npos);
  EXPECT_NE(s.output().find("msg=\"password confirmed away from home\""), std::string::npos);

  // Backups: one saved into the data directory, one streamed.
  auto saved = Do(port, "POST", "/api/backups", "", {cookie});
  ASSERT_EQ(saved.status, 201) << saved.body;
  std::string name = saved.JSON()["name"].get<std::string>();
  EXPECT_TRUE(name.starts_with("pellucine-backup-")) << name;
  // The saved archive lands under the data directory's backups folder, named as the reply says.
  EXPECT_TRUE(fs::exists(fs::path(data) / "backups" / name));
  auto download = Do(port, "GET", "/api/backups/download", "", {cookie});
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.Header("Content-Type"), "application/gzip");
  EXPECT_EQ(download.Header("Content-Disposition"), "attachment; filename=\"pellucine-backup.tar.gz\"");
  ASSERT_GT(download.body.size(), 2u);
  // The body opens with the two gzip magic bytes.
  EXPECT_EQ(download.body.substr(0, 2), "\x1f\x8b");

  // Repeated failures for a name are throttled with a wait.
  int last = 0;
  // throttled keeps the last reply so its headers can be checked after the loop.
  Reply throttled;
  // Sends at most eight wrong passwords and stops at the first 429.
  for (int i = 0; i < 8 && last != 429; ++i) {
    throttled = Do(port, "POST", "/api/auth/login", Creds("ann", "wrong-password").dump());
    last = throttled.status;
  }
  ASSERT_EQ(last, 429) << throttled.body;
  // Retry-After is read as whole seconds, and the check requires at least 1.
  EXPECT_GE(std::atoi(throttled.Header("Retry-After").c_str()), 1) << throttled.Header("Retry-After");
  EXPECT_TRUE(throttled.JSON()["detail"].get<std::string>().starts_with("too many")) << throttled.body;

  // Signing out ends the session and clears the cookie.
  auto out = Do(port, "POST", "/api/auth/logout", "", {cookie});
  EXPECT_EQ(out.status, 204);
  EXPECT_NE(out.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Do(port, "GET", "/api/auth/me", "", {cookie}).status, 401);

  // The server is stopped before the log search so that all of its output is captured.
  EXPECT_EQ(s.Stop(), 0) << s.output();
  // No password or session token reaches the log.
  for (const std::string& secret : {kFirst, kSecond, std::string("bob-Pa55word"), cookie.substr(26),
                                     first_cookie.substr(26)})
    EXPECT_EQ(s.output().find(secret), std::string::npos) << secret;

  // The backup command: a new archive, owner-only members, and a snapshot
  // that a server opens, migrates and reads without the old sessions.
  auto [printed, rc] = Shell("PELLUCINE_DATA_DIR=" + data + " " + std::getenv("PELLUCINE_BIN") + " backup");
  // The backup command runs as its own process on the same data directory. The first line it
  // prints is the archive's path.
  ASSERT_EQ(rc, 0) << printed;
  std::string archive = printed.substr(0, printed.find('\n'));
  EXPECT_TRUE(fs::path(archive).filename().string().starts_with("pellucine-backup-")) << archive;
  auto [listing, tar_rc] = Shell("tar tzvf " + archive);
  ASSERT_EQ(tar_rc, 0);
  // The verbose listing shows each member's mode and owner. Members must be owner read-write only,
  // with owner and group 0.
  EXPECT_NE(listing.find("-rw------- 0/0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("pellucine.db"), std::string::npos) << listing;
  std::string restored = (dir / "restored").string();
  fs::create_directories(restored);
  // The archive is unpacked into a fresh directory, which becomes the data directory of a second
  // server.
  ASSERT_EQ(Shell("tar xzf " + archive + " -C " + restored).second, 0);
  int port2 = FreePort();
  ServerProcess r(restored, port2);
  ASSERT_TRUE(r.WaitFor("server listening")) << r.output();
  // setupRequired is false, which shows the accounts came back from the snapshot.
  EXPECT_FALSE(Do(port2, "GET", "/api/server").JSON()["setupRequired"].get<bool>());
  // The old cookie is refused, so sessions are not carried into the restore.
  EXPECT_EQ(Do(port2, "GET", "/api/auth/me", "", {cookie}).status, 401);
  EXPECT_EQ(r.Stop(), 0) << r.output();
}

}  // namespace
