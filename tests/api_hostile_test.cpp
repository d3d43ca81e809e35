// Black-box tests of the API against hostile clients: bodies built to
// exhaust the stack or the heap, forged forwarding headers, and setup driven
// through a foreign host name. Loopback only; every exchange is bounded in
// time.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::RawOptions;
using pellucine::testsupport::Reply;
using pellucine::testsupport::Send;
using pellucine::testsupport::StatusKiB;
using pellucine::testsupport::ServerProcess;

const std::string kPassword = "first-Pa55word";

std::string Creds(const std::string& name, const std::string& password) {
  return json{{"name", name}, {"password", password}}.dump();
}

std::string Post(const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A server with its first admin made from this computer; the admin's cookie.
struct Server {
  pellucine::testsupport::TempDir dir;
  int port = FreePort();
  ServerProcess proc{(dir / "data").string(), port};
  std::string cookie;

  void Setup() {
    auto r = Do(port, "POST", "/api/setup", Creds("ann", kPassword));
    ASSERT_EQ(r.status, 201) << r.body;
    cookie = CookieOf(r);
  }
};

TEST(APIHostileTest, DeeplyNestedBodiesAreRefusedAndTheServerGoesOn) {
  Server s;
  ASSERT_TRUE(s.proc.WaitFor("server listening")) << s.proc.output();
  ASSERT_NO_FATAL_FAILURE(s.Setup());
  auto nested = [](size_t depth) {
    return R"({"name":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // 50,000 levels to an operation with the ordinary body limit, and as deep
  // as the small limit of sign-in allows.
  auto deep = Do(s.port, "POST", "/api/libraries", nested(50000), {s.cookie});
  EXPECT_EQ(deep.status, 400) << deep.body;
  EXPECT_EQ(deep.JSON()["detail"], "request body is nested more than 64 levels deep");
  EXPECT_LT(deep.body.size(), 1024u);
  auto login = Do(s.port, "POST", "/api/auth/login", nested(8000));
  EXPECT_EQ(login.status, 400) << login.body;
  // Wide instead of deep: too many values.
  std::string wide = "[0";
  for (int i = 0; i < 20000; ++i) wide += ",0";
  auto many = Do(s.port, "POST", "/api/libraries", wide + "]", {s.cookie});
  EXPECT_EQ(many.status, 400) << many.body;
  EXPECT_EQ(Do(s.port, "GET", "/api/health").status, 200);
}

TEST(APIHostileTest, ManyLargeSignInBodiesAreRefusedWithinLittleMemory) {
  Server s;
  ASSERT_TRUE(s.proc.WaitFor("server listening")) << s.proc.output();
  ASSERT_EQ(Do(s.port, "GET", "/api/health").status, 200);
  const long idle = StatusKiB(s.proc.pid(), "VmRSS");
  ASSERT_GT(idle, 0);

  std::string body = "[[]";
  while (body.size() < (1u << 20) - 4) body += ",[]";
  body += "]";
  const std::string req = Post("/api/auth/login", body);
  constexpr int kClients = 50;
  std::vector<int> statuses(kClients, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { statuses[i] = Send(s.port, req).status; });
  }
  for (auto& t : clients) t.join();

  int refused = 0;
  for (int st : statuses) {
    // 413, or the connection closed on a body that was never read.
    EXPECT_TRUE(st == 413 || st == 0) << st;
    refused += st == 413;
  }
  EXPECT_GT(refused, 0);
  const long peak = StatusKiB(s.proc.pid(), "VmHWM");
  EXPECT_LT(peak - idle, 40 * 1024) << "idle " << idle << " KiB, peak " << peak << " KiB";
  EXPECT_EQ(Do(s.port, "GET", "/api/health").status, 200);
}

TEST(APIHostileTest, ForgedForwardedForIsThrottledAsThePeer) {
  Server s;
  ASSERT_TRUE(s.proc.WaitFor("server listening")) << s.proc.output();
  ASSERT_NO_FATAL_FAILURE(s.Setup());
  // Five failures of one name from one client are free; the sixth locks that
  // pair. A made-up address in every request changes nothing: the client is
  // the peer that sent it.
  for (int i = 1; i <= 6; ++i) {
    auto r = Do(s.port, "POST", "/api/auth/login", Creds("ann", "wrong-password"),
                {"X-Forwarded-For: 203.0.113." + std::to_string(i)});
    EXPECT_EQ(r.status, 401) << i << " " << r.body;
  }
  auto locked = Do(s.port, "POST", "/api/auth/login", Creds("ann", kPassword), {"X-Forwarded-For: 203.0.113.7"});
  EXPECT_EQ(locked.status, 429) << locked.body;
  EXPECT_FALSE(locked.Header("Retry-After").empty());
  // Another peer is not held back: the lock is the peer's, not the name's.
  auto other = Send(s.port, Post("/api/auth/login", Creds("ann", kPassword)), RawOptions{.from = "127.0.0.2"});
  EXPECT_EQ(other.status, 200) << other.body;
}

TEST(APIHostileTest, SetupOnlyThroughAHomeHostName) {
  Server s;
  ASSERT_TRUE(s.proc.WaitFor("server listening")) << s.proc.output();
  auto foreign = Do(s.port, "POST", "/api/setup", Creds("ann", kPassword), {"Host: attacker.example"});
  EXPECT_EQ(foreign.status, 403) << foreign.body;
  EXPECT_EQ(foreign.JSON()["detail"], "finish setup from this computer or your home network");
  EXPECT_TRUE(Do(s.port, "GET", "/api/server").JSON()["setupRequired"].get<bool>());
  auto home = Do(s.port, "POST", "/api/setup", Creds("ann", kPassword), {"Host: 127.0.0.1"});
  EXPECT_EQ(home.status, 201) << home.body;
}

}  // namespace
