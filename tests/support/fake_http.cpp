/*
 * Accepts connections on a kernel-chosen loopback port, parses HTTP/1.1 requests from each one on
 * its own worker thread, passes them to the handler, and writes the replies, keeping the
 * connection open for further requests. The acceptor and workers poll every 50 ms so that they
 * notice a stop request. mu_ guards conns_ and workers_. The destructor stops and joins the
 * acceptor first, then shuts down the open connections so workers wake up, then joins them.
 */
#include "support/fake_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cctype>
#include <stdexcept>
#include <string>

namespace pellucine::testsupport {

namespace {

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Also strips a trailing carriage return, so a header value never keeps the CR of its line.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// Any status not listed gets the reason phrase "Status"; the code number is still sent unchanged.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Loops over partial sends. MSG_NOSIGNAL makes a peer that has gone away give an error instead of
// SIGPIPE.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes '+' as a space and %XX only when two hex digits follow; "%4" and "%zz" are kept
// literally.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Empty pairs from "&&" are skipped, and a key with no '=' gets an empty value. For
// "a=1&b=x+y&a=2", emplace keeps a=1 and gives b="x y".
std::map<std::string, std::string> ParseQuery(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string key = Unescape(pair.substr(0, eq));
    out.emplace(key, eq == std::string_view::npos ? "" : Unescape(pair.substr(eq + 1)));
  }
  return out;
}

std::optional<std::string> FakeRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return v;
  }
  return std::nullopt;
}

// Binding port 0 lets the kernel pick a port, which getsockname reads back; the acceptor starts
// only after port_ is set.
FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake http: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake http: bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::jthread([this](std::stop_token st) { AcceptLoop(st); });
}

FakeHttpServer::~FakeHttpServer() {
  acceptor_.request_stop();
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& w : workers_) {
    w.request_stop();
    if (w.joinable()) w.join();
  }
  ::close(listen_fd_);
}

std::string FakeHttpServer::URL(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// The stop flag is checked again under the lock, so no worker is added once the destructor has
// begun shutting down connections.
void FakeHttpServer::AcceptLoop(std::stop_token st) {
  while (!st.stop_requested()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    if (st.stop_requested()) {
      ::close(fd);
      return;
    }
    conns_.push_back(fd);
    workers_.emplace_back([this, fd](std::stop_token wst) { Serve(fd, wst); });
  }
}

void FakeHttpServer::Serve(int fd, std::stop_token st) {
  std::string buf;
  // Reads at most one chunk per call. It returns false on stop, error or end of stream.
  auto fill = [&]() -> bool {
    char chunk[16384];
    for (;;) {
      if (st.stop_requested()) return false;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 50);
      if (r < 0) return false;
      if (r == 0) continue;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<size_t>(n));
      return true;
    }
  };
  for (;;) {
    size_t end;
    // Bytes already read past one request stay in buf for the next, so pipelined requests are
    // parsed in turn.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) goto done;
    }
    {
      FakeRequest req;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      size_t line_end = head.find("\r\n");
      std::string request_line = head.substr(0, line_end);
      size_t s1 = request_line.find(' ');
      size_t s2 = request_line.rfind(' ');
      // The method and target lie between the first and last spaces; a request line without two
      // separate spaces ends the connection.
      if (s1 == std::string::npos || s2 == s1) goto done;
      req.method = request_line.substr(0, s1);
      req.target = request_line.substr(s1 + 1, s2 - s1 - 1);
      size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = line.find(':');
        // Header lines without a colon are ignored.
        if (colon == std::string::npos) continue;
        req.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
      }
      size_t length = 0;
      // Only Content-Length sets the body size; with no such header the body is empty.
      if (auto cl = req.Header("Content-Length")) length = std::stoul(*cl);
      while (buf.size() < length) {
        if (!fill()) goto done;
      }
      req.body = buf.substr(0, length);
      buf.erase(0, length);
      // Counted before the handler runs, so the count includes a request still being answered.
      ++requests_;
      FakeResponse resp = handler_(req);
      if (resp.close) goto done;
      std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + Reason(resp.status) + "\r\n";
      bool has_length = false;
      for (const auto& [k, v] : resp.headers) {
        if (IEquals(k, "Content-Length")) has_length = true;
        out += k + ": " + v + "\r\n";
      }
      // A Content-Length from the handler is kept as given; otherwise the body's size is used. A
      // HEAD reply carries the header but no body.
      if (!has_length) out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
      out += "\r\n";
      if (req.method != "HEAD") out += resp.body;
      if (!SendAll(fd, out)) goto done;
      // A client asking for Connection: close gets its reply, and then the connection ends.
      if (auto c = req.Header("Connection"); c && IEquals(*c, "close")) goto done;
    }
  }
// The descriptor is removed from conns_ under the lock before it is closed, so the destructor
// never shuts down a descriptor this worker has already closed.
done:
  {
    std::lock_guard lock(mu_);
    std::erase(conns_, fd);
    ::close(fd);
  }
}

}  // namespace pellucine::testsupport
