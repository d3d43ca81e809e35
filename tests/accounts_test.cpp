// Black-box tests of the account endpoints and backups: the built binary on a
// free loopback port with a fresh data directory, driven over HTTP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Reply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& name) const {
    auto it = headers.find(Lower(name));
    return it == headers.end() ? "" : it->second;
  }
  json JSON() const { return json::parse(body, nullptr, false); }
};

// One HTTP/1.1 request on its own connection ("Connection: close").
Reply Do(int port, const std::string& method, const std::string& path, const std::string& body = "",
         const std::vector<std::string>& headers = {}) {
  Reply out;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return out;
  }
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& h : headers) req += h + "\r\n";
  if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  (void)!::write(fd, req.data(), req.size());
  std::string raw;
  char buf[16384];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return out;
  std::string head = raw.substr(0, end);
  std::string rest = raw.substr(end + 4);
  size_t line_end = head.find("\r\n");
  out.status = std::atoi(head.substr(9, 3).c_str());
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      v.erase(0, v.find_first_not_of(' '));
      out.headers.emplace(Lower(line.substr(0, colon)), v);
    }
    pos = e + 2;
  }
  if (Lower(out.Header("Transfer-Encoding")) == "chunked") {
    size_t i = 0;
    while (i < rest.size()) {
      size_t e = rest.find("\r\n", i);
      if (e == std::string::npos) break;
      size_t n = std::stoul(rest.substr(i, e - i), nullptr, 16);
      if (n == 0) break;
      out.body.append(rest, e + 2, n);
      i = e + 2 + n + 2;
    }
  } else {
    out.body = rest;
  }
  return out;
}

// "pellucine_session=<value>" from a Set-Cookie header, for the Cookie header.
std::string CookieOf(const Reply& r) {
  std::string v = r.Header("Set-Cookie");
  return "Cookie: " + v.substr(0, v.find(';'));
}

class Server {
 public:
  Server(const std::string& data_dir, int port, std::vector<std::string> extra_env = {}) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (!v.starts_with("PELLUCINE_")) env.push_back(v);
    }
    env.push_back("PELLUCINE_DATA_DIR=" + data_dir);
    env.push_back("PELLUCINE_PORT=" + std::to_string(port));
    env.push_back("PELLUCINE_HOST=127.0.0.1");
    for (auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = std::getenv("PELLUCINE_BIN");
    std::vector<char*> argv = {bin.data(), const_cast<char*>("serve"), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Server() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  int Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};

// Runs a command line; its standard output, and the exit status.
std::pair<std::string, int> Shell(const std::string& cmd) {
  FILE* f = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = ::pclose(f);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

const std::string kFirst = "first-Pa55word";
const std::string kSecond = "second-Pa55word";

json Creds(const std::string& name, const std::string& password) { return json{{"name", name}, {"password", password}}; }

TEST(AccountsTest, SetupSignInSessionsUsersAndBackups) {
  pellucine::testsupport::TempDir dir;
  std::string data = (dir / "data").string();
  int port = FreePort();
  // The loopback peer is a trusted proxy, so a forwarded address plays a
  // client away from home.
  Server s(data, port, {"PELLUCINE_TRUSTED_PROXIES=127.0.0.1/32", "PELLUCINE_LOG_LEVEL=debug"});
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  const std::vector<std::string> away = {"X-Forwarded-For: 203.0.113.7", "X-Forwarded-Proto: https"};
  auto with = [](std::vector<std::string> h, const std::string& more) {
    h.push_back(more);
    return h;
  };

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
  EXPECT_FALSE(setup.JSON().contains("token"));
  const std::string first_cookie = CookieOf(setup);
  auto again = Do(port, "POST", "/api/setup", Creds("eve", kFirst).dump());
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.JSON()["detail"], "setup already completed");

  // Sign in from a browser.
  auto login = Do(port, "POST", "/api/auth/login", Creds("ann", kFirst).dump(),
                  {"User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"});
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string cookie = CookieOf(login);
  auto me = Do(port, "GET", "/api/auth/me", "", {cookie});
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.JSON(), (json{{"id", 1}, {"name", "ann"}, {"isAdmin", true}}));
  EXPECT_EQ(Do(port, "GET", "/api/auth/me").status, 401);

  // Two sessions; the first one is ended from the second.
  auto sessions = Do(port, "GET", "/api/auth/sessions", "", {cookie}).JSON();
  ASSERT_EQ(sessions["items"].size(), 2u) << sessions;
  std::string other;
  for (const auto& item : sessions["items"]) {
    if (item["current"].get<bool>()) {
      EXPECT_EQ(item["name"], "Firefox on Linux");
      EXPECT_EQ(item["kind"], "browser");
    } else {
      other = item["id"].get<std::string>();
    }
  }
  ASSERT_EQ(other.size(), 16u);
  EXPECT_EQ(Do(port, "DELETE", "/api/auth/sessions/" + other, "", {cookie}).status, 204);
  EXPECT_EQ(Do(port, "GET", "/api/auth/me", "", {first_cookie}).status, 401);
  EXPECT_EQ(Do(port, "DELETE", "/api/auth/sessions/0123456789abcdef", "", {cookie}).status, 404);

  // Signing out with an ended session still clears the cookie.
  auto stale = Do(port, "POST", "/api/auth/logout", "", {first_cookie});
  EXPECT_EQ(stale.status, 204);
  EXPECT_NE(stale.Header("Set-Cookie").find("Max-Age=0"), std::string::npos) << stale.Header("Set-Cookie");

  // Change the password; the old one no longer signs in.
  auto wrong = Do(port, "PUT", "/api/auth/password", json{{"current", "nope-nope"}, {"new", kSecond}}.dump(), {cookie});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.JSON()["detail"], "current password is wrong");
  EXPECT_EQ(Do(port, "PUT", "/api/auth/password", json{{"current", kFirst}, {"new", kSecond}}.dump(), {cookie}).status,
            204);
  EXPECT_EQ(Do(port, "GET", "/api/auth/me", "", {cookie}).status, 200);

  // The admin creates and deletes an account.
  auto created = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {cookie});
  ASSERT_EQ(created.status, 201) << created.body;
  int64_t bob = created.JSON()["id"].get<int64_t>();
  EXPECT_EQ(created.JSON()["isAdmin"], false);
  auto users = Do(port, "GET", "/api/users", "", {cookie}).JSON();
  ASSERT_EQ(users["items"].size(), 2u) << users;
  EXPECT_EQ(users["items"][1], (json{{"id", bob}, {"name", "bob"}, {"isAdmin", false}, {"recordHistory", true}}));
  auto taken = Do(port, "POST", "/api/users", json{{"name", "bob"}, {"password", "bob-Pa55word"}}.dump(), {cookie});
  EXPECT_EQ(taken.status, 422);

  // A non-admin is refused before the input is looked at.
  auto bob_login = Do(port, "POST", "/api/auth/login", Creds("bob", "bob-Pa55word").dump());
  ASSERT_EQ(bob_login.status, 200);
  auto not_admin = Do(port, "POST", "/api/users", "{\"bad\":", {CookieOf(bob_login)});
  EXPECT_EQ(not_admin.status, 403);
  EXPECT_EQ(not_admin.JSON()["detail"], "admin only");

  EXPECT_EQ(Do(port, "DELETE", "/api/users/" + std::to_string(bob), "", {cookie}).status, 204);
  EXPECT_EQ(Do(port, "GET", "/api/users", "", {cookie}).JSON()["items"].size(), 1u);
  EXPECT_EQ(Do(port, "DELETE", "/api/users/1", "", {cookie}).status, 409);

  // Away from home an admin must confirm the password first.
  auto unconfirmed = Do(port, "DELETE", "/api/users/99", "", with(away, cookie));
  EXPECT_EQ(unconfirmed.status, 403);
  EXPECT_EQ(unconfirmed.JSON()["type"], "https://pellucine.app/problems/confirm-password");
  EXPECT_EQ(unconfirmed.JSON()["detail"], "enter your password to continue");
  EXPECT_EQ(unconfirmed.Header("Content-Type"), "application/problem+json");
  EXPECT_EQ(Do(port, "GET", "/api/backups/download", "", with(away, cookie)).status, 403);
  EXPECT_EQ(Do(port, "POST", "/api/auth/confirm", json{{"password", "nope-nope"}}.dump(), with(away, cookie)).status,
            401);
  EXPECT_EQ(Do(port, "POST", "/api/auth/confirm", json{{"password", kSecond}}.dump(), with(away, cookie)).status, 204);
  auto status = Do(port, "GET", "/api/auth/status", "", with(away, cookie)).JSON();
  EXPECT_EQ(status["onAdminNetwork"], false);
  EXPECT_EQ(status["confirmedWith"], "password");
  EXPECT_TRUE(status.contains("adminConfirmedUntil"));
  auto confirmed = Do(port, "DELETE", "/api/users/99", "", with(away, cookie));
  EXPECT_EQ(confirmed.status, 404);
  EXPECT_EQ(confirmed.JSON()["detail"], "user not found");
  ASSERT_TRUE(s.WaitFor("operation=deleteUser target=99 ip=203.0.113.7 network=remote status=404")) << s.output();
  EXPECT_NE(s.output().find("msg=\"admin action needs password confirmation\""), std::string::npos);
  EXPECT_NE(s.output().find("msg=\"password confirmed away from home\""), std::string::npos);

  // Backups: one saved into the data directory, one streamed.
  auto saved = Do(port, "POST", "/api/backups", "", {cookie});
  ASSERT_EQ(saved.status, 201) << saved.body;
  std::string name = saved.JSON()["name"].get<std::string>();
  EXPECT_TRUE(name.starts_with("pellucine-backup-")) << name;
  EXPECT_TRUE(fs::exists(fs::path(data) / "backups" / name));
  auto download = Do(port, "GET", "/api/backups/download", "", {cookie});
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.Header("Content-Type"), "application/gzip");
  EXPECT_EQ(download.Header("Content-Disposition"), "attachment; filename=\"pellucine-backup.tar.gz\"");
  ASSERT_GT(download.body.size(), 2u);
  EXPECT_EQ(download.body.substr(0, 2), "\x1f\x8b");

  // Repeated failures for a name are throttled with a wait.
  int last = 0;
  Reply throttled;
  for (int i = 0; i < 8 && last != 429; ++i) {
    throttled = Do(port, "POST", "/api/auth/login", Creds("ann", "wrong-password").dump());
    last = throttled.status;
  }
  ASSERT_EQ(last, 429) << throttled.body;
  EXPECT_GE(std::atoi(throttled.Header("Retry-After").c_str()), 1) << throttled.Header("Retry-After");
  EXPECT_TRUE(throttled.JSON()["detail"].get<std::string>().starts_with("too many")) << throttled.body;

  // Signing out ends the session and clears the cookie.
  auto out = Do(port, "POST", "/api/auth/logout", "", {cookie});
  EXPECT_EQ(out.status, 204);
  EXPECT_NE(out.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Do(port, "GET", "/api/auth/me", "", {cookie}).status, 401);

  EXPECT_EQ(s.Stop(), 0) << s.output();
  // No password or session token reaches the log.
  for (const std::string& secret : {kFirst, kSecond, std::string("bob-Pa55word"), cookie.substr(26),
                                     first_cookie.substr(26)})
    EXPECT_EQ(s.output().find(secret), std::string::npos) << secret;

  // The backup command: a new archive, owner-only members, and a snapshot
  // that a server opens, migrates and reads without the old sessions.
  auto [printed, rc] = Shell("PELLUCINE_DATA_DIR=" + data + " " + std::getenv("PELLUCINE_BIN") + " backup");
  ASSERT_EQ(rc, 0) << printed;
  std::string archive = printed.substr(0, printed.find('\n'));
  EXPECT_TRUE(fs::path(archive).filename().string().starts_with("pellucine-backup-")) << archive;
  auto [listing, tar_rc] = Shell("tar tzvf " + archive);
  ASSERT_EQ(tar_rc, 0);
  EXPECT_NE(listing.find("-rw------- 0/0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("pellucine.db"), std::string::npos) << listing;
  std::string restored = (dir / "restored").string();
  fs::create_directories(restored);
  ASSERT_EQ(Shell("tar xzf " + archive + " -C " + restored).second, 0);
  int port2 = FreePort();
  Server r(restored, port2);
  ASSERT_TRUE(r.WaitFor("server listening")) << r.output();
  EXPECT_FALSE(Do(port2, "GET", "/api/server").JSON()["setupRequired"].get<bool>());
  EXPECT_EQ(Do(port2, "GET", "/api/auth/me", "", {cookie}).status, 401);
  EXPECT_EQ(r.Stop(), 0) << r.output();
}

}  // namespace
