// The guarded fetch: the server downloads a picture from inside the home
// network, so it may only reach public internet addresses, judged on the
// address each connection actually dials (redirects included), never on a
// name resolved beforehand.
#include <boost/url/parse.hpp>

#include <chrono>
#include <string>

#include "artwork/store.h"
#include "core/text.h"
#include "httpd/server.h"
#include "httpx/client.h"
#include "httpx/helpers.h"
#include "netguard/networks.h"

namespace pellucine::artwork {

namespace {

using namespace std::chrono_literals;

constexpr int kMaxRedirects = 3;

bool InRange(const netguard::Addr& a, std::string_view range) {
  auto p = netguard::ParsePrefix(range);
  return p && p->Contains(a);
}

// An IPv6 address that carries an IPv4 one to be reached through it
// (IPv4-mapped, NAT64 64:ff9b::/96, 6to4 2002::/16) stands for that IPv4
// address.
netguard::Addr Carried(const netguard::Addr& a) {
  netguard::Addr plain = a.WithoutZone().Unmap();
  if (!plain.Is6()) return plain;
  auto b = plain.Bytes();
  if (InRange(plain, "64:ff9b::/96")) return netguard::Addr::V4({b[12], b[13], b[14], b[15]});
  if (InRange(plain, "2002::/16")) return netguard::Addr::V4({b[2], b[3], b[4], b[5]});
  return plain;
}

bool GlobalUnicast(const netguard::Addr& a) {
  if (a.Is4()) {
    return a != netguard::Addr::V4({255, 255, 255, 255}) && !InRange(a, "0.0.0.0/32") && !InRange(a, "224.0.0.0/4");
  }
  return !InRange(a, "::/128") && !InRange(a, "ff00::/8");
}

bool Private(const netguard::Addr& a) {
  return InRange(a, "10.0.0.0/8") || InRange(a, "172.16.0.0/12") || InRange(a, "192.168.0.0/16") ||
         InRange(a, "fc00::/7");
}

bool Loopback(const netguard::Addr& a) { return InRange(a, "127.0.0.0/8") || InRange(a, "::1/128"); }

bool LinkLocal(const netguard::Addr& a) { return InRange(a, "169.254.0.0/16") || InRange(a, "fe80::/10"); }

bool Refused(const core::Error& err) {
  if (err.Is(httpx::kErrAddressNotAllowed)) return true;
  const httpx::URLError* ue = err.As<httpx::URLError>();
  return ue && ue->Err.Is(httpx::kErrAddressNotAllowed);
}

core::Status Redirects(const std::string& next, const std::vector<std::string>& via) {
  if (static_cast<int>(via.size()) > kMaxRedirects) return core::Fail("too many redirects");
  auto u = boost::urls::parse_uri_reference(next);
  std::string scheme = u ? core::AsciiLower(u->scheme()) : "";
  if (scheme != "http" && scheme != "https") return core::Fail("redirect to another scheme");
  return {};
}

}  // namespace

bool publicAddr(const std::string& ip, int /*port*/) {
  auto parsed = netguard::ParseAddr(ip);
  if (!parsed) return false;
  netguard::Addr a = Carried(*parsed);
  return GlobalUnicast(a) && !Private(a) && !Loopback(a) && !LinkLocal(a) && netguard::Classify(a) == "remote";
}

core::Result<std::string> Store::get(const core::Context& ctx, const std::string& link) const {
  auto u = boost::urls::parse_uri(link);
  std::string scheme = u ? core::AsciiLower(u->scheme()) : "";
  if (!u || (scheme != "http" && scheme != "https") || u->host().empty()) {
    return core::Fail(MakeFetchError(false, core::Error("the link must start with http:// or https://")));
  }
  httpx::Client client(httpx::ClientOptions{
      .Timeout = 30s,
      .ConnectTimeout = 10s,
      .CheckRedirect = Redirects,
      .AllowAddress = allow_addr_,
      .KeepAlive = false,
      .Proxy = false,
  });
  httpx::Request req;
  req.URL = link;
  req.Header.emplace_back("Accept", "image/jpeg, image/png, image/webp");
  // Nothing past the limit is read: a longer body is too large a picture.
  auto resp = client.Do(ctx, req, kMaxBytes);
  if (!resp) {
    if (resp.error().Is(httpx::kErrReplyTooLarge)) return core::Fail(ErrPictureTooLarge);
    return core::Fail(MakeFetchError(Refused(resp.error()), httpx::Redact(resp.error())));
  }
  if (resp->StatusCode != 200) {
    std::string status = std::to_string(resp->StatusCode);
    if (std::string reason = httpd::StatusText(resp->StatusCode); !reason.empty()) status += " " + reason;
    return core::Fail(MakeFetchError(false, core::Error("the host answered " + status)));
  }
  return std::move(resp->Body);
}

core::Result<std::string> Store::Fetch(const core::Context& ctx, const std::string& link) const {
  std::string body = TRY(get(ctx, link));
  core::StringReader r(std::move(body));
  auto name = Save(r);
  if (!name && !name.error().Is(ErrNotPicture) && !name.error().Is(ErrPictureTooLarge)) {
    return core::Fail(MakeFetchError(false, httpx::Redact(name.error())));
  }
  return name;
}

}  // namespace pellucine::artwork
