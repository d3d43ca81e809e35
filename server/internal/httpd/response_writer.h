// The worker side of a connection: blocking reads and writes on the socket
// with deadlines, the request body reader and the response writer.
#pragma once

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "httpd/server.h"

namespace pellucine::httpd {

// The socket as a worker uses it. Each wait for the peer is bounded: reads
// by the read timeout (no byte for that long ends the read), writes by the
// write timeout (no byte accepted for that long ends the write), so progress
// counts, not total time. While waiting it raises blocked, and it gives up at
// once when stopping is set (the server then shuts blocked sockets down).
class SocketIO {
 public:
  struct Limits {
    std::chrono::milliseconds read_timeout;
    std::chrono::milliseconds write_timeout;
  };
  SocketIO(int fd, Limits limits, std::atomic<bool>& blocked, const std::atomic<bool>& stopping)
      : fd_(fd), limits_(limits), blocked_(blocked), stopping_(stopping) {}

  // Beast's synchronous read stream.
  template <class Buffers>
  size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b(*it);
      if (b.size() != 0) return Recv(static_cast<char*>(b.data()), b.size(), ec);
    }
    return 0;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // False when the peer is gone, the write made no progress in time, or the
  // server is stopping while it waits.
  bool SendAll(const char* p, size_t n);
  bool SendAll(std::string_view s) { return SendAll(s.data(), s.size()); }
  // Copies n bytes of file at offset straight from the page cache.
  bool SendFile(int file, int64_t offset, int64_t n);

 private:
  size_t Recv(char* p, size_t n, boost::system::error_code& ec);
  // Waits until fd is ready for events; false at the deadline or on stop.
  bool Wait(short events, std::chrono::milliseconds limit);

  int fd_;
  Limits limits_;
  std::atomic<bool>& blocked_;
  const std::atomic<bool>& stopping_;
};

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Reads a request body from the connection on demand.
class ConnBody : public BodyReader {
 public:
  ConnBody(SocketIO& s, boost::beast::flat_buffer& b, RequestParser& p, std::function<void()> before_first_read)
      : stream_(s), buf_(b), parser_(p), before_(std::move(before_first_read)) {}
  core::Result<size_t> Read(char* out, size_t n) override;
  bool done() const { return parser_.is_done(); }
  bool failed() const { return failed_; }

 private:
  SocketIO& stream_;
  boost::beast::flat_buffer& buf_;
  RequestParser& parser_;
  std::function<void()> before_;
  bool failed_ = false;
};

// Writes one response: the head when the first bytes go out (or at Finish,
// with a Content-Length), chunked when the length is unknown.
class ConnWriter : public ResponseWriter {
 public:
  // on_start runs once before the head is sent; on_broken once when the
  // client is found gone.
  ConnWriter(SocketIO& s, bool head, bool http10, std::function<void()> on_start, std::function<void()> on_broken)
      : stream_(s), head_(head), http10_(http10), on_start_(std::move(on_start)), on_broken_(std::move(on_broken)) {}

  Header& header() override { return header_; }
  void WriteHeader(int status) override;
  core::Result<size_t> Write(std::string_view data) override;
  core::Status Flush() override;
  core::Result<bool> SendFile(int fd, int64_t offset, int64_t n) override;

  // Completes the response after the handler returned.
  void Finish();
  bool headers_sent() const { return headers_sent_; }
  bool close() const { return close_ || broken_; }
  void ForceClose() { close_ = true; }

 private:
  static constexpr size_t kBufferLimit = 4096;
  std::unexpected<core::Error> Broken();
  bool SendHeaders(bool final);
  bool SendBody(std::string_view data);

  SocketIO& stream_;
  bool head_;
  bool http10_;
  std::function<void()> on_start_;
  std::function<void()> on_broken_;
  Header header_;
  int status_ = 0;
  bool headers_sent_ = false;
  bool chunked_ = false;
  bool close_ = false;
  bool broken_ = false;
  int64_t declared_ = -1;
  uint64_t written_ = 0;
  std::string pending_;
};

// A complete short plain-text answer that closes the connection.
std::string RawAnswer(int status, std::string_view body);

// "Sun, 06 Nov 1994 08:49:37 GMT" for now, made at most once a second per thread.
const std::string& DateNow();

}  // namespace pellucine::httpd
