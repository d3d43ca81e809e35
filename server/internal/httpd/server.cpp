#include "httpd/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "core/text.h"
#include "httpd/url.h"

namespace pellucine::httpd {

namespace http = boost::beast::http;
using boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

// ---------------------------------------------------------------- Request

core::Result<size_t> Request::ReadBody(char* buf, size_t n) {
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
    if (out.size() + *n > limit) return core::Fail(kBodyTooLarge);
    out.append(buf, *n);
  }
}

std::string Request::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

std::vector<std::string> Request::QueryValues(std::string_view name) const {
  std::vector<std::string> out;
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
  if (status_ == 0) status_ = status;
  inner_.WriteHeader(status);
}

core::Result<size_t> StatusRecorder::Write(std::string_view data) {
  if (status_ == 0) status_ = 200;
  auto n = inner_.Write(data);
  if (n) bytes_ += *n;
  return n;
}

core::Status StatusRecorder::Flush() {
  if (status_ == 0) status_ = 200;
  return inner_.Flush();
}

std::string StatusText(int status) {
  auto r = http::obsolete_reason(static_cast<http::status>(status));
  if (r == "<unknown-status>") return {};
  return std::string(r);
}

void WriteText(ResponseWriter& w, int status, std::string_view text) {
  w.header().Set("Content-Type", "text/plain; charset=utf-8");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  (void)w.Write(text);
}

namespace {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string HttpDate() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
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

// A blocking socket as a Beast stream. Reads honour an optional deadline
// (poll before recv); any thread may end a blocked call with ::shutdown.
class FdStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  using executor_type = void;

  void SetDeadline(std::optional<SteadyClock::time_point> d) { deadline_ = d; }

  template <class Buffers>
  size_t read_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    auto it = boost::asio::buffer_sequence_begin(buffers);
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end; ++it) {
      boost::asio::mutable_buffer b(*it);
      if (b.size() == 0) continue;
      return Recv(static_cast<char*>(b.data()), b.size(), ec);
    }
    return 0;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    auto it = boost::asio::buffer_sequence_begin(buffers);
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end; ++it) {
      boost::asio::const_buffer b(*it);
      if (b.size() == 0) continue;
      if (!SendAll(static_cast<const char*>(b.data()), b.size())) {
        ec = error_code(errno ? errno : EPIPE, boost::system::system_category());
        return 0;
      }
      return b.size();
    }
    return 0;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  bool SendAll(const char* p, size_t n) {
    while (n > 0) {
      ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (k < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

 private:
  size_t Recv(char* p, size_t n, error_code& ec) {
    for (bool first = true;; first = false) {
      if (first) {
        // Bytes that are already here need no wait.
        ssize_t k = ::recv(fd_, p, n, MSG_DONTWAIT);
        if (k > 0) return static_cast<size_t>(k);
        if (k == 0) {
          ec = boost::asio::error::eof;
          return 0;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          ec = error_code(errno, boost::system::system_category());
          return 0;
        }
      }
      if (deadline_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - SteadyClock::now()).count();
        if (left <= 0) {
          ec = boost::asio::error::timed_out;
          return 0;
        }
        pollfd pfd{fd_, POLLIN, 0};
        int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
          ec = boost::asio::error::timed_out;
          return 0;
        }
      }
      ssize_t k = ::recv(fd_, p, n, 0);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
      if (k == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      return static_cast<size_t>(k);
    }
  }

  int fd_;
  std::optional<SteadyClock::time_point> deadline_;
};

enum class ConnState { kIdle, kReading, kActive, kDone };

}  // namespace

// ---------------------------------------------------------------- server

struct Server::Impl {
  struct Conn {
    uint64_t id = 0;
    int fd = -1;
    ConnState state = ConnState::kReading;
    core::CancelFunc cancel;  // the running request's, when active
    bool hup = false;         // the peer has closed its side
    std::jthread thread;
  };

  explicit Impl(ServerOptions o) : opts(std::move(o)) {}

  ServerOptions opts;
  mutable std::mutex mu;
  std::condition_variable_any cv;
  int listen_fd = -1;
  int wake_fd = -1;   // wakes the accept loop
  int epoll_fd = -1;  // hang-up watch of connections with a running request
  int epoll_wake = -1;
  std::string bound_addr;
  bool serving = false;
  bool stopping = false;
  std::map<uint64_t, std::unique_ptr<Conn>> conns;
  std::vector<std::unique_ptr<Conn>> finished;
  uint64_t next_id = 1;
  std::jthread watcher;

  void Log(std::string_view msg) {
    if (opts.error_log) opts.error_log(msg);
  }

  void StartWatcher() {
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, epoll_wake, &ev);
    watcher = std::jthread([this](std::stop_token st) { WatchLoop(st); });
  }

  // Cancels the context of a request whose client hung up while it ran.
  void WatchLoop(std::stop_token st) {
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
        core::CancelFunc cancel;
        {
          std::lock_guard lock(mu);
          auto it = conns.find(id);
          if (it != conns.end()) {
            it->second->hup = true;
            if (it->second->state == ConnState::kActive) cancel = it->second->cancel;
          }
        }
        cancel();
      }
    }
  }

  void StopWatcher() {
    if (watcher.joinable()) {
      watcher.request_stop();
      uint64_t one = 1;
      (void)!::write(epoll_wake, &one, sizeof one);
      watcher.join();
    }
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (epoll_wake >= 0) ::close(epoll_wake);
    epoll_fd = epoll_wake = -1;
  }

  // Stops accepting: wakes the accept loop, waits for it to let go of the
  // listener, then closes it. Called with mu held.
  void StopListening(std::unique_lock<std::mutex>& lock) {
    stopping = true;
    if (wake_fd >= 0) {
      uint64_t one = 1;
      (void)!::write(wake_fd, &one, sizeof one);
    }
    cv.notify_all();
    cv.wait(lock, [&] { return !serving; });
    if (listen_fd >= 0) {
      ::close(listen_fd);
      listen_fd = -1;
    }
  }

  void ReapFinished() {
    std::vector<std::unique_ptr<Conn>> done;
    {
      std::lock_guard lock(mu);
      done.swap(finished);
    }
    for (auto& c : done) {
      if (c->thread.joinable()) c->thread.join();
    }
  }

  // Moves a connection between states; false when the server is stopping and
  // the connection should end instead of waiting for another request.
  bool SetState(Conn& c, ConnState s) {
    std::lock_guard lock(mu);
    if (s == ConnState::kIdle && stopping) return false;
    c.state = s;
    return true;
  }

  void ServeConn(Conn& c);
};

namespace {

// Reads a request body from the connection on demand.
class ConnBody : public BodyReader {
 public:
  ConnBody(FdStream& s, boost::beast::flat_buffer& b, http::request_parser<http::buffer_body>& p,
           std::function<void()> before_first_read)
      : stream_(s), buf_(b), parser_(p), before_(std::move(before_first_read)) {}

  core::Result<size_t> Read(char* out, size_t n) override {
    if (failed_) return core::Fail(kWriteFailed, "http: request body unreadable");
    if (parser_.is_done() || n == 0) return size_t{0};
    if (before_) {
      before_();
      before_ = nullptr;
    }
    for (;;) {
      parser_.get().body().data = out;
      parser_.get().body().size = n;
      error_code ec;
      http::read(stream_, buf_, parser_, ec);
      if (ec == http::error::need_buffer) ec = {};
      size_t got = n - parser_.get().body().size;
      if (ec) {
        failed_ = true;
        return core::Fail("read request body: " + ec.message());
      }
      if (got > 0 || parser_.is_done()) return got;
    }
  }
  bool done() const { return parser_.is_done(); }
  bool failed() const { return failed_; }

 private:
  FdStream& stream_;
  boost::beast::flat_buffer& buf_;
  http::request_parser<http::buffer_body>& parser_;
  std::function<void()> before_;
  bool failed_ = false;
};

bool BodyAllowed(int status) { return !(status < 200 || status == 204 || status == 304); }

class ConnWriter : public ResponseWriter {
 public:
  ConnWriter(FdStream& s, bool head, bool http10, std::function<void()> on_broken)
      : stream_(s), head_(head), http10_(http10), on_broken_(std::move(on_broken)) {}

  Header& header() override { return header_; }

  void WriteHeader(int status) override {
    if (status_ != 0) return;
    if (status < 100 || status > 999) status = 500;
    status_ = status;
  }

  core::Result<size_t> Write(std::string_view data) override {
    if (status_ == 0) WriteHeader(200);
    if (broken_) return core::Fail(kWriteFailed, "http: client went away");
    if (!BodyAllowed(status_)) return core::Fail(kWriteFailed, "http: request method or response status code does not allow body");
    if (head_) {
      written_ += data.size();
      return data.size();
    }
    if (declared_ >= 0 && headers_sent_ && written_ + data.size() > static_cast<uint64_t>(declared_)) {
      return core::Fail(kWriteFailed, "http: wrote more than the declared Content-Length");
    }
    written_ += data.size();
    if (!headers_sent_) {
      pending_.append(data);
      if (pending_.size() >= kBufferLimit && !SendHeaders(false)) return Broken();
      return data.size();
    }
    if (!SendBody(data)) return Broken();
    return data.size();
  }

  core::Status Flush() override {
    if (status_ == 0) WriteHeader(200);
    if (broken_) return core::Fail(kWriteFailed, "http: client went away");
    if (!headers_sent_ && !SendHeaders(false)) return Broken();
    return {};
  }

  // Completes the response after the handler returned.
  void Finish() {
    if (status_ == 0) WriteHeader(200);
    if (broken_) return;
    if (!headers_sent_ && !SendHeaders(true)) return (void)Broken();
    if (chunked_ && !stream_.SendAll("0\r\n\r\n", 5)) return (void)Broken();
    if (declared_ >= 0 && !head_ && BodyAllowed(status_) && written_ < static_cast<uint64_t>(declared_)) {
      close_ = true;  // the client would wait for bytes that never come
    }
  }

  bool started() const { return status_ != 0 || headers_sent_; }
  bool headers_sent() const { return headers_sent_; }
  bool close() const { return close_ || broken_; }
  void ForceClose() { close_ = true; }

 private:
  static constexpr size_t kBufferLimit = 4096;

  std::unexpected<core::Error> Broken() {
    if (!broken_) {
      broken_ = true;
      if (on_broken_) on_broken_();
    }
    return core::Fail(kWriteFailed, "http: client went away");
  }

  bool SendHeaders(bool final) {
    headers_sent_ = true;
    std::string cl = header_.Get("Content-Length");
    if (!BodyAllowed(status_)) {
      header_.Del("Transfer-Encoding");
      if (status_ != 304) header_.Del("Content-Length");
    } else if (!cl.empty()) {
      int64_t v = -1;
      auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), v);
      if (ec == std::errc() && p == cl.data() + cl.size() && v >= 0) {
        declared_ = v;
      } else {
        header_.Del("Content-Length");
      }
      header_.Del("Transfer-Encoding");
    }
    if (BodyAllowed(status_) && declared_ < 0) {
      if (final) {
        header_.Set("Content-Length", std::to_string(head_ ? written_ : pending_.size()));
        if (head_ && written_ == 0) header_.Del("Content-Length");
      } else if (http10_) {
        close_ = true;
      } else {
        header_.Set("Transfer-Encoding", "chunked");
        chunked_ = !head_;
      }
    }
    if (close_) header_.Set("Connection", "close");
    if (!header_.Has("Date")) header_.Set("Date", HttpDate());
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

  bool SendBody(std::string_view data) {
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

  FdStream& stream_;
  bool head_;
  bool http10_;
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

void WriteRaw(FdStream& s, int status, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  s.SendAll(out.data(), out.size());
}

}  // namespace

void Server::Impl::ServeConn(Conn& c) {
  FdStream stream(c.fd);
  boost::beast::flat_buffer buf;
  bool first = true;
  std::string peer;
  {
    sockaddr_storage ss{};
    socklen_t sl = sizeof ss;
    if (::getpeername(c.fd, reinterpret_cast<sockaddr*>(&ss), &sl) == 0) {
      peer = SockaddrText(reinterpret_cast<sockaddr*>(&ss));
    }
  }
  // The hang-up watch: edge-triggered, so it reports the peer's close once;
  // only a request that is running at that moment is cancelled (a close
  // between requests shows up as the end of the next read).
  {
    epoll_event ev{};
    ev.events = EPOLLRDHUP | EPOLLET;
    ev.data.u64 = c.id;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &ev);
  }
  for (;;) {
    // Wait for the first byte of the next request: a new connection for at
    // most the header time, a kept-alive one for at most the idle time. Until
    // then the connection counts as idle and a shut-down closes it.
    if (buf.size() == 0) {
      if (!SetState(c, ConnState::kIdle)) break;
      auto wait = first ? opts.read_header_timeout : opts.idle_timeout;
      pollfd pfd{c.fd, POLLIN, 0};
      int r;
      do {
        r = ::poll(&pfd, 1, static_cast<int>(wait.count()));
      } while (r < 0 && errno == EINTR);
      if (r <= 0) break;
    }
    {
      std::lock_guard lock(mu);
      if (stopping && c.state == ConnState::kIdle) break;
      c.state = ConnState::kReading;
    }
    first = false;

    http::request_parser<http::buffer_body> parser;
    parser.header_limit(static_cast<uint32_t>(opts.max_header_bytes));
    parser.body_limit(boost::none);
    stream.SetDeadline(SteadyClock::now() + opts.read_header_timeout);
    error_code ec;
    http::read_header(stream, buf, parser, ec);
    stream.SetDeadline(std::nullopt);
    if (ec) {
      if (ec == http::error::header_limit) {
        WriteRaw(stream, 431, "431 Request Header Fields Too Large");
      } else if (ec != http::error::end_of_stream && ec != boost::asio::error::eof &&
                 ec != boost::asio::error::timed_out && ec.category() != boost::system::system_category()) {
        WriteRaw(stream, 400, "400 Bad Request");
      }
      break;
    }
    auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.proto = msg.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    for (const auto& f : msg) req.header.Add(std::string(f.name_string()), std::string(f.value()));
    req.host = req.header.Get("Host");
    if (msg.version() >= 11 && req.host.empty()) {
      WriteRaw(stream, 400, "400 Bad Request: missing required Host header");
      break;
    }
    auto target = SplitTarget(req.target);
    if (!target) {
      WriteRaw(stream, 400, "400 Bad Request");
      break;
    }
    req.path = std::move(target->path);
    req.raw_query = std::move(target->raw_query);
    if (auto len = parser.content_length()) req.content_length = static_cast<int64_t>(*len);
    else if (!parser.chunked()) req.content_length = 0;
    req.remote_addr = peer;
    auto [ctx, cancel] = core::Context::WithCancel(opts.base_context);
    req.ctx = ctx;
    bool head = req.method == "HEAD";
    bool keep_alive = parser.keep_alive();
    bool http10 = msg.version() < 11;
    ConnWriter writer(stream, head, http10, [cancel] { cancel(); });
    bool expect_continue = !http10 && EqualFold(req.header.Get("Expect"), "100-continue");
    ConnBody body(stream, buf, parser, [&] {
      if (expect_continue && !writer.headers_sent()) stream.SendAll("HTTP/1.1 100 Continue\r\n\r\n", 25);
    });
    req.body = &body;
    bool gone;
    {
      std::lock_guard lock(mu);
      c.state = ConnState::kActive;
      c.cancel = cancel;
      gone = c.hup;
    }
    if (gone) cancel();  // the peer closed while the request was being read
    try {
      opts.handler(writer, req);
    } catch (const std::exception& e) {
      Log(std::string("http: handler failed: ") + e.what());
      if (!writer.headers_sent()) {
        writer.header().Clear();
        writer.ForceClose();
        WriteRaw(stream, 500, "");
      }
      keep_alive = false;
    } catch (...) {
      Log("http: handler failed");
      keep_alive = false;
    }
    {
      std::lock_guard lock(mu);
      c.cancel = {};
      c.state = ConnState::kReading;
    }
    if (keep_alive && !body.done() && !body.failed()) {
      // Drain a small unread body so the connection can be reused.
      char sink[16384];
      size_t drained = 0;
      while (drained < 256 * 1024) {
        auto n = body.Read(sink, sizeof sink);
        if (!n || *n == 0) break;
        drained += *n;
      }
      if (!body.done()) {
        keep_alive = false;
        writer.ForceClose();
      }
    }
    if (body.failed()) {
      keep_alive = false;
      writer.ForceClose();
    }
    {
      std::lock_guard lock(mu);
      if (stopping && !writer.headers_sent()) writer.ForceClose();
    }
    if (!keep_alive && !writer.headers_sent()) writer.ForceClose();
    if (!writer.headers_sent() && EqualFold(writer.header().Get("Connection"), "close")) writer.ForceClose();
    writer.Finish();
    cancel();
    if (!keep_alive || writer.close()) break;
    std::lock_guard lock(mu);
    if (stopping) break;
  }
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
  Close();
  impl_->ReapFinished();
  std::map<uint64_t, std::unique_ptr<Impl::Conn>> rest;
  {
    std::lock_guard lock(impl_->mu);
    rest.swap(impl_->conns);
  }
  // Threads still listed are joined by their own destructors (they end once
  // their sockets are shut down).
  rest.clear();
  impl_->ReapFinished();
  impl_->StopWatcher();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

core::Status Server::Listen() {
  std::string addr = impl_->opts.addr;
  std::string host, port;
  if (!addr.empty() && addr.front() == '[') {
    auto close = addr.find(']');
    if (close == std::string::npos || close + 1 >= addr.size() || addr[close + 1] != ':') {
      return core::Fail("listen tcp " + addr + ": address " + addr + ": missing port in address");
    }
    host = addr.substr(1, close - 1);
    port = addr.substr(close + 2);
  } else {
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
  if (::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    return core::Fail(what + "listen: " + ErrnoText(err));
  }
  sockaddr_storage ss{};
  socklen_t sl = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &sl);
  std::lock_guard lock(impl_->mu);
  impl_->listen_fd = fd;
  impl_->bound_addr = SockaddrText(reinterpret_cast<sockaddr*>(&ss));
  if (impl_->wake_fd < 0) impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
  {
    std::lock_guard lock(m.mu);
    if (m.stopping) return core::Fail(kServerClosed);
    if (m.listen_fd < 0) return core::Fail("http: Serve called before Listen");
    m.serving = true;
  }
  if (!m.watcher.joinable()) m.StartWatcher();
  core::Status result = core::Fail(kServerClosed);
  for (;;) {
    m.ReapFinished();
    {
      // Hold back accepting while the connection cap is reached.
      std::unique_lock lock(m.mu);
      m.cv.wait(lock, [&] { return m.stopping || m.conns.size() < m.opts.max_connections; });
      if (m.stopping) break;
    }
    pollfd pfds[2] = {{m.listen_fd, POLLIN, 0}, {m.wake_fd, POLLIN, 0}};
    int r = ::poll(pfds, 2, 1000);
    if (r < 0 && errno != EINTR) {
      result = core::Fail("accept: " + ErrnoText(errno));
      break;
    }
    if (pfds[1].revents) {
      uint64_t v;
      (void)!::read(m.wake_fd, &v, sizeof v);
    }
    {
      std::lock_guard lock(m.mu);
      if (m.stopping) break;
    }
    if (r <= 0 || !(pfds[0].revents & POLLIN)) continue;
    int cfd = ::accept4(m.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        m.Log("http: accept: " + ErrnoText(errno) + "; retrying");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    int one = 1;
    ::setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(m.mu);
    auto conn = std::make_unique<Impl::Conn>();
    Impl::Conn* c = conn.get();
    c->id = m.next_id++;
    c->fd = cfd;
    m.conns.emplace(c->id, std::move(conn));
    c->thread = std::jthread([&m, c] {
      m.ServeConn(*c);
      std::lock_guard lock(m.mu);
      ::shutdown(c->fd, SHUT_RDWR);
      ::close(c->fd);
      c->fd = -1;
      c->state = ConnState::kDone;
      auto it = m.conns.find(c->id);
      if (it != m.conns.end()) {
        m.finished.push_back(std::move(it->second));
        m.conns.erase(it);
      }
      m.cv.notify_all();
    });
  }
  {
    std::lock_guard lock(m.mu);
    if (m.listen_fd >= 0) {
      ::close(m.listen_fd);
      m.listen_fd = -1;
    }
    m.serving = false;
  }
  m.cv.notify_all();
  return result;
}

core::Status Server::Shutdown(const core::Context& ctx) {
  auto& m = *impl_;
  {
    std::unique_lock lock(m.mu);
    m.StopListening(lock);
    for (auto& [id, c] : m.conns) {
      if (c->state == ConnState::kIdle && c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  auto reg = ctx.OnDone([&m] {
    std::lock_guard lock(m.mu);
    m.cv.notify_all();
  });
  bool all_done;
  {
    std::unique_lock lock(m.mu);
    auto pred = [&] { return m.conns.empty() || ctx.Done(); };
    // Wake at the deadline ourselves too rather than only through the context.
    if (auto d = ctx.Deadline()) {
      m.cv.wait_until(lock, *d, pred);
    } else {
      m.cv.wait(lock, pred);
    }
    all_done = m.conns.empty();
  }
  m.ReapFinished();
  if (all_done) return {};
  // Out of time: cut every connection; handlers that honour their context end.
  std::vector<core::CancelFunc> cancels;
  {
    std::lock_guard lock(m.mu);
    for (auto& [id, c] : m.conns) {
      cancels.push_back(c->cancel);
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  for (auto& c : cancels) c();
  return core::Fail(ctx.Err().value_or(core::Error(core::kDeadlineExceeded)));
}

void Server::Close() {
  auto& m = *impl_;
  std::unique_lock lock(m.mu);
  m.StopListening(lock);
  std::vector<core::CancelFunc> cancels;
  for (auto& [id, c] : m.conns) {
    cancels.push_back(c->cancel);
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  lock.unlock();
  for (auto& c : cancels) c();
}

}  // namespace pellucine::httpd
