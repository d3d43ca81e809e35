/*
 * Checks the network link as serve wires it. For each request passed through the link, it tests
 * the settled client address, the upload view of remote and the event-stream admin check. It also
 * covers requests the link never saw, an admin check that follows the switch, remote-only pacing
 * through a full API assembly, and ApplyRemoteAdmin's precedence and read failure. NullWriter
 * discards every response, so only the guard's effects are observed.
 */
#include "net_link.h"

#include <gtest/gtest.h>

#include "api/limiter_pacer.h"
#include "db/testdb.h"
#include "settings/store.h"
#include "upload/limiter.h"

namespace pellucine::cmd {
namespace {

class NullWriter : public httpd::ResponseWriter {
 public:
  httpd::Header& header() override { return h_; }
  void WriteHeader(int) override {}
  core::Result<size_t> Write(std::string_view d) override { return d.size(); }
  core::Status Flush() override { return {}; }

 private:
  httpd::Header h_;
};

// Parses prefix entries; a bad entry fails the test, but an empty list is still returned so the
// case can go on.
std::vector<netguard::Prefix> Prefixes(std::vector<std::string> entries) {
  auto p = netguard::Parse(entries);
  EXPECT_TRUE(p) << p.error().message();
  return p.value_or(std::vector<netguard::Prefix>{});
}

// trusted holds the proxy prefixes. client_ip is where the link settles, which is the forwarded
// address only when the peer is a trusted proxy. An untrusted proxy on loopback keeps the loopback
// address, yet counts as remote and gets no admin.
TEST(NetLinkTest, ClassifiesEveryRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> trusted;
    std::string remote_addr;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string client_ip;
    bool remote;
    bool admin;
  };
  const std::vector<Case> cases = {
      {"loopback", {}, "127.0.0.1:41000", {}, "127.0.0.1", false, true},
      {"loopback v6", {}, "[::1]:41000", {}, "::1", false, true},
      {"home network", {}, "192.168.1.20:5000", {}, "192.168.1.20", false, true},
      {"tailnet", {}, "100.64.1.2:5000", {}, "100.64.1.2", true, true},
      {"internet", {}, "203.0.113.7:5000", {}, "203.0.113.7", true, false},
      {"unconfigured proxy on this machine",
       {},
       "127.0.0.1:41000",
       {{"X-Forwarded-For", "203.0.113.7"}},
       "127.0.0.1",
       true,
       false},
      {"trusted proxy naming an internet client",
       {"127.0.0.1"},
       "127.0.0.1:41000",
       {{"X-Forwarded-For", "203.0.113.7"}},
       "203.0.113.7",
       true,
       false},
      {"trusted proxy naming a home client",
       {"127.0.0.1"},
       "127.0.0.1:41000",
       {{"X-Forwarded-For", "192.168.1.5"}},
       "192.168.1.5",
       false,
       true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto guard = std::make_shared<netguard::Guard>(Prefixes(tc.trusted), netguard::LocalRanges(),
                                                   std::vector<netguard::Prefix>{});
    api::Deps deps;
    WireNet(deps, guard);
    bool reached = false;
    // The inner handler proves the link stored its Info before passing the request on.
    httpd::Handler chain = deps.Net([&](httpd::ResponseWriter&, httpd::Request& r) {
      reached = true;
      ASSERT_NE(NetInfo(r), nullptr);
    });
    httpd::Request r;
    r.remote_addr = tc.remote_addr;
    r.host = "media.example";
    for (const auto& [k, v] : tc.headers) r.header.Add(k, v);
    NullWriter w;
    chain(w, r);
    EXPECT_TRUE(reached);
    EXPECT_EQ(r.client_ip, tc.client_ip);
    EXPECT_EQ(deps.UploadInfo.remote(r), tc.remote);
    EXPECT_EQ(deps.Events.AdminAllowed(r), tc.admin);
  }
}

// Nothing passes through the link here, so NetInfo is null: uploads treat the client as remote and
// the admin check refuses.
TEST(NetLinkTest, RequestsTheLinkDidNotSeeAreRemoteWithoutAdmin) {
  api::Deps deps;
  WireNet(deps, netguard::Default());
  httpd::Request r;
  r.remote_addr = "127.0.0.1:41000";
  EXPECT_EQ(NetInfo(r), nullptr);
  EXPECT_TRUE(deps.UploadInfo.remote(r));
  EXPECT_FALSE(deps.Events.AdminAllowed(r));
}

// The same request is checked again after the switch flips, without passing through the link a
// second time.
TEST(NetLinkTest, AdminCheckFollowsTheSwitchOfARunningRequest) {
  std::shared_ptr<netguard::Guard> guard = netguard::Default();
  api::Deps deps;
  WireNet(deps, guard);
  httpd::Request r;
  r.remote_addr = "127.0.0.1:41000";  // an unconfigured proxy on this machine, over HTTPS
  r.header.Add("X-Forwarded-For", "203.0.113.7");
  r.header.Add("X-Forwarded-Proto", "https");
  NullWriter w;
  deps.Net([](httpd::ResponseWriter&, httpd::Request&) {})(w, r);
  EXPECT_TRUE(deps.Events.AdminAllowed(r));
  guard->SetRemoteAdmin(false);
  EXPECT_FALSE(deps.Events.AdminAllowed(r));
}

// Through the whole chain: the guard's verdict reaches the pacing link, so
// only answers that leave the home network go through the limiter.
TEST(NetLinkTest, OnlyRemoteAnswersAreCountedByTheLimiter) {
  // Only the DeliveredBytes of this limiter's snapshot is read below.
  auto limiter = std::make_shared<upload::Limiter>(0, false);
  api::Deps deps;
  WireNet(deps, netguard::Default());
  deps.Upload = api::LimiterPacer(limiter);
  auto assembly = api::New(std::move(deps));
  assembly->router->Handle("GET", "/api/files/{id}/stream",
                           [](httpd::ResponseWriter& w, httpd::Request&) { (void)w.Write("0123456789"); });
  int64_t delivered = 0;
  for (const auto& [addr, paced] : std::vector<std::pair<std::string, bool>>{
           {"127.0.0.1:41000", false}, {"192.168.1.20:41000", false}, {"203.0.113.7:41000", true}}) {
    SCOPED_TRACE(addr);
    httpd::Request r;
    r.method = "GET";
    r.path = r.target = "/api/files/7/stream";
    r.remote_addr = addr;
    r.host = "127.0.0.1";
    NullWriter w;
    assembly->router->Serve(w, r);
    // The handler writes ten bytes, so the delivered count grows by ten only for the internet
    // address.
    if (paced) delivered += 10;
    EXPECT_EQ(limiter->Snapshot().DeliveredBytes, delivered);
  }
}

// The guard starts at the opposite of want, so each case must actually change it. stored "" is
// written as the setting and stands for none.
TEST(ApplyRemoteAdminTest, ConfigurationWinsOverTheSetting) {
  struct Case {
    const char* name;
    const char* stored;  // "" for none
    std::optional<bool> configured;
    bool want;
  };
  const Case cases[] = {
      {"neither", "", std::nullopt, true},
      {"setting off", "0", std::nullopt, false},
      {"setting anything else", "false", std::nullopt, true},
      {"configured on, setting off", "0", true, true},
      {"configured off, setting on", "1", false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    db::TestDB t;
    settings::Store store(t.q());
    ASSERT_TRUE(store.Set(t.ctx(), "network.remote_admin", tc.stored));
    auto guard = netguard::Default();
    guard->SetRemoteAdmin(!tc.want);
    ASSERT_TRUE(ApplyRemoteAdmin(t.ctx(), store, *guard, tc.configured));
    EXPECT_EQ(guard->RemoteAdmin(), tc.want);
  }
}

// Closing the database makes the settings read fail; the error comes back wrapped with the step's
// name and nothing is applied.
TEST(ApplyRemoteAdminTest, AReadFailureStopsStartUp) {
  db::TestDB t;
  settings::Store store(t.q());
  t.db().Close();
  auto guard = netguard::Default();
  auto st = ApplyRemoteAdmin(t.ctx(), store, *guard, true);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("read remote admin setting: ")) << st.error().message();
}

}  // namespace
}  // namespace pellucine::cmd
