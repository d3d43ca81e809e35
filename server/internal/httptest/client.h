// A small blocking HTTP/1.1 client for tests and benchmarks that talk to a
// server on a real loopback socket.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "httpd/header.h"

namespace pellucine::httptest {

struct Response {
  int status = 0;
  httpd::Header header;
  std::string body;  // de-chunked, not decompressed
};

class Conn {
 public:
  Conn() = default;
  ~Conn();
  Conn(Conn&& o) noexcept;
  Conn& operator=(Conn&& o) noexcept;

  // addr: "127.0.0.1:8080" or "[::1]:8080".
  static core::Result<Conn> Dial(std::string_view addr);

  core::Status SendRaw(std::string_view bytes);
  // Sends a request (adding Host, and Content-Length when body is not empty).
  core::Status Send(std::string_view method, std::string_view target, const httpd::Header& header = {},
                    std::string_view body = {});
  // Reads one whole response; head tells that it answers a HEAD request.
  core::Result<Response> Read(bool head = false, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads raw bytes until text appears or timeout passes; returns all read so far.
  core::Result<std::string> ReadUntil(std::string_view text, std::chrono::milliseconds timeout);
  // Whether the peer closed the connection within timeout.
  bool WaitClosed(std::chrono::milliseconds timeout);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection.
core::Result<Response> Do(std::string_view addr, std::string_view method, std::string_view target,
                          const httpd::Header& header = {}, std::string_view body = {});

// Decompresses a gzip or zlib body.
core::Result<std::string> Gunzip(std::string_view data);

}  // namespace pellucine::httptest
