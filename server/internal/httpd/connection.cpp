/*
 * Drives one HTTP/1.x client connection on its I/O thread in a loop. WaitForRequest waits for
 * readability without holding a buffer, ReadHead parses a head under a deadline, and OnHead hands
 * the request to a worker. AfterRequest, posted back to the I/O thread, then either loops or
 * closes. Arm and Disarm share one timer, whose expiry cancels the socket's pending operation. The
 * worker side (RunRequest, ServeRequest) shares active_, answered_ and cancel_ with Cut and
 * PeerHangup under req_mu_. Every asynchronous handler checks for kClosed first, so Close can come
 * from any path and the handlers still pending become no-ops.
 */
#include "httpd/connection.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <exception>

#include "core/text.h"
#include "httpd/url.h"

namespace pellucine::httpd {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

Connection::Connection(Server::Impl& srv, asio::io_context& ioc, asio::ip::tcp::socket sock, std::string peer,
                       std::string ip, uint64_t id)
    : srv_(srv),
      executor_(ioc.get_executor()),
      sock_(std::move(sock)),
      timer_(executor_),
      peer_(std::move(peer)),
      ip_(std::move(ip)),
      id_(id) {}

void Connection::Start() { WaitForRequest(); }

// Each arming takes a new generation. An expiry that was already queued when a later Arm or Disarm
// ran sees a different generation and does nothing, because cancelling a timer cannot recall a
// completion that is already pending.
void Connection::Arm(std::chrono::milliseconds d) {
  uint64_t gen = ++timer_gen_;
  timer_.expires_after(d);
  timer_.async_wait([self = shared_from_this(), gen](error_code ec) {
    if (ec || gen != self->timer_gen_ || self->state_ == State::kClosed) return;
    error_code ignored;
    self->sock_.cancel(ignored);  // the pending read ends with operation_aborted
  });
}

// Bumping the generation, not only cancelling, is what stops an expiry that has already fired from
// cutting the next wait.
void Connection::Disarm() {
  ++timer_gen_;
  timer_.cancel();
}

// Until the first byte of the next request arrives the connection costs a
// socket and an empty buffer: a new connection waits at most the header time,
// a kept-alive one at most the idle time, and a shut-down closes it.
void Connection::WaitForRequest() {
  if (srv_.stopping) return Close();
  state_ = State::kIdle;
  // Only a connection's first wait gets the header deadline here; after a kept-alive request it
  // gets idle_timeout, and ReadHead re-arms read_header_timeout once bytes arrive.
  Arm(first_ ? srv_.opts.read_header_timeout : srv_.opts.idle_timeout);
  sock_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](error_code ec) {
    if (self->state_ == State::kClosed) return;
    self->Disarm();
    // This includes operation_aborted from the deadline firing, so an idle timeout ends in a
    // silent close.
    if (ec) return self->Close();
    self->ReadHead();
  });
}

void Connection::ReadHead() {
  if (srv_.stopping && state_ == State::kIdle) return Close();
  state_ = State::kReading;
  first_ = false;
  // A fresh parser is made for each request. No body limit is set because the body is read later
  // through ConnBody on the worker.
  parser_.emplace();
  parser_->header_limit(static_cast<uint32_t>(srv_.opts.max_header_bytes));
  parser_->body_limit(boost::none);
  Arm(srv_.opts.read_header_timeout);
  http::async_read_header(sock_, buf_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
    if (self->state_ == State::kClosed) return;
    self->Disarm();
    self->OnHead(ec);
  });
}

void Connection::OnHead(error_code ec) {
  if (ec) {
    if (ec == http::error::header_limit) return Refuse(431, "431 Request Header Fields Too Large");
    // End of stream, the deadline's operation_aborted and any system-category socket error close
    // without an answer; other parse errors from Beast get a 400.
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
        ec.category() == boost::system::system_category()) {
      return Close();
    }
    return Refuse(400, "400 Bad Request");
  }
  // kActive keeps CloseIfIdle from closing the connection while a worker owns the request.
  state_ = State::kActive;
  srv_.pool->Submit([self = shared_from_this()] { self->RunRequest(); });
}

void Connection::RunRequest() {
  bool keep_alive = false;
  SocketIO io(fd(), {srv_.opts.body_read_timeout, srv_.opts.write_timeout}, blocked_, srv_.stopping);
  bool failed = false;
  try {
    ServeRequest(io, keep_alive);
  } catch (const std::exception& e) {
    srv_.Log(std::string("http: connection: ") + e.what());
    failed = true;
  } catch (...) {
    srv_.Log("http: connection: unknown exception");
    failed = true;
  }
  bool answered;
  {
    // The reset happens under the lock, so a late PeerHangup or Cut finds no active request and no
    // cancel function.
    std::lock_guard lock(req_mu_);
    answered = answered_;
    active_ = false;
    answered_ = false;
    cancel_ = {};
  }
  if (failed) {
    keep_alive = false;
    // A raw 500 goes out only if no answer head has been sent; after a head, another status line
    // would corrupt the response.
    if (!answered) io.SendAll(RawAnswer(500, ""));
  }
  // AfterRequest runs on the I/O executor, so parser_ and buf_ are touched by the worker only
  // while it owns the request.
  asio::post(executor_, [self = shared_from_this(), keep_alive] { self->AfterRequest(keep_alive); });
}

void Connection::ServeRequest(SocketIO& io, bool& keep_alive) {
  auto& msg = parser_->get();
  Request req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  req.proto = msg.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& f : msg) req.header.Add(std::string(f.name_string()), std::string(f.value()));
  req.host = req.header.Get("Host");
  auto refuse = [&](std::string_view text) {
    {
      std::lock_guard lock(req_mu_);
      answered_ = true;
    }
    io.SendAll(RawAnswer(400, text));
  };
  // HTTP/1.1 and later require Host; HTTP/1.0 may omit it.
  if (msg.version() >= 11 && req.host.empty()) return refuse("400 Bad Request: missing required Host header");
  auto target = SplitTarget(req.target);
  if (!target) return refuse("400 Bad Request");
  req.path = std::move(target->path);
  req.raw_query = std::move(target->raw_query);
  // A known Content-Length is copied. A body with neither a length nor chunked coding is empty. A
  // chunked body leaves content_length at its default.
  if (auto len = parser_->content_length()) req.content_length = static_cast<int64_t>(*len);
  else if (!parser_->chunked()) req.content_length = 0;
  req.remote_addr = peer_;
  auto [ctx, cancel] = core::Context::WithCancel(srv_.opts.base_context);
  req.ctx = ctx;
  bool head = req.method == "HEAD";
  keep_alive = parser_->keep_alive();
  bool http10 = msg.version() < 11;
  {
    // Publishing cancel_ lets PeerHangup and Cut end the handler's context from other threads.
    std::lock_guard lock(req_mu_);
    active_ = true;
    cancel_ = cancel;
  }
  ConnWriter writer(
      io, head, http10,
      [this] {
        std::lock_guard lock(req_mu_);
        answered_ = true;
      },
      [cancel] { cancel(); });
  // The 100 Continue is sent from ConnBody's callback rather than up front, and not once the
  // answer head has gone out.
  bool expect_continue = !http10 && EqualFold(req.header.Get("Expect"), "100-continue");
  ConnBody body(io, buf_, *parser_, [&] {
    if (expect_continue && !writer.headers_sent()) io.SendAll("HTTP/1.1 100 Continue\r\n\r\n");
  });
  req.body = &body;
  try {
    srv_.opts.handler(writer, req);
  } catch (const std::exception& e) {
    srv_.Log(std::string("http: handler failed: ") + e.what());
    // When the handler threw before sending a head, its headers are dropped and a bare 500 with
    // close goes out instead. After a head, the connection is only not reused.
    if (!writer.headers_sent()) {
      writer.header().Clear();
      writer.ForceClose();
      {
        std::lock_guard lock(req_mu_);
        answered_ = true;
      }
      io.SendAll(RawAnswer(500, ""));
    }
    keep_alive = false;
    cancel();
    return;
  } catch (...) {
    srv_.Log("http: handler failed");
    keep_alive = false;
    cancel();
    return;
  }
  // At most 256 KiB of unread body is dropped, in 16 KiB reads. For example, 100 KiB left drains
  // fully and keeps the connection, while 1 MiB stops after sixteen reads and forces a close.
  if (keep_alive && !body.done() && !body.failed()) {
    // Drain a small unread body so the connection can be reused.
    char sink[16384];
    size_t drained = 0;
    while (drained < 256 * 1024) {
      auto n = body.Read(sink, sizeof sink);
      if (!n || *n == 0) break;
      drained += *n;
    }
    if (!body.done()) keep_alive = false;
  }
  if (body.failed() || srv_.stopping) keep_alive = false;
  // Close can only be announced while the head is unsent; writer.close() is checked last to catch
  // every reason to close.
  if (!keep_alive && !writer.headers_sent()) writer.ForceClose();
  if (!writer.headers_sent() && EqualFold(writer.header().Get("Connection"), "close")) writer.ForceClose();
  writer.Finish();
  cancel();
  if (writer.close()) keep_alive = false;
}

void Connection::AfterRequest(bool keep_alive) {
  if (state_ == State::kClosed) return;
  if (!keep_alive || srv_.stopping) return Close();
  parser_.reset();
  // Leftover bytes in buf_ begin a pipelined request, which an async_wait on the socket would
  // never report, so ReadHead parses them directly.
  if (buf_.size() == 0) {
    buf_.shrink_to_fit();  // an idle connection keeps no buffer
    return WaitForRequest();
  }
  ReadHead();  // a pipelined request is already here
}

void Connection::Refuse(int status, std::string_view body) {
  std::string answer = RawAnswer(status, body);
  // A short answer fits the socket's buffer; a client that cannot take even
  // that gets nothing.
  (void)::send(fd(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  error_code ignored;
  sock_.shutdown(asio::socket_base::shutdown_send, ignored);
  // kReading lets CloseIfIdle close a refused connection during a shut-down.
  state_ = State::kReading;
  parser_.reset();
  buf_.clear();
  buf_.shrink_to_fit();
  // Closing with unread bytes would reset the connection and could take the
  // answer with it; read and drop what is still coming, briefly.
  Arm(std::chrono::seconds(2));
  Linger();
}

void Connection::Linger() {
  // This buffer is shared by every connection on this thread; the bytes read into it are
  // discarded.
  static thread_local char sink[4096];
  sock_.async_read_some(asio::buffer(sink), [self = shared_from_this()](error_code ec, size_t) {
    if (self->state_ == State::kClosed) return;
    // End of stream from the client and operation_aborted from the deadline both end the linger
    // with a close.
    if (ec) {
      self->Disarm();
      return self->Close();
    }
    self->Linger();
  });
}

void Connection::CloseIfIdle() {
  State s = state_;
  // kActive is left alone because a worker owns the request; Cut is the way to interrupt it.
  if (s == State::kIdle || s == State::kReading) Close();
}

core::CancelFunc Connection::Cut(bool all) {
  if (state_ == State::kClosed) return {};
  // Shutting down the socket makes a worker blocked in socket I/O fail at once. Without all, a
  // worker that is not blocked on the socket is left undisturbed.
  if (all || blocked_) ::shutdown(fd(), SHUT_RDWR);
  if (!all) return {};
  std::lock_guard lock(req_mu_);
  // The cancel function is returned rather than called, because the caller still holds the
  // server's lock.
  return active_ ? cancel_ : core::CancelFunc();
}

void Connection::PeerHangup(bool full) {
  core::CancelFunc cancel;
  {
    std::lock_guard lock(req_mu_);
    if (!active_) return;
    // A client that has closed only its sending side after a whole request
    // still waits for the answer; one that is gone entirely, or that stops
    // sending once its answer has begun, ends the request.
    if (full || answered_) cancel = cancel_;
  }
  // This is called only after req_mu_ is released.
  cancel();
}

void Connection::Close() {
  // State turns kClosed first, so handlers completing with the cancelled operations return at once
  // and srv_.Remove runs only once.
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  Disarm();
  srv_.Remove(id_, ip_);
  error_code ignored;
  sock_.shutdown(asio::socket_base::shutdown_both, ignored);
  sock_.close(ignored);
}

}  // namespace pellucine::httpd
