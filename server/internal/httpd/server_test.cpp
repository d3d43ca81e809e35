/*
 * Exercises the server end to end. Each test starts a RunningServer on a loopback port with its
 * own handler, drives it from a raw-socket httptest client, and checks the bytes that come back.
 * Promises and shared futures make the test thread and the handler's worker thread meet at fixed
 * points. That lets a test hold a request in progress while it shuts the server down, cancels a
 * context or drops the client. Short timeouts in ServerOptions make the deadline cases finish well
 * inside the five-second waits that serve as failure limits.
 */
#include "httpd/server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <future>
#include <thread>

#include "httpd/sse.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::httpd {
namespace {

using namespace std::chrono_literals;
using testing::RunningServer;

// Both requests travel over one connection, so the second answer proves the connection was kept
// alive. The %2F in the target is decoded into a slash in r.path.
TEST(ServerTest, AnswersWithLengthAndKeepsTheConnection) {
  RunningServer srv([](ResponseWriter& w, Request& r) {
    w.header().Set("Content-Type", "text/plain");
    (void)w.Write("path=" + r.path + " q=" + r.Query("q"));
  });
  auto c = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(c);
  for (std::string q : {"a%20b", "c+d"}) {
    ASSERT_TRUE(c->Send("GET", "/x%2Fy?q=" + q));
    auto r = c->Read();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->header.Get("Content-Length"), std::to_string(r->body.size()));
    // The query decodes "%20" and "+" alike to a space, so "a%20b" must echo "a b" and "c+d" must
    // echo "c d".
    EXPECT_EQ(r->body, "path=/x/y q=" + std::string(q == "a%20b" ? "a b" : "c d"));
  }
}

// The handler flushes with no Content-Length, so the answer must be chunked. It then blocks until
// the client has already seen "first-part", which proves flushed bytes are not held back until the
// handler returns.
TEST(ServerTest, StreamsAFlushedBodyBeforeTheHandlerEnds) {
  std::promise<void> release;
  auto released = release.get_future().share();
  RunningServer srv([released](ResponseWriter& w, Request&) {
    (void)w.Write("first-part");
    ASSERT_TRUE(w.Flush());
    released.wait();
    (void)w.Write("second-part");
  });
  auto c = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(c->Send("GET", "/"));
  auto seen = c->ReadUntil("first-part", 5s);
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_NE(seen->find("Transfer-Encoding: chunked"), std::string::npos);
  release.set_value();
  // "\r\n0\r\n\r\n" is the closing zero-size chunk, so reading up to it collects everything the
  // handler wrote after the release.
  auto rest = c->ReadUntil("\r\n0\r\n\r\n", 5s);
  ASSERT_TRUE(rest);
  EXPECT_NE(rest->find("second-part"), std::string::npos);
}

TEST(ServerTest, ReadsAChunkedRequestBodyOnDemand) {
  RunningServer srv([](ResponseWriter& w, Request& r) {
    auto body = r.ReadAll(1 << 20);
    if (!body) return WriteText(w, 413, body.error().message());
    (void)w.Write(std::to_string(body->size()) + ":" + *body);
  });
  auto c = httptest::Conn::Dial(srv.addr());
  // The chunk sizes 5 and 6 add up to 11 body bytes, which the handler echoes back as "11:hello
  // world".
  ASSERT_TRUE(c->SendRaw("POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"));
  auto r = c->Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "11:hello world");
}

// The flush sends the head so the client can tell the request is running. Closing the client must
// then end r.ctx well before the 10 s limit, and the test expects WaitFor to report true.
TEST(ServerTest, ClientGoingAwayEndsTheRequestContext) {
  std::promise<bool> ended;
  RunningServer srv([&ended](ResponseWriter& w, Request& r) {
    (void)w.Flush();
    ended.set_value(r.ctx.WaitFor(10s));
  });
  auto c = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(c->Send("GET", "/events"));
  ASSERT_TRUE(c->ReadUntil("\r\n\r\n", 5s));
  c->Close();
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

// Cancelling the base context passed in ServerOptions must reach the context of a request that is
// already running, without any action from the client.
TEST(ServerTest, BaseContextEndsRunningRequests) {
  auto [base, cancel_base] = core::Context::WithCancel(core::Context::Background());
  std::promise<void> started;
  std::promise<bool> ended;
  ServerOptions o;
  o.base_context = base;
  RunningServer srv(
      [&](ResponseWriter&, Request& r) {
        started.set_value();
        ended.set_value(r.ctx.WaitFor(10s));
      },
      o);
  auto c = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(c->Send("GET", "/"));
  started.get_future().wait();
  cancel_base();
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

// One server with 150 ms header and idle limits serves three cases: a connection that never sends,
// one that stops halfway through a head, and one that goes idle after a full exchange. The server
// must close each one.
TEST(ServerTest, ClosesConnectionsThatStallOrIdle) {
  ServerOptions o;
  o.read_header_timeout = 150ms;
  o.idle_timeout = 150ms;
  RunningServer srv([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, o);
  struct Case {
    const char* name;
    bool send_partial;
    bool one_request_first;
  };
  for (const Case& tc : {Case{"silent new connection", false, false}, Case{"half a header", true, false},
                         Case{"idle after a request", false, true}}) {
    SCOPED_TRACE(tc.name);
    auto c = httptest::Conn::Dial(srv.addr());
    ASSERT_TRUE(c);
    if (tc.one_request_first) {
      ASSERT_TRUE(c->Send("GET", "/"));
      ASSERT_TRUE(c->Read());
    }
    if (tc.send_partial) {
      ASSERT_TRUE(c->SendRaw("GET / HTTP/1.1\r\nHost: x\r\n"));
    }
    EXPECT_TRUE(c->WaitClosed(5s));
  }
}

// One connection has finished its request and sits idle, while the other holds /slow in its
// handler. Shutdown must close the idle one at once but wait for /slow to answer.
TEST(ServerTest, ShutdownWaitsForRunningRequestsAndClosesIdleOnes) {
  std::promise<void> started, release;
  auto released = release.get_future().share();
  RunningServer srv([&](ResponseWriter& w, Request& r) {
    if (r.path == "/slow") {
      started.set_value();
      released.wait();
    }
    (void)w.Write("done " + r.path);
  });
  auto idle = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(idle->Send("GET", "/fast"));
  ASSERT_TRUE(idle->Read());
  auto busy = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(busy->Send("GET", "/slow"));
  started.get_future().wait();

  auto [deadline, cancel] = core::Context::WithTimeout(core::Context::Background(), 10s);
  auto shut = std::async(std::launch::async, [&, d = deadline] { return srv.server().Shutdown(d); });
  EXPECT_TRUE(idle->WaitClosed(5s));
  // Shutdown must still be blocked while /slow is held.
  EXPECT_EQ(shut.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  auto r = busy->Read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done /slow");
  ASSERT_EQ(shut.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(shut.get());
  srv.Join();
  // Once Shutdown is done, Serve returns kServerClosed and the listener is gone, so a new dial
  // fails.
  EXPECT_TRUE(srv.result().error().Is(kServerClosed));
  EXPECT_FALSE(httptest::Conn::Dial(srv.addr()));
  cancel();
}

// The handler waits on its context with no limit of its own. The 50 ms deadline passes first, so
// Shutdown reports kDeadlineExceeded and closes the connection it could not drain.
TEST(ServerTest, ShutdownPastItsDeadlineCutsRequestsAndReportsIt) {
  std::promise<void> started;
  RunningServer srv([&](ResponseWriter&, Request& r) {
    started.set_value();
    r.ctx.Wait();
  });
  auto busy = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(busy->Send("GET", "/"));
  started.get_future().wait();
  auto [deadline, cancel] = core::Context::WithTimeout(core::Context::Background(), 50ms);
  auto st = srv.server().Shutdown(deadline);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::kDeadlineExceeded));
  EXPECT_TRUE(busy->WaitClosed(5s));
  cancel();
}

TEST(ServerTest, SecondListenerOnTheSamePortFails) {
  RunningServer srv([](ResponseWriter&, Request&) {});
  ServerOptions o;
  o.addr = srv.addr();
  Server second(o);
  auto st = second.Listen();
  ASSERT_FALSE(st);
  // The error text names the operation, the address and the failing step.
  EXPECT_EQ(st.error().message(), "listen tcp " + srv.addr() + ": bind: address already in use");
}

// An exception from a handler becomes a 500 with an empty body, and its message goes to error_log.
// The following request shows the server keeps serving.
TEST(ServerTest, AThrowingHandlerAnswers500AndTheServerGoesOn) {
  std::string logged;
  ServerOptions o;
  o.error_log = [&](std::string_view s) { logged = s; };
  RunningServer srv(
      [](ResponseWriter& w, Request& r) {
        if (r.path == "/boom") throw std::runtime_error("boom");
        (void)w.Write("fine");
      },
      o);
  auto r = httptest::Do(srv.addr(), "GET", "/boom");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "");
  EXPECT_NE(logged.find("boom"), std::string::npos);
  auto ok = httptest::Do(srv.addr(), "GET", "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "fine");
}

TEST(ServerTest, HeadSendsHeadersOnly) {
  RunningServer srv([](ResponseWriter& w, Request&) {
    w.header().Set("Content-Length", "5");
    (void)w.Write("hello");
  });
  // The answer to HEAD keeps the declared Content-Length of 5 but carries no body bytes.
  auto r = httptest::Do(srv.addr(), "HEAD", "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header.Get("Content-Length"), "5");
  EXPECT_EQ(r->body, "");
}

TEST(ServerTest, BadRequestsAreRefused) {
  RunningServer srv([](ResponseWriter& w, Request&) { (void)w.Write("x"); });
  // The three inputs are a line that is no request line, a request without Host, and a path whose
  // escape "%zz" has no hex digits. Each must get a 400 answer rather than a dropped connection.
  for (std::string raw : {"GARBAGE\r\n\r\n", "GET / HTTP/1.1\r\n\r\n", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    auto c = httptest::Conn::Dial(srv.addr());
    ASSERT_TRUE(c->SendRaw(raw));
    auto r = c->Read();
    ASSERT_TRUE(r) << raw;
    EXPECT_EQ(r->status, 400) << raw;
  }
}

TEST(ServerTest, AHeadOverTheLimitIs431AndTheServerGoesOn) {
  RunningServer srv([](ResponseWriter& w, Request&) { (void)w.Write("fine"); });
  auto c = httptest::Conn::Dial(srv.addr());
  // The 65534-byte field stays just under the parser's 64 KiB per-field limit, so it is the 32 KiB
  // head limit that refuses it with 431.
  ASSERT_TRUE(c->SendRaw("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(65534, 'a') + "\r\n\r\n"));
  auto r = c->Read();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 431);
  auto ok = httptest::Do(srv.addr(), "GET", "/");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "fine");
}

TEST(ServerTest, AnOversizedTrailerFailsTheBodyReadOnly) {
  RunningServer srv([](ResponseWriter& w, Request& r) {
    auto body = r.ReadAll(1 << 20);
    if (!body) return WriteText(w, 400, "bad body");
    (void)w.Write("fine");
  });
  auto c = httptest::Conn::Dial(srv.addr());
  // The same oversized field placed in a chunked trailer arrives after the head was accepted. Only
  // ReadAll fails, the handler chooses the 400, and the server keeps serving.
  ASSERT_TRUE(c->SendRaw("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\nX-Big: " +
                         std::string(65534, 'a') + "\r\n\r\n"));
  auto r = c->Read();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 400);
  EXPECT_TRUE(httptest::Do(srv.addr(), "GET", "/"));
}

TEST(ServerTest, AHalfClosedClientGetsItsAnswer) {
  RunningServer srv([](ResponseWriter& w, Request& r) {
    std::this_thread::sleep_for(200ms);  // the client's FIN arrives meanwhile
    (void)w.Write(r.ctx.Done() ? "cancelled" : "answered");
  });
  auto c = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(c->SendRaw("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  ::shutdown(c->fd(), SHUT_WR);
  auto r = c->Read();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->body, "answered");
}

// A client that declares a body and stops sending it, and one that asks for
// a large answer and never reads it.
void StartStalledClients(const std::string& addr, httptest::Conn& upload, httptest::Conn& deaf) {
  upload = *httptest::Conn::Dial(addr);
  // The head declares 100 body bytes, but only 10 follow, so the body read stalls.
  ASSERT_TRUE(upload.SendRaw("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789"));
  deaf = *httptest::Conn::Dial(addr);
  // A small receive buffer makes the unread answer back up into the server's writes quickly.
  int small = 4096;
  ::setsockopt(deaf.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(deaf.SendRaw("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
}

void SlowClientsHandler(ResponseWriter& w, Request& r, std::promise<std::string>& upload_err,
                        std::promise<std::string>& write_err) {
  if (r.path == "/upload") {
    auto body = r.ReadAll(1 << 20);
    upload_err.set_value(body ? "" : body.error().message());
    return;
  }
  std::string chunk(64 * 1024, 'x');
  // 4096 writes of 64 KiB make 256 MiB, far more than the socket buffers can hold. A client that
  // never reads therefore stalls Write until the write deadline ends it.
  for (int i = 0; i < 4096; ++i) {
    auto n = w.Write(chunk);
    if (!n) return write_err.set_value(n.error().message());
  }
  write_err.set_value("");
}

// With 300 ms read and write limits, the stalled upload must fail with a "timed out" message and
// the deaf client's Write must fail. The server must also close the upload connection.
TEST(ServerTest, StalledUploadsAndClientsThatStopReadingAreCut) {
  std::promise<std::string> upload_err, write_err;
  ServerOptions o;
  o.body_read_timeout = 300ms;
  o.write_timeout = 300ms;
  RunningServer srv([&](ResponseWriter& w, Request& r) { SlowClientsHandler(w, r, upload_err, write_err); }, o);
  httptest::Conn upload, deaf;
  StartStalledClients(srv.addr(), upload, deaf);
  auto u = upload_err.get_future();
  auto d = write_err.get_future();
  ASSERT_EQ(u.wait_for(5s), std::future_status::ready);
  EXPECT_NE(u.get().find("timed out"), std::string::npos);
  ASSERT_EQ(d.wait_for(5s), std::future_status::ready);
  EXPECT_NE(d.get(), "");
  EXPECT_TRUE(upload.WaitClosed(5s));
}

TEST(ServerTest, ShutdownCutsClientsThatWouldHoldItUp) {
  std::promise<std::string> upload_err, write_err;
  RunningServer srv([&](ResponseWriter& w, Request& r) { SlowClientsHandler(w, r, upload_err, write_err); });
  httptest::Conn upload, deaf;
  StartStalledClients(srv.addr(), upload, deaf);
  // Under the default 10 s body-read and 15 s write limits, both handlers would stay blocked for a
  // long time. Shutdown finishing in under 2 s shows it cuts them itself.
  std::this_thread::sleep_for(300ms);  // both handlers now wait on their clients
  auto [deadline, cancel] = core::Context::WithTimeout(core::Context::Background(), 10s);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(srv.server().Shutdown(deadline));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  cancel();
}

TEST(ServerTest, ConnectionsFromOneAddressAreCapped) {
  ServerOptions o;
  o.max_connections_per_ip = 2;
  RunningServer srv([](ResponseWriter& w, Request&) { (void)w.Write("fine"); }, o);
  std::vector<httptest::Conn> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(*httptest::Conn::Dial(srv.addr()));
    ASSERT_TRUE(held.back().Send("GET", "/"));
    auto r = held.back().Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  auto third = httptest::Do(srv.addr(), "GET", "/");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 503);
  held.pop_back();
  std::this_thread::sleep_for(100ms);
  auto again = httptest::Do(srv.addr(), "GET", "/");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// The handler blocks between events, so the first event must arrive before the second is sent.
// "a\nb" must come out as two data lines.
TEST(EventStreamTest, EachEventIsFlushedAsItIsSent) {
  std::promise<void> second;
  auto go = second.get_future().share();
  RunningServer srv([go](ResponseWriter& w, Request&) {
    EventStream s(w);
    ASSERT_TRUE(s.Send("ping", R"({"time":"x"})"));
    go.wait();
    ASSERT_TRUE(s.Comment("keep-alive"));
    ASSERT_TRUE(s.Send("", "a\nb"));
  });
  auto c = httptest::Conn::Dial(srv.addr());
  ASSERT_TRUE(c->Send("GET", "/events"));
  auto first = c->ReadUntil("event: ping\ndata: {\"time\":\"x\"}\n\n", 5s);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_NE(first->find("Content-Type: text/event-stream"), std::string::npos);
  second.set_value();
  auto rest = c->ReadUntil("data: a\ndata: b\n\n", 5s);
  ASSERT_TRUE(rest) << rest.error().message();
  EXPECT_NE(rest->find(": keep-alive\n\n"), std::string::npos);
}

}  // namespace
}  // namespace pellucine::httpd
