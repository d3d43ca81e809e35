/*
 * Exercises the API assembly's access rules end to end. AccessTest builds the assembly with fake
 * network and sign-in middleware that request headers drive, runs it on a test server, and checks
 * statuses, problem documents and the log lines that Lines captures. Standalone tests cover the
 * admin error writer, the backup error mapping, not-found lookups and CSV cell quoting. The last
 * test checks that deleting an account ends that account's running plays. Each fixture test must
 * call Start before Do, and calling Start again replaces the server with one built from new
 * dependencies.
 */
#include "api/access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

#include "activity/tracker.h"
#include "auth/middleware.h"
#include "auth/service.h"
#include "core/os_error.h"
#include "db/errors.h"
#include "db/testdb.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "support/fake_http.h"
#include "updates/updates.h"

namespace pellucine::api {
namespace {

using httpd::Header;

// Collects every log line the assembly writes, parsed as JSON, so tests can pick lines out by
// message. The mutex is shared by the logger callback, which runs wherever the server logs, and by
// With on the test thread.
struct Lines {
  std::mutex mu;
  std::vector<Json> lines;
  // Debug level keeps the debug-level audit lines that the confirmation test counts, and the JSON
  // format makes each line parse as one object. The callback captures this, so the Lines object
  // must outlive every logger it hands out.
  core::Logger Logger() {
    return core::Logger(core::level::kDebug, core::Logger::Format::kJSON, [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.push_back(Json::parse(l));
    });
  }
  // Returns copies of the lines whose msg equals msg exactly. A line without msg compares as an
  // empty string, so With("") would match it too.
  std::vector<Json> With(const std::string& msg) {
    std::lock_guard lock(mu);
    std::vector<Json> out;
    for (const auto& l : lines)
      if (l.value("msg", "") == msg) out.push_back(l);
    return out;
  }
};

// Stand-ins for the network guard and the sign-in links: the test names the
// client's network and the signed-in person in headers.
Middleware FakeNet() {
  // Maps X-Test-Net to network facts. "home" is trusted with admin allowed. "away-https" is
  // untrusted with admin allowed. "away-off" is untrusted with both admin and remote admin off.
  // "away-http", or any other value, is untrusted with admin refused but remote admin on. Only
  // "home" gets the home address.
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      netguard::Info info;
      std::string where = r.header.Get("X-Test-Net");
      info.IP = *netguard::ParseAddr(where == "home" ? "192.168.1.20" : "203.0.113.9");
      info.Trusted = where == "home";
      info.Admin = where == "home" || where == "away-https";
      info.RemoteAdmin = where != "away-off";
      r.SetValue(info);
      next(w, r);
    };
  };
}
// Without an X-Test-User header the request stays signed out, which admin operations answer with
// 401. "admin" becomes account 1 with the admin flag. Any other name becomes non-admin account 2,
// which is why "carl" is id 2 in getMe's answer.
Middleware FakeAuth() {
  return [](httpd::Handler next) -> httpd::Handler {
    return [next](httpd::ResponseWriter& w, httpd::Request& r) {
      std::string who = r.header.Get("X-Test-User");
      if (!who.empty()) {
        auth::RequestAuth a;
        a.user = auth::User{"0123456789abcdef", "browser", who == "admin" ? 1 : 2, who, who == "admin"};
        r.SetValue(a);
      }
      next(w, r);
    };
  };
}

class AccessTest : public ::testing::Test {
 protected:
  // The old server is dropped first because it serves the old assembly's router, and replacing
  // assembly_ destroys that router. Version, log, audit logger and both fake middlewares are set
  // here whatever the caller passed, so callers fill in only the services they want.
  void Start(Deps deps = {}) {
    server_.reset();
    deps.Version = "v2.5.1";
    deps.System.Version = deps.Version;
    // This copy is made after the caller's edits, so a test that turns Cast off sees that in the
    // server info.
    deps.System.Cast = deps.Cast;
    deps.Log = lines_.Logger();
    deps.Net = FakeNet();
    deps.Auth = FakeAuth();
    deps.Audit = adminAuditLogger(lines_.Logger());
    assembly_ = New(std::move(deps));
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }
  // Sends one request with the fake identity. The net header is always set, while the user and
  // content-type headers are set only when given. A transport failure is recorded as a test
  // failure, and an empty Response is returned so the remaining checks still run.
  httptest::Response Do(const std::string& method, const std::string& target, const std::string& user,
                        const std::string& net, const std::string& body = "") {
    Header h;
    if (!user.empty()) h.Set("X-Test-User", user);
    h.Set("X-Test-Net", net);
    if (!body.empty()) h.Set("Content-Type", "application/json");
    auto r = httptest::Do(server_->addr(), method, target, h, body);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }
  // Parses without exceptions, so a body that is not JSON yields a discarded value instead of
  // aborting the test.
  static Json Body(const httptest::Response& r) { return Json::parse(r.body, nullptr, false); }

  Lines lines_;
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

// Walks the four refusals in the order a request meets them: no sign-in, not an admin, an admin
// away over plain HTTP, and an admin away with remote admin off.
TEST_F(AccessTest, AdminOnlyOperationsRefuseBeforeReadingInput) {
  Start();
  struct Case {
    std::string user, net;
    int status;
    std::string detail;
  } cases[] = {
      {"", "home", 401, "sign in required"},
      {"carl", "home", 403, "admin only"},
      {"admin", "away-http", 403, "admin settings away from your home network or tailnet need HTTPS"},
      {"admin", "away-off", 403,
       "admin settings are off away from your home network or tailnet; an admin there can turn them on in Settings "
       "\xE2\x80\xBA Security"},
  };
  for (const auto& c : cases) {
    // A body that would fail validation: the access check answers first.
    auto r = Do("POST", "/api/users", c.user, c.net, "{\"name\": 7");
    EXPECT_EQ(r.status, c.status) << c.user << " " << c.net;
    EXPECT_EQ(Body(r).value("detail", ""), c.detail) << c.user << " " << c.net;
  }
  // Admin-only operations are marked in the document.
  bool marked = false;
  // deleteUser's metadata is expected to carry the admin-only mark, and a missing key counts as
  // false.
  for (const auto& op : assembly_->api->operations())
    if (op.operation_id == "deleteUser") marked = op.metadata.value("pelc.adminOnly", false);
  EXPECT_TRUE(marked);
}

TEST_F(AccessTest, ConfirmationAwayFromHomeAndTheAudit) {
  // No accounts service is configured here, so every request that gets past the confirmation check
  // ends in an earlier handler check or in 503.
  Start();
  // Away over HTTPS with no confirmation: the confirm-password problem, audited at debug level.
  auto away = Do("DELETE", "/api/users/5", "admin", "away-https");
  EXPECT_EQ(away.status, 403);
  EXPECT_EQ(Body(away)["type"], "https://pellucine.app/problems/confirm-password");
  EXPECT_EQ(Body(away)["title"], "Forbidden");
  EXPECT_EQ(Body(away)["detail"], "enter your password to continue");
  auto lines = lines_.With("admin action needs password confirmation");
  ASSERT_EQ(lines.size(), 1u);
  // A refused confirmation is audited at debug level, not info.
  EXPECT_EQ(lines[0]["level"], "DEBUG");
  EXPECT_EQ(lines[0]["operation"], "deleteUser");
  // The target is the numeric id taken from the path, not a string.
  EXPECT_EQ(lines[0]["target"], 5);
  EXPECT_EQ(lines[0]["user"], "admin");
  EXPECT_EQ(lines[0]["ip"], "203.0.113.9");
  // The untrusted fake network is logged as "remote".
  EXPECT_EQ(lines[0]["network"], "remote");
  EXPECT_EQ(lines[0]["status"], 403);

  // The download route answers the same problem as a document.
  auto download = Do("GET", "/api/backups/download", "admin", "away-https");
  EXPECT_EQ(download.status, 403);
  // The download route is a plain route, so its problem is written through writeAdminError with
  // the problem media type.
  EXPECT_EQ(download.header.Get("Content-Type"), "application/problem+json");
  EXPECT_EQ(Body(download)["type"], "https://pellucine.app/problems/confirm-password");
  lines = lines_.With("admin action needs password confirmation");
  // The second audit line is appended after the first, so index 1 is the download.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["operation"], "downloadBackup");

  // At home nothing is asked and nothing audited; without a database the
  // action then has nothing to work on.
  auto home = Do("DELETE", "/api/users/5", "admin", "home");
  EXPECT_EQ(home.status, 503);
  EXPECT_EQ(lines_.With("admin action needs password confirmation").size(), 2u);
  // Account 1 is the signed-in admin's own id, so the self-delete check answers 409 before the
  // missing service could answer 503.
  EXPECT_EQ(Do("DELETE", "/api/users/1", "admin", "home").status, 409);
  EXPECT_EQ(Do("GET", "/api/backups/download", "admin", "home").status, 503);
  // Creating an ordinary account needs no confirmation even away from home.
  auto plain = Do("POST", "/api/users", "admin", "away-https", R"({"name":"dan","password":"dan-password"})");
  // An ordinary account skips the confirmation check and reaches the service check, hence 503
  // rather than 403.
  EXPECT_EQ(plain.status, 503);
  auto admin = Do("POST", "/api/users", "admin", "away-https",
                  R"({"name":"dan","password":"dan-password","isAdmin":true})");
  // isAdmin true triggers the confirmation check, which refuses the request away from home.
  EXPECT_EQ(admin.status, 403);
}

TEST_F(AccessTest, ServerInfoWithoutServices) {
  Deps deps;
  deps.Cast.Enabled = false;
  Start(deps);
  // The request has no sign-in and remote admin is off, yet it gets 200: the server info needs
  // neither.
  auto r = Do("GET", "/api/server", "", "away-off");
  ASSERT_EQ(r.status, 200);
  Json b = Body(r);
  EXPECT_EQ(b["platform"], "linux");
  EXPECT_EQ(b["apiLevel"], 37);
  EXPECT_EQ(b["setupRequired"], false);
  EXPECT_EQ(b["turnstile"], false);
  EXPECT_EQ(b["casting"], false);
  EXPECT_FALSE(b.contains("challenge"));
  EXPECT_FALSE(b.contains("castAppId"));
  EXPECT_FALSE(b.contains("passkeys"));
  EXPECT_FALSE(b["name"].get<std::string>().empty());

  // The account operations answer as a server without accounts.
  auto status = Body(Do("GET", "/api/auth/status", "", "home"));
  // Without an accounts service the status holds only setupRequired false and adminAllowed, which
  // comes from the trusted home network; every other member is omitted.
  EXPECT_EQ(status, (Json{{"setupRequired", false}, {"adminAllowed", true}}));
  EXPECT_EQ(Do("POST", "/api/auth/login", "", "home", R"({"name":"ann","password":"abcd"})").status, 503);
  auto out = Do("POST", "/api/auth/logout", "carl", "home");
  EXPECT_EQ(out.status, 204);
  // Even with no accounts service, logout answers with an expiring cookie.
  EXPECT_EQ(out.header.Get("Set-Cookie"), "pellucine_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  // getMe answers from the fake sign-in alone.
  EXPECT_EQ(Body(Do("GET", "/api/auth/me", "carl", "home")), (Json{{"id", 2}, {"name", "carl"}, {"isAdmin", false}}));
}

TEST_F(AccessTest, UpdateEndpoints) {
  // With no update checker configured, the settings report updates off with the binary install
  // kind, and a manual check is refused with 409.
  Start();
  auto off = Do("GET", "/api/settings/updates", "admin", "home");
  ASSERT_EQ(off.status, 200);
  EXPECT_EQ(Body(off)["enabled"], false);
  EXPECT_EQ(Body(off)["install"], "binary");
  auto check = Do("POST", "/api/settings/updates/check", "admin", "home");
  EXPECT_EQ(check.status, 409);
  EXPECT_EQ(Body(check)["detail"], "checking for updates is off (updates.enabled in config)");
  EXPECT_EQ(Do("GET", "/api/settings/updates", "carl", "home").status, 403);

  testsupport::FakeHttpServer list([](const testsupport::FakeRequest&) {
    return testsupport::FakeResponse{200, {}, R"({"releases":[{"version":"2.6.0","date":"2026-02-01"}]})"};
  });
  Deps deps;
  // The checker gets the same current version that Start sets, so the listed 2.6.0 counts as
  // newer.
  deps.System.Updates = std::make_shared<updates::Checker>(list.URL("/releases.json"), "v2.5.1", "docker");
  Start(deps);
  auto before = Body(Do("GET", "/api/settings/updates", "admin", "home"));
  EXPECT_EQ(before["enabled"], true);
  // checked appears only after a check has run.
  EXPECT_FALSE(before.contains("checked"));
  auto after = Body(Do("POST", "/api/settings/updates/check", "admin", "home"));
  EXPECT_EQ(after["latest"], "2.6.0");
  EXPECT_EQ(after["updateAvailable"], true);
  EXPECT_EQ(after["install"], "docker");
  EXPECT_TRUE(after.contains("checked"));
  EXPECT_FALSE(after.contains("download"));
  // Exactly one fetch happened: reading the settings did not contact the release list, only the
  // POST check did.
  EXPECT_EQ(list.RequestCount(), 1);
}

// Keeps what a plain route writes.
class Recorder final : public httpd::ResponseWriter {
 public:
  httpd::Header& header() override { return h; }
  // The first status wins. Write sets 200 when nothing was set yet, so a route that writes a body
  // without calling WriteHeader is recorded as 200.
  void WriteHeader(int s) override {
    if (status == 0) status = s;
  }
  core::Result<size_t> Write(std::string_view d) override {
    WriteHeader(200);
    body.append(d);
    return d.size();
  }
  core::Status Flush() override { return {}; }
  httpd::Header h;
  int status = 0;
  std::string body;
};

// A typed error becomes a full problem document, with the type built from its name and the title
// taken from the status. A plain error becomes 500 with only status and detail.
TEST(AdminErrors, PlainRouteProblems) {
  Recorder typed;
  writeAdminError(typed, NewTypedError(403, "confirm-password", "enter your password to continue"));
  EXPECT_EQ(typed.status, 403);
  EXPECT_EQ(typed.h.Get("Content-Type"), "application/problem+json");
  EXPECT_EQ(Json::parse(typed.body), (Json{{"type", "https://pellucine.app/problems/confirm-password"},
                                           {"title", "Forbidden"},
                                           {"status", 403},
                                           {"detail", "enter your password to continue"}}));
  Recorder bare;
  writeAdminError(bare, core::Error("disk on fire"));
  EXPECT_EQ(bare.status, 500);
  EXPECT_EQ(Json::parse(bare.body), (Json{{"status", 500}, {"detail", "disk on fire"}}));
}

TEST(BackupErrors, Mapping) {
  // A disk-full errno wrapped under another message still maps to 507, so the mapping looks
  // through wrapping.
  auto full = backupError(core::Error::Wrap("write x", core::PathError("write", "/data/x", ENOSPC)));
  ASSERT_TRUE(full);
  EXPECT_EQ(AsAPIError(*full)->status, 507);
  EXPECT_EQ(full->message(), "not enough space in the data folder for a backup");
  // An SQLite error with code 13 and the full-database message also counts as out of space.
  auto sqlite_full = backupError(core::Error::Wrap("snapshot database", db::MakeSqliteError(13, "database or disk is full")));
  ASSERT_TRUE(sqlite_full);
  EXPECT_EQ(AsAPIError(*sqlite_full)->status, 507);
  // Read-only, access-denied and permission errors all become the same 500 message.
  for (int e : {EROFS, EACCES, EPERM}) {
    auto ro = backupError(core::PathError("open", "/data/backups/x.tmp", e));
    ASSERT_TRUE(ro) << e;
    EXPECT_EQ(AsAPIError(*ro)->status, 500);
    EXPECT_EQ(ro->message(), "the server can't write to the data folder");
  }
  // An error with none of these causes is not mapped, so the caller keeps its own handling.
  EXPECT_FALSE(backupError(core::Error("snapshot database: no such table: plex_connections")));
}

TEST(Lookups, NotFound) {
  // A wrapped no-rows error becomes 404 with the given message. Any other error passes through
  // with its own message.
  auto e = notFound(core::Error::Wrap("get user", core::Error(db::kErrNoRows)), "user not found");
  ASSERT_TRUE(AsAPIError(e));
  EXPECT_EQ(AsAPIError(e)->status, 404);
  EXPECT_EQ(e.message(), "user not found");
  EXPECT_EQ(notFound(core::Error("database is locked"), "user not found").message(), "database is locked");
}

TEST(Lookups, CsvCells) {
  std::vector<std::string> row = {"=SUM(A1)", "  +1", "a\tb", "Movie", "12-3", "", "\xEF\xBB\xBF@x", "\xC2\xA0-2",
                                  "-", "x\n"};
  // A cell gets a leading apostrophe when its first character, after the leading spaces or leading
  // bytes seen in the prefixed cells, is =, +, - or @, or when it holds a tab or newline. "12-3",
  // "Movie" and the empty cell stay as they are, while a lone "-" is quoted.
  csvCells(row);
  EXPECT_EQ(row, (std::vector<std::string>{"'=SUM(A1)", "'  +1", "'a\tb", "Movie", "12-3", "", "'\xEF\xBB\xBF@x",
                                           "'\xC2\xA0-2", "'-", "'x\n"}));
}

TEST_F(AccessTest, DeletingAnAccountDropsItsRunningPlays) {
  // Uses a real test database with an admin and bob, starts one play for bob with history off,
  // then deletes bob through the API.
  db::TestDB t;
  auto accounts = std::make_shared<auth::Service>(auth::Queries(t.db()), std::chrono::hours(1), false);
  auto admin = accounts->CreateUser(t.ctx(), "admin", "admin-password", true);
  auto bob = accounts->CreateUser(t.ctx(), "bob", "bob-password", false);
  ASSERT_TRUE(admin && bob);
  auto plays = std::make_shared<activity::Tracker>(&t.db(), nullptr, core::Logger(), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, activity::Config{});
  activity::PlayStart start;
  start.UserID = bob->ID;
  start.RecordHistory = false;
  auto id = plays->Begin(t.ctx(), start);
  ASSERT_TRUE(id) << id.error().message();
  Deps deps;
  deps.Accounts.Accounts = accounts;
  deps.Activity = plays;
  Start(std::move(deps));
  // The admin acts from home, so no confirmation is asked and the delete reaches the accounts
  // service.
  auto r = Do("DELETE", "/api/users/" + std::to_string(bob->ID), "admin", "home");
  ASSERT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(plays->Playing(), 0);
  // The tracker now refuses the play with a TerminatedError saying "Account deleted.", which shows
  // that the handler told it to forget the user.
  auto known = plays->Known(*id, bob->ID, 0);
  ASSERT_FALSE(known);
  ASSERT_NE(known.error().As<activity::TerminatedError>(), nullptr);
  EXPECT_EQ(known.error().As<activity::TerminatedError>()->Message, "Account deleted.");
}

}  // namespace
}  // namespace pellucine::api
