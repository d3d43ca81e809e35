/*
 * Makes the guard's per-request decisions. Inspect reads the connection address with remoteAddr
 * and walks X-Forwarded-For from right to left through trusted proxies in clientIP. It then
 * overrides that result when an unconfigured peer sends forwarding headers or when a trusted
 * proxy's list ends in something unreadable; both cases mark the request Proxied and take their
 * trust from adminAll_. HTTPS and Host read X-Forwarded-Proto and X-Forwarded-Host only when
 * believesForwarding holds. The only mutable state is the remote-admin switch, read atomically,
 * and the set of warned proxy addresses, guarded by mu_ and capped at kMaxWarned.
 */
#include "netguard/guard.h"

#include "core/text.h"

#include <charconv>

namespace pellucine::netguard {
namespace {

// Caps warned_, so the log gets at most eight proxy warnings; a ninth new address is skipped
// without a line.
constexpr size_t kMaxWarned = 8;

constexpr std::string_view kUntrustedProxyWarning =
    "a proxy on this machine forwarded a request but is not trusted, so its clients count as unknown internet "
    "clients: no first-run setup, admin as away from home (HTTPS, remote admin on, the password asked again), "
    "and no client address in history; if it is your reverse proxy, add it to network.trusted_proxies "
    "(PELLUCINE_TRUSTED_PROXIES)";
constexpr std::string_view kUnnamedClientWarning =
    "a trusted proxy sent an X-Forwarded-For that does not end in a client address, so the client counts as an "
    "unknown internet client: no first-run setup, no admin settings, and no client address in history; check the "
    "proxy's X-Forwarded-For setting";

// Up to five decimal digits, all of them consumed, with a value of at most 65535: "8080" and "080"
// pass, while "65536", "+1" and "" fail.
bool ValidPort(std::string_view p) {
  if (p.empty() || p.size() > 5) return false;
  unsigned v = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  return ec == std::errc() && ptr == p.data() + p.size() && v <= 65535;
}

// "a.b.c.d:port" or "[v6%zone]:port", strictly.
std::optional<Addr> ParseAddrPort(std::string_view text) {
  // Splitting at the last colon keeps "[::1]" whole as the host of "[::1]:80"; bare "::1" splits
  // into host ":" and is refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || !ValidPort(text.substr(colon + 1))) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    auto a = ParseAddr(host.substr(1, host.size() - 2));
    if (!a || !a->Is6()) return std::nullopt;
    return a;
  }
  auto a = ParseAddr(host);
  if (!a || !a->Is4()) return std::nullopt;
  return a;
}

// The host of "host:port" or "[host]:port"; nullopt when the text has no port.
std::optional<std::string_view> SplitHost(std::string_view text) {
  // A bracketed host needs "]:" right after it and no further colon: "[::1]:80" gives "::1", while
  // "[::1]" and "[::1]:80:1" give nullopt.
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    if (text.find(':', close + 2) != std::string_view::npos) return std::nullopt;
    return text.substr(1, close - 1);
  }
  const size_t colon = text.find(':');
  // Unbracketed text needs exactly one colon; "::1" has two and gives nullopt, which leaves
  // remoteAddr to parse the whole text.
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return text.substr(0, colon);
}

bool AnyContains(const std::vector<Prefix>& ranges, const Addr& a) {
  for (const auto& p : ranges) {
    if (p.Contains(a)) return true;
  }
  return false;
}

// Admin counts as open to all only with no exclusions and with both a zero-bit IPv4 prefix and a
// zero-bit IPv6 prefix present.
bool ComputeAdminAll(const std::vector<Prefix>& admin, const std::vector<Prefix>& deny) {
  if (!deny.empty()) return false;
  bool v4 = false, v6 = false;
  for (const auto& p : admin) {
    if (p.bits() == 0 && p.addr().Is4()) v4 = true;
    if (p.bits() == 0 && p.addr().Is6()) v6 = true;
  }
  return v4 && v6;
}

// Items of every value of a header, split at ",", blank ones skipped (untrimmed).
std::vector<std::string_view> ListItems(const std::vector<std::string_view>& values) {
  std::vector<std::string_view> out;
  for (auto v : values) {
    size_t start = 0;
    while (true) {
      const size_t comma = v.find(',', start);
      auto item = v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (!core::Trim(item).empty()) out.push_back(item);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

// The first value of a header, cut at its first "," and trimmed.
std::string_view FirstItem(const Request& r, std::string_view name) {
  auto values = r.Values(name);
  if (values.empty()) return {};
  auto v = values.front();
  // Only the first header line and its first item count: " media.example.org , other" gives
  // "media.example.org"; an all-blank value gives empty, which Host treats as absent.
  return core::Trim(v.substr(0, v.find(',')));
}

// The client address an unconfigured proxy claims.
Addr forwardedClient(const Request& r) {
  // X-Forwarded-For is checked first, then X-Real-Ip, then Forwarded; the first one present
  // decides even when it yields nothing, so an empty X-Forwarded-For gives the invalid address
  // without looking at the others.
  if (auto xff = r.Values("X-Forwarded-For"); !xff.empty()) {
    auto items = ListItems(xff);
    return items.empty() ? Addr() : parseHop(items.back());
  }
  if (auto real = r.Values("X-Real-Ip"); !real.empty()) return parseHop(real.back());
  if (auto fwd = r.Values("Forwarded"); !fwd.empty()) {
    std::string_view last = fwd.back();
    if (size_t comma = last.rfind(','); comma != std::string_view::npos) last = last.substr(comma + 1);
    size_t start = 0;
    while (true) {
      const size_t semi = last.find(';', start);
      auto part = core::Trim(last.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
      const size_t eq = part.find('=');
      // Parameter names compare without regard to case; a bare "for" without "=" gives the invalid
      // address, and a quoted value such as "[2001:db8:cafe::17]:4711" loses its quotes and is
      // parsed with its port.
      if (core::EqualFoldASCII(part.substr(0, eq), "for")) {
        if (eq == std::string_view::npos) return Addr();
        return parseHop(core::Trim(part.substr(eq + 1), "\""));
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
  }
  return Addr();
}

}  // namespace

// Every line with a matching name is collected, so repeated headers come back in the order
// received.
std::vector<std::string_view> Request::Values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : Headers) {
    if (core::EqualFoldASCII(n, name)) out.push_back(v);
  }
  return out;
}

bool Info::Loopback() const {
  if (Proxied || !IP.IsValid()) return false;
  static const Prefix v4 = *ParsePrefix("127.0.0.0/8");
  static const Prefix v6 = *ParsePrefix("::1/128");
  // The zone is dropped before the IPv6 test, so a zoned ::1 still falls in ::1/128.
  return v4.Contains(IP) || v6.Contains(IP.WithoutZone());
}

Addr remoteAddr(std::string_view text) {
  if (auto a = ParseAddrPort(text)) return a->Unmap();
  std::string_view host = text;
  if (auto h = SplitHost(text)) host = *h;
  // Trimming the brackets lets "[::1]" without a port parse.
  host = core::Trim(host, "[]");
  auto a = ParseAddr(host);
  return a ? a->Unmap() : Addr();
}

Addr parseHop(std::string_view text) {
  text = core::Trim(text);
  // A bare address is tried first, so "::1" is not split at a colon as host and port.
  if (auto a = ParseAddr(text)) return a->Unmap();
  return remoteAddr(text);
}

// adminAll_ is computed from members already filled, which works because admin_ and adminDeny_ are
// declared before adminAll_ and so are initialized first.
Guard::Guard(std::vector<Prefix> trusted, std::vector<Prefix> admin, std::vector<Prefix> admin_deny,
             core::Logger log)
    : trusted_(std::move(trusted)),
      admin_(std::move(admin)),
      adminDeny_(std::move(admin_deny)),
      adminAll_(ComputeAdminAll(admin_, adminDeny_)),
      log_(std::move(log)) {}

std::unique_ptr<Guard> Default(core::Logger log) {
  return std::make_unique<Guard>(std::vector<Prefix>{}, LocalRanges(), std::vector<Prefix>{}, std::move(log));
}

bool Guard::isTrustedProxy(const Addr& a) const { return AnyContains(trusted_, a); }

bool Guard::onTrustedNetwork(const Addr& a) const {
  return a.IsValid() && AnyContains(admin_, a) && !AnyContains(adminDeny_, a);
}

// Only a valid peer that is not a configured proxy yet sends X-Forwarded-For, Forwarded or
// X-Real-Ip counts; configured proxies are handled by clientIP.
bool Guard::untrustedProxy(const Request& r, const Addr& conn) const {
  if (!conn.IsValid() || isTrustedProxy(conn)) return false;
  for (const auto& [n, v] : r.Headers) {
    if (core::EqualFoldASCII(n, "X-Forwarded-For") || core::EqualFoldASCII(n, "Forwarded") || core::EqualFoldASCII(n, "X-Real-Ip")) return true;
  }
  return false;
}

bool Guard::believesForwarding(const Request& r, const Addr& conn) const {
  if (isTrustedProxy(conn)) return true;
  return untrustedProxy(r, conn) && onTrustedNetwork(conn);
}

bool Guard::HTTPS(const Request& r) const {
  if (r.TLS) return true;
  if (!believesForwarding(r, remoteAddr(r.RemoteAddr))) return false;
  return core::EqualFoldASCII(FirstItem(r, "X-Forwarded-Proto"), "https");
}

std::string Guard::Host(const Request& r) const {
  if (believesForwarding(r, remoteAddr(r.RemoteAddr))) {
    auto h = FirstItem(r, "X-Forwarded-Host");
    if (!h.empty()) return std::string(h);
  }
  return std::string(r.Host);
}

std::string Host(const Guard* g, const Request& r) { return g ? g->Host(r) : std::string(r.Host); }

std::pair<Addr, bool> Guard::clientIP(const Request& r, const Addr& conn) const {
  // A peer that is not a configured proxy is its own client and counts as named.
  if (!conn.IsValid() || !isTrustedProxy(conn)) return {conn, true};
  auto hops = ListItems(r.Values("X-Forwarded-For"));
  Addr current = conn;
  // From the right, trusted hops are passed over and the first untrusted one is the client, so a
  // forged entry to its left is never read; when every hop is trusted, the leftmost wins.
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    Addr hop = parseHop(*it);
    // An unreadable hop ends the walk at the last trusted address, and named is false.
    if (!hop.IsValid()) return {current, false};
    if (!isTrustedProxy(hop)) return {hop, true};
    current = hop;
  }
  return {current, true};
}

Info Guard::Inspect(const Request& r) {
  const Addr conn = remoteAddr(r.RemoteAddr);
  auto [client, named] = clientIP(r, conn);
  Info info;
  info.IP = client;
  info.Trusted = onTrustedNetwork(client);
  info.HTTPS = HTTPS(r);
  // The untrusted-proxy case takes precedence over the unnamed case; in both, IP stays a proxy's
  // address and trust comes from whether admin is open to all.
  if (untrustedProxy(r, conn)) {
    info.Proxied = true;
    info.Trusted = adminAll_;
    info.Forwarded = forwardedClient(r);
    warnProxy(conn, kUntrustedProxyWarning);
  } else if (!named) {
    info.Proxied = true;
    info.unnamed = true;
    info.Trusted = adminAll_;
    warnProxy(client, kUnnamedClientWarning);
  }
  info.RemoteAdmin = remoteAdmin_.load();
  // Home needs trust that came from the admin ranges, not from admin being open to every address.
  info.Home = info.Trusted && !adminAll_;
  // Admin without trust needs the remote-admin switch, HTTPS and a named client.
  info.Admin = info.Trusted || (remoteAdmin_.load() && info.HTTPS && !info.unnamed);
  return info;
}

// Info::Admin is fixed when Inspect runs, but this reads the switch again, so turning remote admin
// off also applies to Infos made earlier.
bool Guard::Allowed(const Info* info) const {
  if (!info) return false;
  if (info->Trusted) return true;
  return remoteAdmin_.load() && info->HTTPS && !info->unnamed;
}

// The log call runs outside the lock; an address already warned about, or any new one once eight
// are held, is dropped.
void Guard::warnProxy(const Addr& a, std::string_view msg) {
  const std::string text = a.String();
  {
    std::lock_guard lock(mu_);
    if (warned_.contains(text) || warned_.size() >= kMaxWarned) return;
    warned_.insert(text);
  }
  log_.Warn(msg, {{"proxy", text}});
}

size_t Guard::WarnedCount() const {
  std::lock_guard lock(mu_);
  return warned_.size();
}

bool Trusted(const Info* info) { return info && info->Trusted; }
bool AdminAllowed(const Info* info) { return info && info->Admin; }

// Client() returns the invalid address for proxied requests, so the result is empty for them as
// well as for an unreadable address.
std::string ClientIP(const Info* info) {
  if (!info) return "";
  Addr c = info->Client();
  return c.IsValid() ? c.String() : "";
}

}  // namespace pellucine::netguard
