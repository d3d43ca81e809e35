// Black-box tests of the built server against hostile and careless clients
// on loopback: oversized heads, stalled uploads, clients that stop reading,
// thousands of idle connections, half-closed sockets and a shut-down with all
// of them open.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ParseReply;
using pellucine::testsupport::ServerProcess;
using Clock = std::chrono::steady_clock;

// A raw client socket to 127.0.0.1:port, from a chosen loopback source
// address and with a chosen receive buffer.
class Raw {
 public:
  Raw(int port, const char* from = nullptr, int rcvbuf = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (from) {
      sockaddr_in src{};
      src.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &src.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
        Fail();
        return;
      }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Fail();
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw(Raw&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends all of s unless the peer stops taking it for a second.
  bool Send(std::string_view s) {
    while (!s.empty()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
      ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return false;
      s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // Reads until the text holds needle (an empty one: until the peer closes),
  // the peer closes, or the deadline.
  std::string ReadUntil(std::string_view needle, Clock::time_point deadline, bool keep = true) {
    std::string out;
    char buf[65536];
    while (needle.empty() || out.find(needle) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      if (keep) out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Reads and drops everything until the peer closes (true) or the deadline.
  bool DrainUntilClosed(Clock::time_point deadline) {
    ReadUntil("", deadline, false);
    return closed_;
  }
  bool closed() const { return closed_; }

 private:
  void Fail() {
    ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  bool closed_ = false;
};

std::string Get(const std::string& path, const std::vector<std::string>& headers = {}) {
  std::string r = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : headers) r += h + "\r\n";
  return r + "\r\n";
}

// Asks for the API document over and over on one connection without reading
// a byte of the answers, so that the server's writes soon block.
Raw NonReadingClient(int port) {
  Raw c(port, nullptr, 4096);
  std::string burst;
  for (int i = 0; i < 400; ++i) burst += Get("/api/openapi.json");
  (void)c.Send(burst);
  return c;
}

// An upload that declares a body and then stops sending it.
Raw StalledUpload(int port) {
  Raw c(port);
  (void)c.Send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: 4096\r\n\r\n{\"name\":\"ann\",");
  return c;
}

TEST(HostileClientTest, TheServerSurvivesAndStaysResponsive) {
  // Ten thousand connections need descriptors on this side too.
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  lim.rlim_cur = lim.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
  ASSERT_GE(lim.rlim_cur, 10500u) << "the hard limit on open files is too low for this test";

  pellucine::testsupport::TempDir dir;
  int port = FreePort();
  ServerProcess s((dir / "data").string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
  ASSERT_EQ(setup.status, 201) << setup.body;
  const std::string cookie = CookieOf(setup);

  // A 64 KiB header field is refused with 431, and the server goes on.
  {
    Raw c(port);
    ASSERT_TRUE(c.Send("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(65534, 'a') + "\r\n\r\n"));
    auto reply = ParseReply(c.ReadUntil("\r\n\r\n", Clock::now() + 5s));
    EXPECT_EQ(reply.status, 431);
    EXPECT_EQ(Do(port, "GET", "/api/health").status, 200);
  }
  // So is an oversized trailer of a chunked body: answered, not a crash.
  {
    Raw c(port);
    ASSERT_TRUE(c.Send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Big: " +
                       std::string(65534, 'a') + "\r\n\r\n"));
    auto reply = ParseReply(c.ReadUntil("\r\n\r\n", Clock::now() + 5s));
    EXPECT_GE(reply.status, 400);
    EXPECT_LT(reply.status, 500);
    EXPECT_EQ(Do(port, "GET", "/api/health").status, 200);
  }

  // A client that sends its whole request and then closes its sending side
  // still gets the answer, for a plain read and for a sign-in.
  {
    Raw c(port);
    ASSERT_TRUE(c.Send(Get("/api/server", {"Connection: close"})));
    c.ShutdownWrite();
    auto reply = ParseReply(c.ReadUntil("", Clock::now() + 5s));
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::string body = json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump();
    Raw login(port);
    ASSERT_TRUE(login.Send("POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body));
    login.ShutdownWrite();
    auto signed_in = ParseReply(login.ReadUntil("", Clock::now() + 5s));
    EXPECT_EQ(signed_in.status, 200) << signed_in.body;
  }

  // Slow and stalled clients, all at once, while the rest goes on.
  auto t0 = Clock::now();
  Raw events(port);
  ASSERT_TRUE(events.Send(Get("/api/events", {cookie})));
  std::string first_events = events.ReadUntil("event: ping", t0 + 5s);
  ASSERT_NE(first_events.find("event: ping"), std::string::npos) << first_events;
  Raw stalled = StalledUpload(port);
  Raw deaf = NonReadingClient(port);
  // A slow but steady reader of a large answer, for longer than any write
  // deadline.
  auto doc = Do(port, "GET", "/api/openapi.json");
  ASSERT_EQ(doc.status, 200);
  auto slow = std::async(std::launch::async, [port, expected = doc.body.size()] {
    Raw c(port, nullptr, 4096);
    if (!c.Send(Get("/api/openapi.json", {"Connection: close"}))) return std::string("send failed");
    std::string got;
    char buf[65536];
    // About a hundredth of the answer every 200 ms: some 20 s in all.
    size_t step = std::min(sizeof buf, expected / 100 + 1);
    auto start = Clock::now();
    for (;;) {
      pollfd p{c.fd(), POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return std::string("stalled");
      ssize_t n = ::recv(c.fd(), buf, step, 0);
      if (n < 0) return std::string("reset after ") + std::to_string(got.size()) + " bytes";
      if (n == 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (Clock::now() - start < 20s) std::this_thread::sleep_for(200ms);
    }
    auto r = ParseReply(got);
    if (r.status != 200 || r.body.size() != expected) {
      return "status " + std::to_string(r.status) + ", " + std::to_string(r.body.size()) + " of " +
             std::to_string(expected) + " bytes";
    }
    if (Clock::now() - start < 16s) return std::string("too fast to tell");
    return std::string("ok");
  });

  // Ten thousand idle keep-alive connections, 250 from each of 40 addresses.
  std::vector<Raw> idle;
  idle.reserve(10000);
  for (int a = 0; a < 40; ++a) {
    std::string from = "127.0.1." + std::to_string(a + 1);
    for (int i = 0; i < 250; ++i) {
      Raw c(port, from.c_str());
      ASSERT_TRUE(c.ok()) << "connection " << idle.size();
      ASSERT_TRUE(c.Send(Get("/api/health")));
      auto reply = c.ReadUntil("\"ok\"", Clock::now() + 5s);
      ASSERT_NE(reply.find("200 OK"), std::string::npos) << "connection " << idle.size() << ": " << reply;
      idle.push_back(std::move(c));
    }
  }
  {
    auto start = Clock::now();
    Raw other(port, "127.0.0.2");
    ASSERT_TRUE(other.Send(Get("/api/health")));
    auto reply = other.ReadUntil("\"ok\"", Clock::now() + 5s);
    auto took = Clock::now() - start;
    EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
    EXPECT_LT(took, 50ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  long rss = pellucine::testsupport::StatusKiB(s.pid(), "VmRSS");
  EXPECT_GT(rss, 0);
  EXPECT_LT(rss, 100 * 1024) << rss << " KiB with 10,000 idle connections";

  // The stalled upload and the deaf client are cut within their deadlines
  // (10 s without a body byte, 15 s without a byte taken), with some slack.
  EXPECT_TRUE(stalled.DrainUntilClosed(t0 + 17s)) << "the stalled upload is still open";
  // Reading would let the server's writes go on: look only once the
  // deadline has passed.
  std::this_thread::sleep_until(t0 + 18s);
  EXPECT_TRUE(deaf.DrainUntilClosed(t0 + 23s)) << "the client that stopped reading is still open";

  // The event stream and the slow download kept going meanwhile.
  std::string more = events.ReadUntil(": keep-alive", t0 + 25s);
  EXPECT_NE(more.find(": keep-alive"), std::string::npos) << more;
  EXPECT_FALSE(events.closed());
  EXPECT_EQ(slow.get(), "ok");
  EXPECT_EQ(Do(port, "GET", "/api/health").status, 200);

  // SIGTERM with a stalled upload and a deaf client open (and the idle
  // crowd): the process exits 0 within 2 s.
  Raw stalled2 = StalledUpload(port);
  Raw deaf2 = NonReadingClient(port);
  std::this_thread::sleep_for(1s);  // the deaf client's answers fill the buffers
  auto stop_start = Clock::now();
  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(2s), 0) << s.output();
  EXPECT_LT(Clock::now() - stop_start, 2500ms);
}

}  // namespace
