/*
 * A blocking HTTP/1.1 client over plain POSIX sockets. Conn owns one socket descriptor and
 * pending_, the bytes received but not yet consumed. Dial opens the socket, Send and SendRaw write
 * requests, and Read parses one response from pending_ with Beast's parser, refilling the buffer
 * through Fill until a deadline. ReadUntil and WaitClosed also append to pending_, so a later Read
 * starts from whatever they left there. Do chains Dial, Send and Read for a single request, and
 * Gunzip inflates a compressed body.
 */
#include "httptest/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstring>

namespace pellucine::httptest {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

Conn::~Conn() { Close(); }
// The source is left holding -1, so its destructor does not close the socket this object now owns.
Conn::Conn(Conn&& o) noexcept : fd_(std::exchange(o.fd_, -1)), pending_(std::move(o.pending_)) {}
Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    // Closing first keeps this object's old socket from leaking, and the self-check stops a
    // self-move from closing the socket it would keep.
    Close();
    fd_ = std::exchange(o.fd_, -1);
    pending_ = std::move(o.pending_);
  }
  return *this;
}

void Conn::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second Close, such as the destructor's after an explicit one, do
  // nothing.
  fd_ = -1;
}

core::Result<Conn> Conn::Dial(std::string_view addr) {
  std::string a(addr);
  std::string host, port;
  // Bracketed IPv6 form. For "[::1]:8080", ']' is at 4, so host is "::1" and the port starts two
  // past it, skipping the ':', giving "8080".
  if (!a.empty() && a[0] == '[') {
    auto c = a.find(']');
    host = a.substr(1, c - 1);
    port = a.substr(c + 2);
  } else {
    auto c = a.rfind(':');
    host = a.substr(0, c);
    port = a.substr(c + 1);
  }
  if (host.empty()) host = "127.0.0.1";
  Conn conn;
  sockaddr_storage ss{};
  socklen_t sl;
  // No name lookup is done. A colon left in host means an IPv6 literal, and only numeric addresses
  // or the word "localhost" parse.
  if (host.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(std::stoi(port)));
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return core::Fail("bad address " + a);
    sl = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&ss);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    if (inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &in->sin_addr) != 1) {
      return core::Fail("bad address " + a);
    }
    sl = sizeof *in;
  }
  conn.fd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (conn.fd_ < 0) return core::Fail(std::string("socket: ") + std::strerror(errno));
  // On failure, conn is destroyed on return, which closes the new socket.
  if (::connect(conn.fd_, reinterpret_cast<sockaddr*>(&ss), sl) != 0) {
    return core::Fail(std::string("connect: ") + std::strerror(errno));
  }
  // Disables Nagle's algorithm so small test writes leave at once. The result is not checked.
  int one = 1;
  ::setsockopt(conn.fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return conn;
}

core::Status Conn::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may write fewer bytes than asked, so the loop continues past partial writes and retries
    // EINTR. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return core::Fail(std::string("send: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

core::Status Conn::Send(std::string_view method, std::string_view target, const httpd::Header& header,
                        std::string_view body) {
  std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  if (!header.Has("Host")) req += "Host: test.local\r\n";
  for (const auto& [k, v] : header.Fields()) req += k + ": " + v + "\r\n";
  // Content-Length is added only when the caller set no framing header, so a caller that sets
  // Transfer-Encoding frames the body itself.
  if (!body.empty() && !header.Has("Content-Length") && !header.Has("Transfer-Encoding")) {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n";
  req += body;
  return SendRaw(req);
}

namespace {
// Reads available bytes into out, waiting until deadline; false on close/timeout.
bool Fill(int fd, std::string& out, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd pfd{fd, POLLIN, 0};
  // poll returns 0 on timeout and recv returns 0 when the peer closes, and both end as false.
  if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}
}  // namespace

core::Result<Response> Conn::Read(bool head, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  http::response_parser<http::string_body> parser;
  // Removes Beast's default body size limit. skip(head) tells the parser that no body follows a
  // HEAD reply, even when Content-Length is present.
  parser.body_limit(boost::none);
  parser.skip(head);
  for (;;) {
    if (!pending_.empty()) {
      boost::system::error_code ec;
      size_t used = parser.put(boost::asio::buffer(pending_), ec);
      // need_more only means the buffered bytes are incomplete.
      if (ec == http::error::need_more) ec = {};
      if (ec) return core::Fail("parse response: " + ec.message());
      // Only the consumed bytes are erased, so bytes of a following pipelined response stay for
      // the next Read.
      pending_.erase(0, used);
      if (parser.is_done()) break;
      // If bytes were used but the message is unfinished, the rest of the buffer is tried before
      // blocking on the socket.
      if (used > 0) continue;
    }
    if (!Fill(fd_, pending_, deadline)) {
      boost::system::error_code ec;
      // A response framed by connection close ends at EOF, so put_eof can complete it here.
      parser.put_eof(ec);
      if (!ec && parser.is_done()) break;
      return core::Fail("read response: connection closed or timed out");
    }
  }
  Response r;
  auto& msg = parser.get();
  r.status = static_cast<int>(msg.result_int());
  for (const auto& f : msg) r.header.Add(std::string(f.name_string()), std::string(f.value()));
  r.body = std::move(msg.body());
  return r;
}

core::Result<std::string> Conn::ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (pending_.find(text) == std::string::npos) {
    if (!Fill(fd_, pending_, deadline)) return core::Fail("did not see " + std::string(text) + " in: " + pending_);
  }
  // Nothing is consumed: the same bytes remain in pending_ for a later Read or ReadUntil.
  return pending_;
}

bool Conn::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Data that arrives before the close is kept in pending_ and waiting goes on. A recv error
    // also counts as closed.
    if (n <= 0) return true;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

core::Result<Response> Do(std::string_view addr, std::string_view method, std::string_view target,
                          const httpd::Header& header, std::string_view body) {
  auto c = TRY(Conn::Dial(addr));
  TRY(c.Send(method, target, header, body));
  // The connection closes when c leaves scope.
  return c.Read(method == "HEAD");
}

core::Result<std::string> Gunzip(std::string_view data) {
  z_stream zs{};
  // A window of 15 plus 32 asks zlib to detect a gzip or zlib header by itself.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return core::Fail("inflateInit");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return core::Fail("inflate failed");
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END && (zs.avail_in > 0 || zs.avail_out == 0));
  inflateEnd(&zs);
  return out;
}

}  // namespace pellucine::httptest
