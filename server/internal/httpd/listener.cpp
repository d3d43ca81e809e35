/*
 * Turns a listen address into a bound, listening TCP socket and renders socket addresses as text
 * for errors and per-address counting. BindListener splits the host from the port. It then either
 * binds the wildcard address (an IPv6 dual-stack socket, or IPv4 when IPv6 sockets can't be made)
 * or resolves the host and binds one result. It then listens and reads back the bound address
 * through SockaddrText, so a requested port of 0 yields the port actually assigned. HostOf strips
 * the port and brackets from that text again.
 */
#include "httpd/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/text.h"

namespace pellucine::httpd {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // Only the first byte is lowered, so "Address already in use" becomes "address already in use"
  // and reads well after a colon.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string SockaddrText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], host, sizeof host);
      return std::string(host) + ":" + std::to_string(ntohs(in6->sin6_port));
    }
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return {};
}

std::string HostOf(const std::string& host_port) {
  // The last colon splits off the port, so "[::1]:8080" first gives "[::1]", whose brackets are
  // then removed, returning "::1". Text without a colon is taken whole.
  auto colon = host_port.rfind(':');
  std::string h = colon == std::string::npos ? host_port : host_port.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

core::Result<BoundListener> BindListener(const std::string& addr) {
  std::string host, port;
  // A bracketed host must be followed directly by ":port". "[::1]:80" gives host "::1" and port
  // "80", while "[::1]" alone fails.
  if (!addr.empty() && addr.front() == '[') {
    auto close = addr.find(']');
    if (close == std::string::npos || close + 1 >= addr.size() || addr[close + 1] != ':') {
      return core::Fail("listen tcp " + addr + ": address " + addr + ": missing port in address");
    }
    host = addr.substr(1, close - 1);
    port = addr.substr(close + 2);
  } else {
    // ":8080" gives an empty host, which the branch below treats as every interface.
    auto colon = addr.rfind(':');
    if (colon == std::string::npos) return core::Fail("listen tcp " + addr + ": address " + addr + ": missing port in address");
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  std::string what = "listen tcp " + addr + ": ";
  int fd = -1;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (host.empty()) {
    // Every interface: dual-stack when the system has IPv6.
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    sockaddr_in any4{};
    any4.sin_family = AF_INET;
    any4.sin_addr.s_addr = htonl(INADDR_ANY);
    uint16_t p = 0;
    // The whole port must parse as a decimal uint16_t, so "80x", "70000" and an empty port all
    // fail.
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || ptr != port.data() + port.size()) return core::Fail(what + "invalid port " + core::Quote(port));
    const sockaddr* sa;
    socklen_t sl;
    if (fd >= 0) {
      int zero = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
      any6.sin6_port = htons(p);
      sa = reinterpret_cast<sockaddr*>(&any6);
      sl = sizeof any6;
    } else {
      // When no IPv6 socket could be made, the IPv4 wildcard is bound instead.
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return core::Fail(what + "socket: " + ErrnoText(errno));
      any4.sin_port = htons(p);
      sa = reinterpret_cast<sockaddr*>(&any4);
      sl = sizeof any4;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, sa, sl) != 0) {
      int err = errno;
      ::close(fd);
      return core::Fail(what + "bind: " + ErrnoText(err));
    }
  } else {
    // AI_NUMERICSERV requires a numeric port, so a service name such as "http" fails the lookup.
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (rc != 0) return core::Fail(what + "lookup " + host + ": " + gai_strerror(rc));
    // Prefer IPv4, as a name like "localhost" resolves to both.
    addrinfo* pick = res;
    for (addrinfo* a = res; a; a = a->ai_next) {
      if (a->ai_family == AF_INET) {
        pick = a;
        break;
      }
    }
    fd = ::socket(pick->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      int err = errno;
      ::freeaddrinfo(res);
      return core::Fail(what + "socket: " + ErrnoText(err));
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, pick->ai_addr, pick->ai_addrlen) != 0) {
      int err = errno;
      ::close(fd);
      ::freeaddrinfo(res);
      return core::Fail(what + "bind: " + ErrnoText(err));
    }
    ::freeaddrinfo(res);
  }
  // Both branches reach here with a bound descriptor, and it is closed if listen fails.
  if (::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    return core::Fail(what + "listen: " + ErrnoText(err));
  }
  sockaddr_storage ss{};
  socklen_t sl = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &sl);
  return BoundListener{fd, SockaddrText(reinterpret_cast<sockaddr*>(&ss))};
}

}  // namespace pellucine::httpd
