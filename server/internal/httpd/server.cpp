/*
 * Runs the HTTP server. Listen binds a socket, and Serve starts the I/O contexts, an accept loop
 * and an epoll watcher, then blocks until stopping is set. Accept spreads sockets round-robin over
 * the contexts and enforces the total and per-address caps under mu, pausing when full until
 * Remove resumes it. The watcher maps hangup events by connection id to PeerHangup. Shutdown and
 * Close stop accepting and end connections, and the destructor waits for conns to empty before
 * tearing down the worker pool and then the I/O threads.
 */
#include "httpd/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/beast/http/status.hpp>
#include <future>

#include "httpd/connection.h"
#include "httpd/listener.h"
#include "httpd/response_writer.h"
#include "httpd/server_impl.h"
#include "httpd/url.h"

namespace pellucine::httpd {

namespace http = boost::beast::http;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;
namespace asio = boost::asio;
using asio::ip::tcp;

// ---------------------------------------------------------------- Request

core::Result<size_t> Request::ReadBody(char* buf, size_t n) {
  // A request without a body reads as empty at once.
  if (!body || n == 0) return size_t{0};
  return body->Read(buf, n);
}

core::Result<std::string> Request::ReadAll(size_t limit) {
  std::string out;
  char buf[16384];
  for (;;) {
    auto n = ReadBody(buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // The limit is checked before appending, so a body of exactly limit bytes passes and one byte
    // more fails with kBodyTooLarge.
    if (out.size() + *n > limit) return core::Fail(kBodyTooLarge);
    out.append(buf, *n);
  }
}

std::string Request::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    // Names match case-sensitively, the first match wins, and a missing parameter reads as empty.
    if (k == name) return v;
  }
  return {};
}

std::vector<std::string> Request::QueryValues(std::string_view name) const {
  std::vector<std::string> out;
  // The raw query is parsed again on every call. Values keep their order, so Query returns the
  // first one.
  for (auto& [k, v] : ParseQuery(raw_query)) {
    if (k == name) out.push_back(std::move(v));
  }
  return out;
}

std::string Request::Query(std::string_view name) const {
  auto v = QueryValues(name);
  return v.empty() ? std::string() : v.front();
}

bool Request::HasQuery(std::string_view name) const { return !QueryValues(name).empty(); }

// ---------------------------------------------------------------- helpers

void StatusRecorder::WriteHeader(int status) {
  // The first status is kept, and every call still reaches the wrapped writer.
  if (status_ == 0) status_ = status;
  inner_.WriteHeader(status);
}

core::Result<size_t> StatusRecorder::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  auto n = inner_.Write(data);
  // Only bytes the wrapped writer accepted are counted.
  if (n) bytes_ += *n;
  return n;
}

core::Result<bool> StatusRecorder::SendFile(int fd, int64_t offset, int64_t n) {
  auto sent = inner_.SendFile(fd, offset, n);
  // A false or failed result means nothing was sent, so neither the status nor the byte count
  // changes.
  if (sent && *sent) {
    if (status_ == 0) status_ = 200;
    bytes_ += static_cast<uint64_t>(n);
  }
  return sent;
}

core::Status StatusRecorder::Flush() {
  if (status_ == 0) status_ = 200;
  return inner_.Flush();
}

std::string StatusText(int status) {
  auto r = http::obsolete_reason(static_cast<http::status>(status));
  // Beast's placeholder for unknown codes becomes an empty reason phrase.
  if (r == "<unknown-status>") return {};
  return std::string(r);
}

void WriteText(ResponseWriter& w, int status, std::string_view text) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  // nosniff keeps browsers from treating the plain text as another content type.
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  (void)w.Write(text);
}

// ---------------------------------------------------------------- server

Server::Impl::Impl(ServerOptions o) : opts(std::move(o)) {
  // Zero means unset and becomes a 32 KiB header cap.
  if (opts.max_header_bytes == 0) opts.max_header_bytes = 32 * 1024;
}

Server::Impl::~Impl() {
  if (listen_fd >= 0) ::close(listen_fd);
}

void Server::Impl::Log(std::string_view msg) const {
  if (opts.error_log) opts.error_log(msg);
}

void Server::Impl::StartIO() {
  size_t n = opts.io_threads;
  // The default is half the hardware threads, clamped to 1 through 4. Sixteen give 4, and two give
  // 1.
  if (n == 0) n = std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
  pool = std::make_unique<WorkerPool>(opts.max_workers, std::chrono::seconds(30), 4,
                                      [this](std::string_view m) { Log(m); });
  for (size_t i = 0; i < n; ++i) iocs.push_back(std::make_unique<asio::io_context>(1));
  sockaddr_storage ss{};
  socklen_t sl = sizeof ss;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&ss), &sl);
  acceptor.emplace(*iocs.front());
  // The family of the already-bound socket picks the protocol the acceptor is given.
  acceptor->assign(ss.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listen_fd);
  listen_fd = -1;  // the acceptor owns it now
  accept_retry.emplace(*iocs.front());
  epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  // WatchLoop treats id 0 as the eventfd wake-up, so no connection may use id 0.
  ev.data.u64 = 0;
  ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, epoll_wake, &ev);
  watcher = std::jthread([this](std::stop_token st) { WatchLoop(st); });
  for (auto& ioc : iocs) {
    io_threads.emplace_back([this, ctx = ioc.get()] {
      auto guard = asio::make_work_guard(*ctx);
      // An exception escaping a handler is logged and the context runs again. Only a normal return
      // from run, after stop, ends the thread.
      for (;;) {
        try {
          ctx->run();
          return;
        } catch (const std::exception& e) {
          Log(std::string("http: connection: ") + e.what());
        } catch (...) {
          Log("http: connection: unknown exception");
        }
      }
    });
  }
  // Accept runs on the first context, the one that owns the acceptor and retry timer.
  asio::post(*iocs.front(), [this] { Accept(); });
}

void Server::Impl::StopIO() {
  // Stopping the contexts lets run return, so clearing the jthreads can join them.
  for (auto& ioc : iocs) ioc->stop();
  io_threads.clear();  // joins
  if (watcher.joinable()) {
    watcher.request_stop();
    uint64_t one = 1;
    (void)!::write(epoll_wake, &one, sizeof one);
    watcher.join();
  }
  if (epoll_fd >= 0) ::close(epoll_fd);
  if (epoll_wake >= 0) ::close(epoll_wake);
  epoll_fd = epoll_wake = -1;
  acceptor.reset();
  accept_retry.reset();
  // Connections still referenced by pending handlers close with their contexts.
  iocs.clear();
}

void Server::Impl::Accept() {
  if (stopping || !acceptor || !acceptor->is_open()) return;
  {
    std::lock_guard lock(mu);
    // At the cap the loop stops accepting instead of refusing sockets, and new clients wait in the
    // kernel backlog.
    if (conns.size() >= opts.max_connections) {
      accept_paused = true;  // Remove resumes once one ends
      return;
    }
  }
  // next_ioc picks the context that will own the new connection, in turn.
  auto& ioc = *iocs[next_ioc++ % iocs.size()];
  acceptor->async_accept(ioc, [this, &ioc](boost::system::error_code ec, tcp::socket sock) {
    if (!ec) {
      try {
        sockaddr_storage ss{};
        socklen_t sl = sizeof ss;
        // A client that is already gone has no peer name.
        if (::getpeername(sock.native_handle(), reinterpret_cast<sockaddr*>(&ss), &sl) == 0) {
          std::string text = SockaddrText(reinterpret_cast<sockaddr*>(&ss));
          std::string ip = HostOf(text);
          sock.set_option(tcp::no_delay(true), ec);
          std::shared_ptr<Connection> c;
          {
            std::lock_guard lock(mu);
            // operator[] creates a zero entry for an unseen address, so a refusal that leaves the
            // count at 0 erases that entry again.
            if (!stopping && per_ip[ip] < opts.max_connections_per_ip) {
              ++per_ip[ip];
              c = std::make_shared<Connection>(*this, ioc, std::move(sock), text, ip, next_id++);
              conns.emplace(c->id(), c);
            } else if (per_ip[ip] == 0) {
              per_ip.erase(ip);
            }
          }
          if (c) {
            epoll_event ev{};
            // Only peer shutdown is asked for, edge-triggered so each change is reported once.
            // EPOLLHUP and EPOLLERR arrive regardless.
            ev.events = EPOLLRDHUP | EPOLLET;
            ev.data.u64 = c->id();
            ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c->fd(), &ev);
            // Start runs on the connection's own executor, not on the accept thread.
            asio::post(c->executor(), [c] { c->Start(); });
          } else if (!stopping) {
            // Over the per-address cap: say so and close.
            std::string answer = RawAnswer(503, "503 Service Unavailable: too many connections from this address");
            (void)::send(sock.native_handle(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            sock.close(ec);
          }
        }
      } catch (const std::exception& e) {
        Log(std::string("http: accept: ") + e.what());
      }
      // Re-arms the accept, so one accept is outstanding at a time.
      return Accept();
    }
    if (ec == asio::error::operation_aborted || stopping) return;
    // Out of descriptors (or another passing failure): log at most once a
    // second, with the count, and try again shortly.
    ++accept_errors;
    auto now = SteadyClock::now();
    if (now - accept_logged >= std::chrono::seconds(1)) {
      Log("http: accept: " + ec.message() + " (" + std::to_string(accept_errors) + " times); retrying");
      accept_errors = 0;
      accept_logged = now;
    }
    // The 50 ms pause keeps descriptor exhaustion from spinning the loop.
    accept_retry->expires_after(std::chrono::milliseconds(50));
    accept_retry->async_wait([this](boost::system::error_code e) {
      if (!e) Accept();
    });
  });
}

void Server::Impl::Remove(uint64_t id, const std::string& ip) {
  bool resume = false;
  {
    std::lock_guard lock(mu);
    conns.erase(id);
    if (auto it = per_ip.find(ip); it != per_ip.end() && --it->second == 0) per_ip.erase(it);
    // Only a paused loop is restarted, and only once below the cap, so a running accept chain is
    // not started twice.
    if (accept_paused && conns.size() < opts.max_connections) {
      accept_paused = false;
      resume = true;
    }
  }
  // Wakes the destructor and Shutdown, which wait for conns to empty.
  cv.notify_all();
  if (resume) asio::post(*iocs.front(), [this] { Accept(); });
}

void Server::Impl::StopAccepting() {
  {
    std::lock_guard lock(mu);
    stopping = true;
    if (iocs.empty()) return;
  }
  cv.notify_all();
  std::promise<void> closed;
  auto done = closed.get_future();
  // The acceptor lives on the first context, so it is closed there while the caller blocks until
  // that is done.
  asio::post(*iocs.front(), [this, &closed] {
    boost::system::error_code ec;
    if (acceptor) acceptor->close(ec);
    if (accept_retry) accept_retry->cancel();
    closed.set_value();
  });
  done.wait();
}

// Cancels the context of a request whose client went away while it ran.
void Server::Impl::WatchLoop(std::stop_token st) {
  epoll_event events[64];
  while (!st.stop_requested()) {
    int n = ::epoll_wait(epoll_fd, events, 64, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      uint64_t id = events[i].data.u64;
      if (id == 0) continue;  // wake-up
      // EPOLLHUP or EPOLLERR means the socket is gone both ways, while EPOLLRDHUP alone means the
      // client stopped sending.
      bool full = events[i].events & (EPOLLHUP | EPOLLERR);
      std::shared_ptr<Connection> c;
      {
        // The connection may have been removed since the event, so a missing id is ignored.
        std::lock_guard lock(mu);
        auto it = conns.find(id);
        if (it != conns.end()) c = it->second;
      }
      if (c) c->PeerHangup(full);
    }
  }
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
  Close();
  auto& m = *impl_;
  {
    // Running handlers end with their contexts and cut sockets; they still
    // use this server until their connections are gone.
    std::unique_lock lock(m.mu);
    // serving also covers a Serve call that is still returning after stopping was set.
    m.cv.wait(lock, [&] { return m.conns.empty() && !m.serving; });
  }
  // Workers first: the last reference to a connection may be theirs, and it
  // must go before the I/O contexts do.
  m.pool.reset();
  m.StopIO();
}

core::Status Server::Listen() {
  auto bound = BindListener(impl_->opts.addr);
  if (!bound) return std::unexpected(bound.error());
  std::lock_guard lock(impl_->mu);
  impl_->listen_fd = bound->fd;
  impl_->bound_addr = bound->addr;
  return {};
}

std::string Server::Addr() const {
  std::lock_guard lock(impl_->mu);
  return impl_->bound_addr;
}

size_t Server::ActiveConnections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->conns.size();
}

core::Status Server::ListenAndServe() {
  TRY(Listen());
  return Serve();
}

core::Status Server::Serve() {
  auto& m = *impl_;
  std::unique_lock lock(m.mu);
  if (m.stopping) return core::Fail(kServerClosed);
  if (m.listen_fd < 0) return core::Fail("http: Serve called before Listen");
  try {
    m.StartIO();
  } catch (const std::exception& e) {
    return core::Fail(std::string("http: serve: ") + e.what());
  }
  m.serving = true;
  // Serve blocks here until StopAccepting sets stopping and notifies.
  m.cv.wait(lock, [&] { return m.stopping.load(); });
  m.serving = false;
  m.cv.notify_all();
  // Serve always ends with kServerClosed, even after a graceful stop.
  return core::Fail(kServerClosed);
}

core::Status Server::Shutdown(const core::Context& ctx) {
  auto& m = *impl_;
  m.StopAccepting();
  // Idle and half-read connections close now; a worker blocked on a client
  // gives up at once.
  {
    std::lock_guard lock(m.mu);
    for (auto& [id, c] : m.conns) {
      // CloseIfIdle must run on the connection's executor, so it is posted there.
      asio::post(c->executor(), [c = c] { c->CloseIfIdle(); });
      c->Cut(false);
    }
  }
  m.cv.notify_all();
  // Cancelling ctx wakes the wait below so the predicate sees Done.
  auto reg = ctx.OnDone([&m] {
    std::lock_guard lock(m.mu);
    m.cv.notify_all();
  });
  bool all_done;
  {
    std::unique_lock lock(m.mu);
    auto pred = [&] { return m.conns.empty() || ctx.Done(); };
    if (auto d = ctx.Deadline()) {
      m.cv.wait_until(lock, *d, pred);
    } else {
      m.cv.wait(lock, pred);
    }
    // The wait also ends on deadline or cancellation, so the outcome is judged by conns alone.
    all_done = m.conns.empty();
  }
  if (all_done) return {};
  // Out of time: cut every connection; handlers that honour their context end.
  std::vector<core::CancelFunc> cancels;
  {
    std::lock_guard lock(m.mu);
    for (auto& [id, c] : m.conns) cancels.push_back(c->Cut(true));
  }
  // The cancel functions are collected under mu and called after it is released.
  for (auto& c : cancels) c();
  // When the context gives no error of its own, deadline exceeded is reported.
  return core::Fail(ctx.Err().value_or(core::Error(core::kDeadlineExceeded)));
}

void Server::Close() {
  auto& m = *impl_;
  // Unlike Shutdown, Close cuts every connection at once and does not wait for them.
  m.StopAccepting();
  std::vector<core::CancelFunc> cancels;
  {
    std::lock_guard lock(m.mu);
    for (auto& [id, c] : m.conns) {
      asio::post(c->executor(), [c = c] { c->CloseIfIdle(); });
      cancels.push_back(c->Cut(true));
    }
  }
  m.cv.notify_all();
  for (auto& c : cancels) c();
}

}  // namespace pellucine::httpd
