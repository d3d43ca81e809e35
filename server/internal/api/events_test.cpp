/*
 * Runs /api/events against a live test server. The fixture builds EventDeps in which headers name
 * the viewer and home flag, the session token is the user id, ids of 100 and up are admins, and
 * signed_out_ picks one user whose check says signed out. Open returns only after the first ping,
 * and WaitSubscribers polls the bus's subscriber count, so each test publishes once the stream is
 * subscribed.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "api/api.h"
#include "httpd/test_server.h"
#include "httptest/client.h"

namespace pellucine::api {
namespace {

using namespace std::chrono_literals;

class EventsTest : public ::testing::Test {
 protected:
  // A 60-second default keeps ticks, and the session rechecks they bring, out of tests that don't
  // time them.
  void Start(std::chrono::milliseconds keep_alive = 60s) {
    Deps d;
    d.Events.Bus = bus_;
    d.Events.KeepAlive = keep_alive;
    // The test tells the viewer through headers.
    d.Events.Viewer = [](const httpd::Request& r) {
      return StreamViewer{std::stoll(r.header.Get("X-User")), r.header.Get("X-Admin") == "1", r.header.Get("X-User")};
    };
    d.Events.AdminAllowed = [](const httpd::Request& r) { return r.header.Get("X-Home") == "1"; };
    d.Events.ValidateSession = [this](const core::Context&, const std::string& token) {
      // -1 matches no token, so every session is valid until a test sets a user id.
      if (signed_out_ == std::stoll(token)) return SessionCheck{SessionCheck::kSignedOut, 0, false};
      // Admin is id >= 100, agreeing with how the tests open users 100 and 101 as admins; a
      // disagreement would end the stream at the next check.
      return SessionCheck{SessionCheck::kValid, std::stoll(token), std::stoll(token) >= 100};
    };
    assembly_ = New(d);
    server_ = std::make_unique<httpd::testing::RunningServer>(assembly_->router->AsHandler());
  }

  httptest::Conn Open(int64_t user, bool admin, bool home) {
    auto c = httptest::Conn::Dial(server_->addr());
    EXPECT_TRUE(c);
    httpd::Header h;
    h.Set("X-User", std::to_string(user));
    h.Set("X-Admin", admin ? "1" : "0");
    h.Set("X-Home", home ? "1" : "0");
    EXPECT_TRUE(c->Send("GET", "/api/events", h));
    auto ping = c->ReadUntil("event: ping\n", 5s);
    EXPECT_TRUE(ping) << (ping ? "" : ping.error().message());
    return std::move(*c);
  }

  void WaitSubscribers(size_t n) {
    // At most 500 tries 2ms apart, about one second, before the assertion.
    for (int i = 0; i < 500 && bus_->SubscriberCount() != n; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(bus_->SubscriberCount(), n);
  }

  std::shared_ptr<events::Bus> bus_ = std::make_shared<events::Bus>();
  std::atomic<int64_t> signed_out_{-1};
  std::unique_ptr<Assembly> assembly_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

TEST_F(EventsTest, PingFirstThenKeepAlives) {
  Start(30ms);
  auto c = Open(7, false, true);
  auto seen = c.ReadUntil(": keep-alive\n\n", 5s);
  ASSERT_TRUE(seen) << seen.error().message();
  auto ping = seen->find("event: ping\ndata: {\"time\":\"");
  ASSERT_NE(ping, std::string::npos);
  EXPECT_NE(seen->find("Z\"}\n\n", ping), std::string::npos);
  EXPECT_NE(seen->find("X-Accel-Buffering: no"), std::string::npos);
  EXPECT_NE(seen->find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(seen->find("Content-Encoding"), std::string::npos);
}

TEST_F(EventsTest, EventsReachTheirAudienceOnly) {
  Start();
  auto owner = Open(7, false, false);
  auto home_admin = Open(100, true, true);
  auto away_admin = Open(101, true, false);
  auto other = Open(8, false, true);
  WaitSubscribers(4);
  // Worked audiences: watch.changed for {7,true,false} reaches user 7 and not home admin 100;
  // activity.started for {7,false,false} reaches 7 and the home admin but not away admin 101 or
  // user 8; trickplay.ready for {0,false,true} reaches both admins but not user 8; library.changed
  // has no audience, reaches all, and is published last to mark the end.
  bus_->Publish("watch.changed", nlohmann::json{{"itemType", "movie"}}, events::Audience{7, true, false});
  bus_->Publish("activity.started", nlohmann::json{{"playId", "p1"}}, events::Audience{7, false, false});
  bus_->Publish("trickplay.ready", nlohmann::json{{"fileId", 3}}, events::Audience{0, false, true});
  bus_->Publish("library.changed", nlohmann::json{{"libraryId", 1}});

  auto all = [](httptest::Conn& c) {
    auto s = c.ReadUntil("event: library.changed\n", 5s);
    EXPECT_TRUE(s);
    return s ? *s : std::string();
  };
  // Each read stops at library.changed, so anything missing from a string was never sent before
  // it.
  std::string o = all(owner), h = all(home_admin), a = all(away_admin), x = all(other);
  EXPECT_NE(o.find("event: watch.changed\ndata: {\"itemType\":\"movie\"}\n\n"), std::string::npos);
  EXPECT_NE(o.find("event: activity.started"), std::string::npos);
  EXPECT_EQ(h.find("watch.changed"), std::string::npos);
  EXPECT_NE(h.find("activity.started"), std::string::npos);
  EXPECT_NE(h.find("trickplay.ready"), std::string::npos);
  EXPECT_EQ(a.find("activity.started"), std::string::npos);
  EXPECT_NE(a.find("trickplay.ready"), std::string::npos);
  EXPECT_EQ(x.find("activity.started"), std::string::npos);
  EXPECT_EQ(x.find("trickplay.ready"), std::string::npos);
}

TEST_F(EventsTest, TypedRecordsStayOffTheStream) {
  struct Finished {
    int64_t libraryId = 0;
    bool announced = true;  // known to subscribers in the process only
  };
  Start();
  auto c = Open(7, false, true);
  WaitSubscribers(1);
  bus_->PublishRecord("scan.finished", nlohmann::json{{"libraryId", 1}, {"added", 2}}, Finished{1, true});
  auto seen = c.ReadUntil("\"libraryId\":1}\n\n", 5s);
  ASSERT_TRUE(seen) << seen.error().message();
  // Only the JSON reaches the wire, with keys in sorted order; the record given next to it stays
  // in the process.
  EXPECT_NE(seen->find("event: scan.finished\ndata: {\"added\":2,\"libraryId\":1}\n\n"), std::string::npos) << *seen;
  EXPECT_EQ(seen->find("announced"), std::string::npos);
}

TEST_F(EventsTest, SigningOutEndsTheStreamAtOnce) {
  Start();
  auto c = Open(9, false, true);
  WaitSubscribers(1);
  // Set before publishing so the check the event triggers already sees the user signed out.
  signed_out_ = 9;
  bus_->Publish("auth.sessions", nlohmann::json::object(), events::Audience{9, true, false});
  EXPECT_TRUE(c.ReadUntil("\r\n0\r\n\r\n", 5s));  // the chunked body ends
  WaitSubscribers(0);
}

TEST_F(EventsTest, ClientGoingAwayRemovesTheSubscription) {
  Start();
  {
    // Closing the connection at the end of this scope must end the stream and its subscription.
    auto c = Open(9, false, true);
    WaitSubscribers(1);
  }
  WaitSubscribers(0);
}

// Deps{} has no bus: the stream answers 200 and ends at once with no events, not even a ping.
TEST(EventsNoBusTest, StreamOpensAndCloses) {
  auto a = New(Deps{});
  httpd::testing::RunningServer srv(a->router->AsHandler());
  auto r = httptest::Do(srv.addr(), "GET", "/api/events");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "");
}

}  // namespace
}  // namespace pellucine::api
