/*
 * Implements the worker side of a connection. SocketIO makes nonblocking recv, send and sendfile
 * calls and polls with per-direction deadlines when the socket is not ready. ConnBody drives a
 * Beast buffer_body parser over that stream straight into the caller's buffer. ConnWriter holds
 * the status, header and up to kBufferLimit body bytes until a flush, overflow, SendFile or
 * Finish. At that point it chooses framing once: the declared Content-Length, a length computed at
 * Finish, chunked encoding, or closing the connection for HTTP/1.0. After the head is sent, each
 * Write goes straight to the socket.
 */
#include "httpd/response_writer.h"

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <boost/beast/http/read.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>

#include "core/sigpipe.h"
#include "httpd/content.h"

namespace pellucine::httpd {

namespace http = boost::beast::http;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

namespace {

// 1xx, 204 and 304 responses carry no body, so their framing headers are dropped and writes to
// them fail.
bool BodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

}  // namespace

const std::string& DateNow() {
  thread_local std::string text;
  thread_local int64_t second = -1;
  auto now = std::chrono::system_clock::now();
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The text is rebuilt only when the epoch second changes. The returned reference stays valid for
  // the thread, but its contents change in the next second.
  if (s != second) {
    second = s;
    text = FormatHTTPDate(now);
  }
  return text;
}

std::string RawAnswer(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\nDate: " + DateNow() +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// ---------------------------------------------------------------- SocketIO

bool SocketIO::Wait(short events, std::chrono::milliseconds limit) {
  auto deadline = SteadyClock::now() + limit;
  // blocked_ is raised for the whole wait and lowered by the Lower guard on every return path, so
  // the flag never stays set after Wait returns.
  blocked_.store(true);
  struct Lower {
    std::atomic<bool>& b;
    ~Lower() { b.store(false); }
  } lower{blocked_};
  for (;;) {
    if (stopping_.load()) return false;
    // The remaining time is recomputed after each EINTR, so signals never stretch the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    pollfd pfd{fd_, events, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    // Any readiness, including error or hangup, returns true, and the following recv or send
    // reports the actual condition.
    if (r == 0) return false;
    return true;
  }
}

size_t SocketIO::Recv(char* p, size_t n, error_code& ec) {
  for (;;) {
    ssize_t k = ::recv(fd_, p, n, MSG_DONTWAIT);
    if (k > 0) return static_cast<size_t>(k);
    if (k == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = error_code(errno, boost::system::system_category());
      return 0;
    }
    // Each wait restarts the read timeout, so a client that sends a byte every few seconds keeps
    // the read alive.
    if (!Wait(POLLIN, limits_.read_timeout)) {
      ec = boost::asio::error::timed_out;
      return 0;
    }
  }
}

bool SocketIO::SendAll(const char* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      p += k;
      n -= static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(POLLOUT, limits_.write_timeout)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool SocketIO::SendFile(int file, int64_t offset, int64_t n) {
  // A client that has gone must fail the copy, not end the server.
  core::SigPipeGuard no_sigpipe;
  off_t off = static_cast<off_t>(offset);
  while (n > 0) {
    // Copies go in pieces of at most 1 << 30 bytes. sendfile advances off by itself, so only n is
    // decremented here.
    size_t chunk = static_cast<size_t>(std::min<int64_t>(n, int64_t{1} << 30));
    ssize_t k = ::sendfile(fd_, file, &off, chunk);
    if (k > 0) {
      n -= k;
      continue;
    }
    if (k == 0) return false;  // the file is shorter than it was
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!Wait(POLLOUT, limits_.write_timeout)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- ConnBody

core::Result<size_t> ConnBody::Read(char* out, size_t n) {
  // After one failure, every later Read fails the same way without touching the parser.
  if (failed_) return core::Fail(kWriteFailed, "http: request body unreadable");
  if (parser_.is_done() || n == 0) return size_t{0};
  if (before_) {
    // before_ runs once, on the first Read that asks for bytes, so a body that is never read never
    // triggers it.
    before_();
    before_ = nullptr;
  }
  for (;;) {
    // buffer_body writes straight into out and lowers size by what it stored, so got is n minus
    // the remaining size. For example, n 100 with size left at 40 gives 60.
    parser_.get().body().data = out;
    parser_.get().body().size = n;
    error_code ec;
    try {
      http::read(stream_, buf_, parser_, ec);
    } catch (const std::exception& e) {
      // Beast refuses oversized trailer fields by throwing.
      failed_ = true;
      return core::Fail(std::string("read request body: ") + e.what());
    }
    // need_buffer means the given space is used up, not that the read failed.
    if (ec == http::error::need_buffer) ec = {};
    size_t got = n - parser_.get().body().size;
    if (ec) {
      failed_ = true;
      return core::Fail("read request body: " + ec.message());
    }
    // A pass that stored nothing and did not finish the body loops again.
    if (got > 0 || parser_.is_done()) return got;
  }
}

// ---------------------------------------------------------------- ConnWriter

void ConnWriter::WriteHeader(int status) {
  // The first call fixes the status and later calls change nothing. A value outside 100 to 999
  // becomes 500.
  if (status_ != 0) return;
  if (status < 100 || status > 999) status = 500;
  status_ = status;
}

core::Result<size_t> ConnWriter::Write(std::string_view data) {
  if (status_ == 0) WriteHeader(200);
  if (broken_) return core::Fail(kWriteFailed, "http: client went away");
  if (!BodyAllowed(status_)) return core::Fail(kWriteFailed, "http: request method or response status code does not allow body");
  // For HEAD the bytes are only counted, so Finish can still state a Content-Length, and nothing
  // is sent.
  if (head_) {
    written_ += data.size();
    return data.size();
  }
  // Once the head is out with a declared length, a write past it fails and written_ stays
  // unchanged. With 10 declared and 8 written, writing 5 fails.
  if (declared_ >= 0 && headers_sent_ && written_ + data.size() > static_cast<uint64_t>(declared_)) {
    return core::Fail(kWriteFailed, "http: wrote more than the declared Content-Length");
  }
  written_ += data.size();
  if (!headers_sent_) {
    // Before the head is sent, data is buffered. When pending_ reaches 4096 bytes, the head goes
    // out, with chunked framing unless a valid length was declared.
    pending_.append(data);
    if (pending_.size() >= kBufferLimit && !SendHeaders(false)) return Broken();
    return data.size();
  }
  if (!SendBody(data)) return Broken();
  return data.size();
}

core::Status ConnWriter::Flush() {
  if (status_ == 0) WriteHeader(200);
  if (broken_) return core::Fail(kWriteFailed, "http: client went away");
  if (!headers_sent_ && !SendHeaders(false)) return Broken();
  return {};
}

void ConnWriter::Finish() {
  if (status_ == 0) WriteHeader(200);
  if (broken_) return;
  if (!headers_sent_ && !SendHeaders(true)) return (void)Broken();
  if (chunked_ && !stream_.SendAll("0\r\n\r\n", 5)) return (void)Broken();
  // A body shorter than its declared length can't be completed, so the connection closes after
  // this response.
  if (declared_ >= 0 && !head_ && BodyAllowed(status_) && written_ < static_cast<uint64_t>(declared_)) {
    close_ = true;  // the client would wait for bytes that never come
  }
}

core::Result<bool> ConnWriter::SendFile(int fd, int64_t offset, int64_t n) {
  if (status_ == 0) WriteHeader(200);
  if (broken_) return core::Fail(kWriteFailed, "http: client went away");
  // Returning false tells the caller to copy the file another way. HEAD, bodyless, chunked and
  // non-positive lengths never use sendfile.
  if (head_ || !BodyAllowed(status_) || chunked_ || n <= 0) return false;
  if (!headers_sent_) {
    // Only a body of declared length can leave this way.
    std::string cl = header_.Get("Content-Length");
    int64_t v = -1;
    auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
    // Without a valid Content-Length the head stays unsent, so the response can still be framed
    // another way.
    if (ec != std::errc() || p != cl.data() + cl.size() || v < 0) return false;
    if (!SendHeaders(false)) return Broken();
  }
  // Buffered bytes are already in written_, so n must fit in what remains of the declared length.
  // With 100 declared and 20 written, an n of 90 returns false.
  if (declared_ < 0 || written_ + static_cast<uint64_t>(n) > static_cast<uint64_t>(declared_)) return false;
  written_ += static_cast<uint64_t>(n);
  if (!stream_.SendFile(fd, offset, n)) return Broken();
  return true;
}

std::unexpected<core::Error> ConnWriter::Broken() {
  // on_broken_ runs only on the first failure, and later calls just return the error.
  if (!broken_) {
    broken_ = true;
    if (on_broken_) on_broken_();
  }
  return core::Fail(kWriteFailed, "http: client went away");
}

bool ConnWriter::SendHeaders(bool final) {
  // Set before sending, so the framing chosen here is final even if the send fails.
  headers_sent_ = true;
  if (on_start_) on_start_();
  std::string cl = header_.Get("Content-Length");
  if (!BodyAllowed(status_)) {
    header_.Del("Transfer-Encoding");
    // A 304 may keep its Content-Length, while other bodyless statuses lose both framing headers.
    if (status_ != 304) header_.Del("Content-Length");
  } else if (!cl.empty()) {
    int64_t v = -1;
    auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
    // A valid length is kept and wins over Transfer-Encoding. An unparseable or negative one is
    // removed, leaving the length unknown.
    if (ec == std::errc() && p == cl.data() + cl.size() && v >= 0) {
      declared_ = v;
    } else {
      header_.Del("Content-Length");
    }
    header_.Del("Transfer-Encoding");
  }
  if (BodyAllowed(status_) && declared_ < 0) {
    // At Finish the whole body is in pending_, or counted in written_ for HEAD, so the exact
    // length is known. A 12-byte body sends "Content-Length: 12".
    if (final) {
      header_.Set("Content-Length", std::to_string(head_ ? written_ : pending_.size()));
      // A HEAD response that wrote nothing sends no Content-Length rather than 0.
      if (head_ && written_ == 0) header_.Del("Content-Length");
    } else if (http10_) {
      close_ = true;
    } else {
      header_.Set("Transfer-Encoding", "chunked");
      // HEAD announces chunked encoding but sends no chunks, so chunked_ stays false.
      chunked_ = !head_;
    }
  }
  if (close_) header_.Set("Connection", "close");
  if (!header_.Has("Date")) header_.Set("Date", DateNow());
  std::string out = "HTTP/1.1 " + std::to_string(status_) + " " + StatusText(status_) + "\r\n";
  for (const auto& [k, v] : header_.Fields()) {
    out += k;
    out += ": ";
    out += v;
    out += "\r\n";
  }
  out += "\r\n";
  // The head and what the body has buffered so far leave in one send.
  std::string body = std::exchange(pending_, {});
  if (!body.empty() && !head_ && BodyAllowed(status_)) {
    if (chunked_) {
      char size_line[32];
      // Chunk sizes are hexadecimal, so 4096 bytes gives the line "1000\r\n".
      int k = std::snprintf(size_line, sizeof size_line, "%zx\r\n", body.size());
      out.append(size_line, static_cast<size_t>(k));
      out += body;
      out += "\r\n";
    } else {
      out += body;
    }
  }
  return stream_.SendAll(out.data(), out.size());
}

bool ConnWriter::SendBody(std::string_view data) {
  // An empty chunk would read as the terminating zero-length chunk, so empty writes send nothing.
  if (data.empty()) return true;
  if (!chunked_) return stream_.SendAll(data.data(), data.size());
  char size_line[32];
  int k = std::snprintf(size_line, sizeof size_line, "%zx\r\n", data.size());
  std::string frame;
  frame.reserve(data.size() + 40);
  frame.append(size_line, static_cast<size_t>(k));
  frame.append(data);
  frame.append("\r\n");
  return stream_.SendAll(frame.data(), frame.size());
}
}  // namespace pellucine::httpd
