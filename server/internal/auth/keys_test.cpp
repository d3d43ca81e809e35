/*
 * Tests how request addresses become limiter keys. IPv4 and IPv4-mapped addresses collapse to the
 * dotted form, and IPv6 collapses to its /64 network with any zone dropped. limitKeys is checked
 * for direct clients, proxied requests, a trusted proxy that named no client, and a missing
 * address.
 */
#include "auth/keys.h"

#include <gtest/gtest.h>

namespace pellucine::auth {
namespace {

// Dereferences the parse result, so every literal passed here must be a valid address.
netguard::Addr A(std::string_view s) { return *netguard::ParseAddr(s); }

TEST(KeysTest, AddrKey) {
  EXPECT_EQ(addrKey(A("192.0.2.7")), "192.0.2.7");
  EXPECT_EQ(addrKey(A("::ffff:192.0.2.7")), "192.0.2.7");
  EXPECT_EQ(addrKey(A("2001:db8:1:2:aaaa::1")), "2001:db8:1:2::/64");
  EXPECT_EQ(addrKey(A("2001:db8:1:2:bbbb::9")), "2001:db8:1:2::/64");
  EXPECT_EQ(addrKey(A("fe80::1%eth0")), "fe80::/64");
  EXPECT_EQ(addrKey(netguard::Addr()), "");
}

TEST(KeysTest, LimitKeys) {
  struct Case {
    std::string name;
    netguard::Info info;
    std::string own, shared;
  };
  netguard::Info direct;
  direct.IP = A("203.0.113.5");
  netguard::Info home;
  home.IP = A("192.168.1.9");
  netguard::Info viaLocal;  // unconfigured proxy on this machine
  viaLocal.IP = A("127.0.0.1");
  viaLocal.Proxied = true;
  viaLocal.Forwarded = A("203.0.113.5");
  netguard::Info viaLocalNoClaim = viaLocal;
  viaLocalNoClaim.Forwarded = netguard::Addr();
  netguard::Info viaRemote;  // unconfigured proxy on the internet: it is the client
  viaRemote.IP = A("198.51.100.1");
  viaRemote.Proxied = true;
  viaRemote.Forwarded = A("203.0.113.5");
  netguard::Info unnamed;
  unnamed.IP = A("198.51.100.1");
  unnamed.Proxied = true;
  unnamed.unnamed = true;
  netguard::Info noAddr;

  // No expected key uses a Forwarded value; only the unnamed case and the missing address fall
  // back to a shared key.
  const std::vector<Case> cases = {
      {"direct", direct, "203.0.113.5", ""},
      {"home", home, "192.168.1.9", ""},
      // The claimed address is anyone's to make up: the peer is the key.
      {"via local proxy", viaLocal, "127.0.0.1", ""},
      {"via local proxy, no claim", viaLocalNoClaim, "127.0.0.1", ""},
      {"via remote proxy", viaRemote, "198.51.100.1", ""},
      {"unnamed", unnamed, "", "via 198.51.100.1"},
      {"no address", noAddr, "", "unknown"},
  };
  for (const auto& c : cases) {
    auto k = limitKeys(&c.info);
    EXPECT_EQ(k.own, c.own) << c.name;
    EXPECT_EQ(k.shared, c.shared) << c.name;
  }
  // A null Info behaves like an empty one, so it lands on the shared "unknown" key.
  auto none = limitKeys(nullptr);
  EXPECT_EQ(none.own, "");
  EXPECT_EQ(none.shared, "unknown");
}

TEST(KeysTest, ThrottleKeysAreCaseBlind) {
  netguard::Info info;
  info.IP = A("192.0.2.7");
  auto a = throttleKeys(&info, "  Alice ");
  auto b = throttleKeys(&info, "alice");
  EXPECT_EQ(a.name, "alice");
  EXPECT_EQ(a.nameClient, "alice|192.0.2.7");
  EXPECT_EQ(a.nameClient, b.nameClient);
  // With no address there is no own key, so the combined name-and-client key stays empty.
  EXPECT_EQ(throttleKeys(nullptr, "alice").nameClient, "");
}

}  // namespace
}  // namespace pellucine::auth
