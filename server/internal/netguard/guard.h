// The network guard: once per HTTP request it decides who the client is when
// proxies stand in between, whether the request came over HTTPS and to which
// host, whether the client is on a trusted network, and whether admin work may
// be done from there. Nothing else in the server reads forwarding headers.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "netguard/networks.h"

namespace pellucine::netguard {

// What the guard needs of one request; the HTTP layer fills it.
struct Request {
  // The connection's peer as "address:port" ("[v6%zone]:port").
  std::string_view RemoteAddr;
  // The connection itself is TLS.
  bool TLS = false;
  // The Host header as received.
  std::string_view Host;
  // Every header line in the order received (names in any case).
  std::vector<std::pair<std::string_view, std::string_view>> Headers;

  // The values of one header, in order (case-insensitive name).
  std::vector<std::string_view> Values(std::string_view name) const;
};

// The network facts of one request.
struct Info {
  // The client as the guard determined it; invalid when unreadable.
  Addr IP;
  // A proxy that did not name its client in a way the guard believes stands
  // in between; IP is then a proxy's address.
  bool Proxied = false;
  // The client address an unconfigured proxy claims; invalid otherwise.
  Addr Forwarded;
  // A trusted proxy's X-Forwarded-For did not end in a client address.
  bool unnamed = false;
  bool RemoteAdmin = false;
  bool Trusted = false;
  // Trusted, and admin is not open to every address.
  bool Home = false;
  bool Admin = false;
  bool HTTPS = false;

  // IP, or the invalid address when a proxy hides the client.
  Addr Client() const { return Proxied ? Addr() : IP; }
  // Not proxied and IP is 127.0.0.0/8 or ::1.
  bool Loopback() const;
};

class Guard {
 public:
  // Remote admin starts on. The logger receives the two proxy warnings.
  Guard(std::vector<Prefix> trusted, std::vector<Prefix> admin, std::vector<Prefix> admin_deny,
        core::Logger log = core::Logger());
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  bool RemoteAdmin() const { return remoteAdmin_.load(); }
  void SetRemoteAdmin(bool on) { remoteAdmin_.store(on); }

  // The Info of a request; the HTTP layer's middleware keeps it with the
  // request for everything downstream. Never refuses a request.
  Info Inspect(const Request& r);

  bool HTTPS(const Request& r) const;
  std::string Host(const Request& r) const;

  // Admin permission now: false without an Info; true when Trusted; else the
  // switch as it is now, HTTPS, and a named client.
  bool Allowed(const Info* info) const;

  // For tests: how many proxy addresses were warned about.
  size_t WarnedCount() const;

 private:
  bool isTrustedProxy(const Addr& a) const;
  bool onTrustedNetwork(const Addr& a) const;
  bool untrustedProxy(const Request& r, const Addr& conn) const;
  bool believesForwarding(const Request& r, const Addr& conn) const;
  // The client behind trusted proxies and whether it was named.
  std::pair<Addr, bool> clientIP(const Request& r, const Addr& conn) const;
  void warnProxy(const Addr& a, std::string_view msg);

  const std::vector<Prefix> trusted_;
  const std::vector<Prefix> admin_;
  const std::vector<Prefix> adminDeny_;
  std::atomic<bool> remoteAdmin_{true};
  const bool adminAll_;
  core::Logger log_;
  mutable std::mutex mu_;
  std::unordered_set<std::string> warned_;
};

// No trusted proxies, the local ranges as admin networks, no exclusions.
std::unique_ptr<Guard> Default(core::Logger log = core::Logger());

// The request's Host when there is no guard.
std::string Host(const Guard* g, const Request& r);

// Whether a Host names this server the way a client at home does: an IP
// literal, "localhost", a single-label name, or a name under ".local",
// ".lan", ".home.arpa" or ".internal" (port, letter case and a trailing dot
// aside). A name on the public internet may be one that a foreign site has
// pointed at this server's address.
bool HomeHost(std::string_view host);

// Reads of a request's Info; a null pointer stands for a request without one.
bool Trusted(const Info* info);
bool AdminAllowed(const Info* info);
// The client's address as text; empty without an Info or when a proxy hides it.
std::string ClientIP(const Info* info);

// The connection's address (address and port, or a bare address), unmapped;
// the invalid address when unreadable.
Addr remoteAddr(std::string_view text);
// One hop of a forwarding header: a bare address or one with a port.
Addr parseHop(std::string_view text);

}  // namespace pellucine::netguard
