/*
 * Tests the network guard through Inspect, Host, Allowed and the address parsers, using requests
 * built by Req with a fixed Host of "media.example". Lines captures log output so warnings can be
 * counted, and P turns rule text into prefixes. The cases cover direct home clients, forged
 * forwarding headers, unconfigured and configured proxies, unreadable hops, exclusions, the
 * warning cap, home host names and the forms a connection address takes.
 */
#include "netguard/guard.h"

#include <gtest/gtest.h>

#include <memory>

namespace pellucine::netguard {
namespace {

std::vector<Prefix> P(const std::vector<std::string>& entries) {
  auto got = Parse(entries);
  EXPECT_TRUE(got) << got.error().message();
  return *got;
}

struct Lines {
  // The vector is shared, so every Logger copy handed to a Guard writes to the list the test
  // reads.
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  core::Logger Logger() const {
    auto l = lines;
    return core::Logger(core::level::kDebug, core::Logger::Format::kText,
                        [l](std::string_view line) { l->emplace_back(line); });
  }
};

Request Req(std::string_view remote, std::vector<std::pair<std::string_view, std::string_view>> headers = {},
            bool tls = false) {
  Request r;
  r.RemoteAddr = remote;
  r.TLS = tls;
  r.Host = "media.example";
  r.Headers = std::move(headers);
  return r;
}

TEST(GuardTest, DefaultRulesDirectHomeClient) {
  // Default has no trusted proxies and takes the local ranges as admin networks, so a LAN peer is
  // trusted, home and admin.
  auto g = Default();
  Info info = g->Inspect(Req("192.168.1.20:50000"));
  EXPECT_EQ(info.IP.String(), "192.168.1.20");
  EXPECT_TRUE(info.Trusted);
  EXPECT_TRUE(info.Home);
  EXPECT_TRUE(info.Admin);
  EXPECT_FALSE(info.HTTPS);
  EXPECT_FALSE(info.Proxied);
  EXPECT_TRUE(g->Inspect(Req("192.168.1.20:50000", {}, true)).HTTPS);
  EXPECT_EQ(ClientIP(&info), "192.168.1.20");
}

TEST(GuardTest, ForwardedProtoAloneIsNotBelieved) {
  auto g = Default();
  // X-Forwarded-Proto is not one of the headers that make a peer a proxy, so this public peer
  // counts as a direct remote client over plain HTTP.
  Info info = g->Inspect(Req("203.0.113.7:1234", {{"X-Forwarded-Proto", "https"}}));
  EXPECT_FALSE(info.HTTPS);
  EXPECT_FALSE(info.Proxied);
  EXPECT_FALSE(info.Admin);
  EXPECT_FALSE(info.Trusted);
}

TEST(GuardTest, UnconfiguredProxyOnTrustedNetwork) {
  Lines lines;
  auto g = Default(lines.Logger());
  // Loopback lies in the local ranges, so this unconfigured proxy is believed about https, but its
  // client is unknown: Trusted falls to adminAll_, which is false here, and Admin comes from
  // remote admin over HTTPS.
  const auto r = Req("127.0.0.1:40000", {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}});
  Info info = g->Inspect(r);
  EXPECT_EQ(info.IP.String(), "127.0.0.1");
  EXPECT_TRUE(info.Proxied);
  EXPECT_EQ(info.Forwarded.String(), "203.0.113.7");
  EXPECT_FALSE(info.Trusted);
  EXPECT_FALSE(info.Home);
  EXPECT_TRUE(info.HTTPS);
  EXPECT_TRUE(info.Admin);
  EXPECT_EQ(ClientIP(&info), "");
  EXPECT_FALSE(info.Loopback());
  ASSERT_EQ(lines.lines->size(), 1u);
  EXPECT_NE((*lines.lines)[0].find("proxy=127.0.0.1"), std::string::npos);
  EXPECT_NE((*lines.lines)[0].find("is not trusted"), std::string::npos);

  // With remote admin off, Admin goes away, and the same proxy is not warned about a second time.
  g->SetRemoteAdmin(false);
  Info off = g->Inspect(r);
  EXPECT_FALSE(off.Admin);
  EXPECT_FALSE(off.RemoteAdmin);
  EXPECT_EQ(lines.lines->size(), 1u);  // one warning per proxy
}

TEST(GuardTest, UnconfiguredProxyOutsideTrustedNetworks) {
  auto g = Default();
  Info info = g->Inspect(Req("198.51.100.1:40000", {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}));
  EXPECT_TRUE(info.Proxied);
  EXPECT_FALSE(info.HTTPS);
  EXPECT_FALSE(info.Admin);
}

TEST(GuardTest, WalksForwardedForRightToLeftThroughTrustedProxies) {
  struct Case {
    std::vector<std::string> trusted;
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::string client;
    bool proxied;
  };
  const std::vector<Case> cases = {
      {{"10.0.0.2", "10.0.0.3"}, {{"X-Forwarded-For", "198.51.100.9, 10.0.0.3"}}, "198.51.100.9", false},
      {{"10.0.0.2"}, {{"X-Forwarded-For", "198.51.100.9, 10.0.0.3"}}, "10.0.0.3", false},
      // A spoofed leftmost entry behind a real client is never reached.
      {{"10.0.0.2"}, {{"X-Forwarded-For", "127.0.0.1, 198.51.100.9"}}, "198.51.100.9", false},
      // No header: the proxy itself.
      {{"10.0.0.2"}, {}, "10.0.0.2", false},
      // Every hop trusted: the leftmost.
      {{"10.0.0.0/8"}, {{"X-Forwarded-For", "10.1.1.1, 10.2.2.2"}}, "10.1.1.1", false},
      // Two header lines are one list; blank items are skipped.
      {{"10.0.0.2"}, {{"X-Forwarded-For", "192.0.2.1"}, {"X-Forwarded-For", " , 198.51.100.7 ,"}}, "198.51.100.7", false},
      // Ports and brackets are accepted on hops; mapped addresses unmapped.
      {{"10.0.0.2"}, {{"X-Forwarded-For", "[2001:db8::5]:443"}}, "2001:db8::5", false},
      {{"10.0.0.2"}, {{"X-Forwarded-For", "198.51.100.9:8080"}}, "198.51.100.9", false},
      {{"10.0.0.2"}, {{"x-forwarded-for", "::ffff:198.51.100.9"}}, "198.51.100.9", false},
      // A hop that is no address ends the walk unnamed.
      {{"10.0.0.2"}, {{"X-Forwarded-For", "198.51.100.9, unknown"}}, "10.0.0.2", true},
  };
  // A fresh Guard per case keeps the trusted lists apart; Proxied and unnamed must agree because
  // only the unreadable-hop case is proxied here.
  for (const auto& c : cases) {
    Guard g(P(c.trusted), LocalRanges(), {});
    Info info = g.Inspect(Req("10.0.0.2:5555", c.headers));
    EXPECT_EQ(info.IP.String(), c.client) << c.client;
    EXPECT_EQ(info.Proxied, c.proxied) << c.client;
    EXPECT_EQ(info.unnamed, c.proxied) << c.client;
  }
}

TEST(GuardTest, TrustedProxyClientIsClassifiedByItsOwnAddress) {
  Guard g(P({"10.0.0.2"}), LocalRanges(), {});
  Info info = g.Inspect(Req("10.0.0.2:5555", {{"X-Forwarded-For", "198.51.100.9"}, {"X-Forwarded-Proto", "https"}}));
  EXPECT_FALSE(info.Trusted);
  EXPECT_EQ(Classify(info.IP), "remote");
  EXPECT_TRUE(info.HTTPS);
  EXPECT_TRUE(info.Admin);  // remote admin on, over HTTPS
  EXPECT_EQ(ClientIP(&info), "198.51.100.9");
}

TEST(GuardTest, UnnamedClientGetsNoAdmin) {
  Lines lines;
  Guard g(P({"10.0.0.2"}), LocalRanges(), {}, lines.Logger());
  // The single hop "garbage" is no address, so the walk stops at the proxy and the client is
  // unnamed: no admin even over HTTPS.
  const auto r = Req("10.0.0.2:5555", {{"X-Forwarded-For", "garbage"}, {"X-Forwarded-Proto", "https"}});
  Info info = g.Inspect(r);
  EXPECT_TRUE(info.Proxied);
  EXPECT_TRUE(info.unnamed);
  EXPECT_EQ(info.IP.String(), "10.0.0.2");
  EXPECT_FALSE(info.Trusted);
  EXPECT_TRUE(info.HTTPS);
  EXPECT_FALSE(info.Admin);
  EXPECT_FALSE(g.Allowed(&info));
  ASSERT_EQ(lines.lines->size(), 1u);
  EXPECT_NE((*lines.lines)[0].find("does not end in a client address"), std::string::npos);

  // With admin open to every address, adminAll_ gives the unnamed client admin, but not Home.
  Guard open(P({"10.0.0.2"}), P({"any"}), {});
  Info anyInfo = open.Inspect(r);
  EXPECT_TRUE(anyInfo.Admin);
  EXPECT_FALSE(anyInfo.Home);
}

TEST(GuardTest, ForwardedHeaderFromUnconfiguredProxy) {
  auto g = Default();
  struct Case {
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::string forwarded;
  };
  const std::vector<Case> cases = {
      {{{"Forwarded", "proto=https;for=\"[2001:db8:cafe::17]:4711\""}}, "2001:db8:cafe::17"},
      {{{"Forwarded", "for=192.0.2.60;proto=http, for=198.51.100.17"}}, "198.51.100.17"},
      {{{"Forwarded", "proto=https;for=_hidden"}}, "invalid IP"},
      {{{"Forwarded", "for=unknown"}}, "invalid IP"},
      {{{"X-Real-Ip", "192.0.2.44"}}, "192.0.2.44"},
      {{{"X-Forwarded-For", ""}}, "invalid IP"},
      {{{"X-Forwarded-For", "192.0.2.1, 192.0.2.2"}, {"X-Real-Ip", "192.0.2.44"}}, "192.0.2.2"},
  };
  for (const auto& c : cases) {
    Info info = g->Inspect(Req("127.0.0.1:1", c.headers));
    EXPECT_TRUE(info.Proxied) << c.forwarded;
    EXPECT_EQ(info.Forwarded.String(), c.forwarded);
  }
}

TEST(GuardTest, AtMostEightProxiesAreWarnedAbout) {
  Lines lines;
  auto g = Default(lines.Logger());
  // Nine distinct proxies, each seen three times: repeats are warned once and the ninth address
  // not at all, which leaves eight lines.
  for (int i = 1; i <= 9; ++i) {
    const std::string remote = "192.168.7." + std::to_string(i) + ":80";
    for (int j = 0; j < 3; ++j) g->Inspect(Req(remote, {{"X-Real-Ip", "203.0.113.1"}}));
  }
  EXPECT_EQ(lines.lines->size(), 8u);
  EXPECT_EQ(g->WarnedCount(), 8u);
}

TEST(GuardTest, AdminNetworksAnyAndExclusions) {
  auto rules = ParseRules({"any"});
  ASSERT_TRUE(rules);
  // "any" opens admin to every address, so a public peer is trusted and admin but not Home.
  Guard open({}, rules->Allowed, rules->Excluded);
  Info a = open.Inspect(Req("203.0.113.9:1"));
  EXPECT_TRUE(a.Trusted);
  EXPECT_TRUE(a.Admin);
  EXPECT_FALSE(a.Home);

  auto ex = ParseRules({"any", "!10.0.0.0/8"});
  ASSERT_TRUE(ex);
  Guard g({}, ex->Allowed, ex->Excluded);
  Info in10 = g.Inspect(Req("10.1.2.3:1"));
  EXPECT_FALSE(in10.Trusted);
  Info other = g.Inspect(Req("203.0.113.9:1"));
  EXPECT_TRUE(other.Trusted);
  EXPECT_TRUE(other.Home);
}

TEST(GuardTest, HostFromBelievedForwarding) {
  Guard g(P({"10.0.0.2"}), LocalRanges(), {});
  // Believed from the configured proxy and trimmed; a blank value falls back to the Host header,
  // and so do an unbelieved peer and a missing guard.
  EXPECT_EQ(g.Host(Req("10.0.0.2:1", {{"X-Forwarded-Host", " media.example.org , other"}})), "media.example.org");
  EXPECT_EQ(g.Host(Req("10.0.0.2:1", {{"X-Forwarded-Host", "  "}})), "media.example");
  EXPECT_EQ(g.Host(Req("203.0.113.1:1", {{"X-Forwarded-Host", "evil.example"}})), "media.example");
  EXPECT_EQ(Host(nullptr, Req("10.0.0.2:1", {{"X-Forwarded-Host", "x"}})), "media.example");
}

TEST(GuardTest, HomeHosts) {
  struct Case {
    std::string host;
    bool home;
  };
  // Home names are IP literals, localhost, single labels and the home suffixes, port and trailing
  // dot aside; a home suffix that is not at the end, an underscore, an empty label or a
  // non-numeric port is refused.
  const std::vector<Case> cases = {
      {"127.0.0.1", true},         {"127.0.0.1:8096", true},     {"192.168.1.20:8096", true},
      {"[::1]:8096", true},        {"[fe80::1%eth0]", true},     {"::1", true},
      {"localhost:8096", true},    {"LocalHost.", true},         {"nas", true},
      {"nas:8096", true},          {"nas.local", true},          {"media.lan:8096", true},
      {"box.home.arpa", true},     {"media.internal", true},     {"attacker.example", false},
      {"attacker.example:8096", false}, {"local", true},         {"evil.localhost.example", false},
      {"nas.local.example", false}, {"media.example.com", false}, {"", false},
      {"nas:port", false},         {"bad_name", false},          {".lan", false},
      {"a..lan", false},           {"1.2.3.4.attacker.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HomeHost(c.host), c.home) << c.host;
}

TEST(GuardTest, AllowedReadsTheSwitchNow) {
  auto g = Default();
  // A remote peer over TLS gets Admin from the switch alone.
  Info info = g->Inspect(Req("203.0.113.9:1", {}, true));
  EXPECT_TRUE(info.Admin);
  EXPECT_TRUE(g->Allowed(&info));
  g->SetRemoteAdmin(false);
  // Allowed reads the switch as it is now, while AdminAllowed returns the value fixed in the Info.
  EXPECT_FALSE(g->Allowed(&info));
  EXPECT_TRUE(AdminAllowed(&info));
  EXPECT_FALSE(g->Allowed(nullptr));
  EXPECT_FALSE(AdminAllowed(nullptr));
  EXPECT_FALSE(Trusted(nullptr));
  EXPECT_EQ(ClientIP(nullptr), "");
}

TEST(GuardTest, ConnectionAddresses) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Peer texts with and without ports and brackets: a zone is kept, a mapped address is unmapped,
  // and unreadable text gives the invalid address.
  const std::vector<Case> cases = {
      {"192.0.2.1:80", "192.0.2.1"},       {"[::1]:80", "::1"},
      {"[fe80::1%eth0]:80", "fe80::1%eth0"}, {"[::ffff:192.0.2.1]:80", "192.0.2.1"},
      {"192.0.2.1", "192.0.2.1"},          {"::1", "::1"},
      {"[::1]", "::1"},                    {"nonsense", "invalid IP"},
      {"", "invalid IP"},
  };
  for (const auto& c : cases) EXPECT_EQ(remoteAddr(c.text).String(), c.want) << c.text;
}

TEST(GuardTest, LoopbackAndInvalidConnection) {
  auto g = Default();
  EXPECT_TRUE(g->Inspect(Req("127.0.0.1:5")).Loopback());
  EXPECT_TRUE(g->Inspect(Req("[::1]:5")).Loopback());
  EXPECT_FALSE(g->Inspect(Req("192.168.1.1:5")).Loopback());
  // A peer text that is no address leaves IP invalid, which is not trusted and is classified as
  // remote.
  Info bad = g->Inspect(Req("@unix"));
  EXPECT_FALSE(bad.IP.IsValid());
  EXPECT_FALSE(bad.Trusted);
  EXPECT_EQ(Classify(bad.IP), "remote");
}

}  // namespace
}  // namespace pellucine::netguard
