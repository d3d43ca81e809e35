/*
 * Keeps one raw loopback TCP connection to /api/events open for a test. The constructor connects
 * and writes a hand-made request with the caller's cookie line. ReadUntil then appends whatever
 * arrives to a buffer that persists between calls, so text received earlier still counts.
 */
#include "support/event_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pellucine::testsupport {

EventStream::EventStream(int port, const std::string& cookie) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  // cookie is inserted as a complete header line; the extra CRLF ends the header block.
  std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" + cookie + "\r\n\r\n";
  if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return;
}

EventStream::~EventStream() {
  if (fd_ >= 0) ::close(fd_);
}

const std::string& EventStream::ReadUntil(const std::string& text, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (got_.find(text) == std::string::npos) {
    // The remaining time is worked out again on each pass, so all the polls together never wait
    // longer than timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A closed connection or a read error stops reading early; the caller checks what was
    // gathered.
    if (n <= 0) break;
    got_.append(buf, static_cast<size_t>(n));
  }
  return got_;
}

}  // namespace pellucine::testsupport
