#include "httpx/client.h"

#include <dirent.h>
#include <fcntl.h>

#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_http.h"

namespace pellucine::httpx {
namespace {

using core::Context;
using testsupport::FakeHttpServer;
using testsupport::FakeRequest;
using testsupport::FakeResponse;

TEST(ClientTest, GetReturnsStatusHeadersAndBody) {
  FakeHttpServer peer([](const FakeRequest& r) {
    return FakeResponse{200, {{"X-Path", r.target}, {"X-Agent", r.Header("User-Agent").value_or("")}}, "hello"};
  });
  Client c;
  auto resp = c.Get(Context::Background(), peer.URL("/a?b=1"), 1024);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->StatusCode, 200);
  EXPECT_EQ(resp->Body, "hello");
  EXPECT_EQ(resp->Get("x-path"), "/a?b=1");
  EXPECT_TRUE(resp->Get("X-Agent")->starts_with("Pellucine/"));
}

TEST(ClientTest, PostSendsBodyAndHeaders) {
  FakeHttpServer peer([](const FakeRequest& r) {
    return FakeResponse{201, {}, r.method + "|" + r.Header("Content-Type").value_or("-") + "|" + r.body};
  });
  Client c;
  Request req{.Method = "POST", .URL = peer.URL("/x"), .Header = {{"Content-Type", "application/json"}}, .Body = R"({"a":1})"};
  auto resp = c.Do(Context::Background(), req, 1024);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->StatusCode, 201);
  EXPECT_EQ(resp->Body, R"(POST|application/json|{"a":1})");
}

TEST(ClientTest, BodyLimitFollowsTheLimitPlusOneRule) {
  FakeHttpServer peer([](const FakeRequest& r) { return FakeResponse{200, {}, std::string(r.target == "/big" ? 70001 : 70000, 'x')}; });
  Client c;
  auto ok = c.Get(Context::Background(), peer.URL("/exact"), 70000);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Body.size(), 70000u);
  auto big = c.Get(Context::Background(), peer.URL("/big"), 70000);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(kErrReplyTooLarge));
  EXPECT_EQ(big.error().message(), "the reply is larger than allowed (over 70000 bytes)");
  // A sink sees limit + 1 bytes before the error.
  size_t seen = 0;
  auto sunk = c.Do(Context::Background(), Request{.URL = peer.URL("/big")},
                   [&](std::string_view p) -> core::Status {
                     seen += p.size();
                     return {};
                   },
                   100);
  ASSERT_FALSE(sunk);
  EXPECT_EQ(seen, 101u);
}

TEST(ClientTest, CancellationEndsAWaitingRequestPromptly) {
  std::latch release(1);
  FakeHttpServer peer([&](const FakeRequest&) {
    release.wait();
    return FakeResponse{200, {}, "late"};
  });
  Client c;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  std::jthread canceller([&, cancel = cancel] {
    while (peer.RequestCount() == 0) std::this_thread::yield();
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto resp = c.Get(ctx, peer.URL("/slow?key=abc"), 1024);
  auto took = std::chrono::steady_clock::now() - start;
  release.count_down();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(core::kCanceled));
  EXPECT_LT(took, std::chrono::milliseconds(900));
  EXPECT_EQ(resp.error().message().find("key=abc"), std::string::npos);
}

TEST(ClientTest, WholeRequestTimeout) {
  std::latch release(1);
  FakeHttpServer peer([&](const FakeRequest&) {
    release.wait();
    return FakeResponse{200, {}, ""};
  });
  Client c(ClientOptions{.Timeout = std::chrono::milliseconds(100)});
  auto resp = c.Get(Context::Background(), peer.URL("/"), 1024);
  release.count_down();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(core::kDeadlineExceeded)) << resp.error().message();
}

TEST(ClientTest, TransportErrorsCarryARedactedAddress) {
  int port;
  {
    FakeHttpServer gone([](const FakeRequest&) { return FakeResponse{}; });
    port = gone.port();
  }
  Client c;
  auto resp = c.Get(Context::Background(), "http://user:pw@127.0.0.1:" + std::to_string(port) + "/p?api_key=SECRET#x", 10);
  ASSERT_FALSE(resp);
  const auto& msg = resp.error().message();
  EXPECT_TRUE(msg.starts_with("Get \"http://127.0.0.1:" + std::to_string(port) + "/p\": ")) << msg;
  EXPECT_EQ(msg.find("SECRET"), std::string::npos);
  EXPECT_EQ(msg.find("pw"), std::string::npos);
  EXPECT_NE(resp.error().As<URLError>(), nullptr);
}

TEST(ClientTest, RedirectsFollowTheClientsRule) {
  std::unique_ptr<FakeHttpServer> other;
  FakeHttpServer peer([&](const FakeRequest& r) {
    if (r.target == "/hop") return FakeResponse{302, {{"Location", "/final"}}, ""};
    if (r.target == "/loop") return FakeResponse{302, {{"Location", "/loop"}}, ""};
    if (r.target == "/away") return FakeResponse{302, {{"Location", other->URL("/x")}}, ""};
    if (r.target == "/post") return FakeResponse{303, {{"Location", "/final"}}, ""};
    return FakeResponse{200, {{"X-Method", r.method}, {"X-Auth", r.Header("Authorization").value_or("")}}, "final"};
  });
  other = std::make_unique<FakeHttpServer>([](const FakeRequest& r) {
    return FakeResponse{200, {{"X-Auth", r.Header("Authorization").value_or("")}}, "other"};
  });

  Client follow;
  auto hop = follow.Get(Context::Background(), peer.URL("/hop"), 100);
  ASSERT_TRUE(hop);
  EXPECT_EQ(hop->Body, "final");
  EXPECT_EQ(hop->URL, peer.URL("/final"));

  auto loop = follow.Get(Context::Background(), peer.URL("/loop"), 100);
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message().find("stopped after 10 redirects"), std::string::npos);

  auto post = follow.Do(Context::Background(), Request{.Method = "POST", .URL = peer.URL("/post"), .Body = "x"}, 100);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->Get("X-Method"), "GET");

  // Credentials do not travel to another host ("localhost" is not "127.0.0.1").
  std::string away_url = peer.URL("/away");
  auto away = follow.Do(Context::Background(), Request{.URL = away_url, .Header = {{"Authorization", "Bearer t"}}}, 100);
  ASSERT_TRUE(away);
  EXPECT_EQ(away->Body, "other");

  Client never(ClientOptions{.CheckRedirect = NoRedirects});
  auto raw = never.Get(Context::Background(), peer.URL("/hop"), 100);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->StatusCode, 302);
  EXPECT_EQ(raw->Get("Location"), "/final");

  auto same_host = [](const std::string& next, const std::vector<std::string>& via) -> core::Status {
    auto host = [](const std::string& u) { return u.substr(0, u.find('/', u.find("//") + 2)); };
    if (host(next) != host(via.front())) return core::Fail("redirected to another address");
    return {};
  };
  Client strict(ClientOptions{.CheckRedirect = same_host});
  EXPECT_TRUE(strict.Get(Context::Background(), peer.URL("/hop"), 100));
  auto refused = strict.Get(Context::Background(), peer.URL("/away"), 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Get " + core::Quote(other->URL("/x")) + ": redirected to another address");
}

TEST(ClientTest, SameHostRefusesOtherHostsDowngradesAndLongChains) {
  const std::vector<std::string> from_http{"http://Media.example:8080/a"};
  const std::vector<std::string> from_https{"https://media.example/a"};
  struct Case {
    std::string next;
    std::vector<std::string> via;
    std::string error;  // empty: followed
  };
  const std::vector<Case> cases{
      {"https://media.example:8080/b", from_http, ""},  // up to https on one host and port
      {"http://MEDIA.EXAMPLE:8080/b", from_http, ""},
      {"http://media.example:9090/b", from_http,
       "the app redirected to another address (media.example:9090); enter that address instead"},
      {"http://other.example:8080/b", from_http,
       "the app redirected to another address (other.example:8080); enter that address instead"},
      {"http://media.example/b", from_https, "the app redirected from https to http; enter its address with http://"},
      {"https://media.example/b", std::vector<std::string>(9, "https://media.example/a"), ""},
      {"https://media.example/b", std::vector<std::string>(10, "https://media.example/a"),
       "stopped after 10 redirects"},
  };
  for (const auto& c : cases) {
    auto st = SameHost(c.next, c.via);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.next << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.next;
      EXPECT_EQ(st.error().message(), c.error);
    }
  }

  // Through a real exchange: a hop on one host is followed, one to another
  // port is refused with the new address in the text.
  std::unique_ptr<FakeHttpServer> other;
  FakeHttpServer peer([&](const FakeRequest& r) {
    if (r.target == "/hop") return FakeResponse{302, {{"Location", "/final"}}, ""};
    if (r.target == "/away") return FakeResponse{302, {{"Location", other->URL("/x")}}, ""};
    return FakeResponse{200, {}, "final"};
  });
  other = std::make_unique<FakeHttpServer>([](const FakeRequest&) { return FakeResponse{200, {}, "other"}; });
  Client c(ClientOptions{.CheckRedirect = SameHost});
  auto hop = c.Get(Context::Background(), peer.URL("/hop"), 100);
  ASSERT_TRUE(hop) << hop.error().message();
  EXPECT_EQ(hop->Body, "final");
  auto away = c.Get(Context::Background(), peer.URL("/away"), 100);
  ASSERT_FALSE(away);
  EXPECT_NE(away.error().message().find("the app redirected to another address (127.0.0.1:" +
                                        std::to_string(other->port()) + ")"),
            std::string::npos)
      << away.error().message();
  EXPECT_EQ(other->RequestCount(), 0);
}

TEST(ClientTest, AuthorizationDroppedOnlyForAnotherHost) {
  FakeHttpServer target([](const FakeRequest& r) {
    return FakeResponse{200, {}, r.Header("Authorization").value_or("none")};
  });
  FakeHttpServer peer([&](const FakeRequest& r) {
    if (r.target == "/same") return FakeResponse{302, {{"Location", target.URL("/t")}}, ""};
    std::string elsewhere = "http://localhost:" + std::to_string(target.port()) + "/t";
    return FakeResponse{302, {{"Location", elsewhere}}, ""};
  });
  Client c;
  Request same{.URL = peer.URL("/same"), .Header = {{"Authorization", "Bearer t"}}};
  EXPECT_EQ(c.Do(Context::Background(), same, 100)->Body, "Bearer t");
  Request cross{.URL = peer.URL("/cross"), .Header = {{"Authorization", "Bearer t"}}};
  auto resp = c.Do(Context::Background(), cross, 100);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->Body, "none");
}

TEST(ClientTest, AllowAddressRefusesConnections) {
  FakeHttpServer peer([](const FakeRequest&) { return FakeResponse{200, {}, "x"}; });
  std::string seen;
  Client c(ClientOptions{.AllowAddress = [&](const std::string& ip, int) {
    seen = ip;
    return false;
  }});
  auto resp = c.Get(Context::Background(), peer.URL("/"), 100);
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().message().ends_with("address not allowed")) << resp.error().message();
  EXPECT_EQ(seen, "127.0.0.1");
  EXPECT_EQ(peer.RequestCount(), 0);
}

TEST(ClientTest, ProxyOffGoesStraightToThePeer) {
  FakeHttpServer peer([](const FakeRequest&) { return FakeResponse{200, {}, "peer"}; });
  FakeHttpServer proxy([](const FakeRequest&) { return FakeResponse{200, {}, "proxy"}; });
  // The environment names a proxy, as a machine's might.
  ::setenv("http_proxy", proxy.URL().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  struct Unset {
    ~Unset() { ::unsetenv("http_proxy"); }
  } unset;
  for (bool use_proxy : {true, false}) {
    Client c(ClientOptions{.Proxy = use_proxy});
    auto resp = c.Get(Context::Background(), peer.URL("/"), 100);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->Body, use_proxy ? "proxy" : "peer");
  }
}

std::set<int> OpenDescriptors() {
  std::set<int> out;
  DIR* d = opendir("/proc/self/fd");
  int dir_fd = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = atoi(e->d_name);
    if (fd != dir_fd) out.insert(fd);
  }
  closedir(d);
  return out;
}

TEST(ClientTest, DescriptorsAreCloseOnExec) {
  auto before = OpenDescriptors();
  FakeHttpServer peer([](const FakeRequest&) { return FakeResponse{200, {}, "x"}; });
  Client c;
  ASSERT_TRUE(c.Get(Context::Background(), peer.URL("/"), 100));
  // The client keeps its connection and its wake-up descriptors open here.
  int checked = 0;
  for (int fd : OpenDescriptors()) {
    if (before.contains(fd)) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0) continue;
    ++checked;
    char target[256] = {};
    [[maybe_unused]] auto n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd << " -> " << target;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace pellucine::httpx
