// The listening socket: address parsing, binding, and the peer address text.
#pragma once

#include <sys/socket.h>

#include <string>

#include "core/error.h"

namespace pellucine::httpd {

struct BoundListener {
  int fd = -1;
  std::string addr;  // "127.0.0.1:34567"
};

// Binds and listens on addr (host:port; "[::1]:80" for IPv6 literals; ":port"
// or an empty host for every interface, dual-stack where the system has IPv6).
// Errors read "listen tcp <addr>: bind: address already in use" and the like.
core::Result<BoundListener> BindListener(const std::string& addr);

// "ip:port", "[ip6]:port"; IPv4-mapped addresses as plain IPv4.
std::string SockaddrText(const sockaddr* sa);
// The address part of SockaddrText's text.
std::string HostOf(const std::string& host_port);

// strerror's text, lower-cased at the start ("too many open files").
std::string ErrnoText(int err);

}  // namespace pellucine::httpd
