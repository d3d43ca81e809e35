// A plain HTTP/1.1 server. A few I/O threads accept connections, keep idle
// ones, read request heads and enforce every deadline; complete requests run
// on a pool of reused worker threads, so handlers may block. Each request has
// a Context that ends when the client goes away or the server's base context
// ends; bodies stream both ways with a deadline on every read and write; the
// shut-down is graceful but prompt. Handlers see only the types below.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "httpd/header.h"

namespace pellucine::httpd {

// Serve's result after Shutdown or Close.
inline constexpr core::Code kServerClosed{"http: Server closed"};
// A request body longer than the reader's limit.
inline constexpr core::Code kBodyTooLarge{"http: request body too large"};
// A write after the client went away, or past the declared length.
inline constexpr core::Code kWriteFailed{"http: write failed"};

// The source of a request body, read on demand from the connection.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to n bytes; 0 at the end of the body.
  virtual core::Result<size_t> Read(char* buf, size_t n) = 0;
};

struct Request {
  std::string method;
  std::string target;     // the request-target as sent
  std::string path;       // decoded path, always beginning with "/"
  std::string raw_query;  // text after "?", not decoded
  std::string proto = "HTTP/1.1";
  std::string host;         // the Host header
  std::string remote_addr;  // "ip:port" of the peer
  // The client's own address as a trusted classifier decided it (without
  // port); empty until a middleware sets it.
  std::string client_ip;
  Header header;
  int64_t content_length = -1;  // -1 when unknown (chunked) or absent
  // Ends when the client goes away, the request finishes, or the server's
  // base context ends. Middlewares may replace it with a child.
  core::Context ctx;
  // Values of path segments bound by the router.
  std::vector<std::pair<std::string, std::string>> params;
  BodyReader* body = nullptr;

  // Reads up to n body bytes; 0 at the end (also for a request without body).
  core::Result<size_t> ReadBody(char* buf, size_t n);
  // The whole body; kBodyTooLarge once more than limit bytes arrive.
  core::Result<std::string> ReadAll(size_t limit);

  std::string Param(std::string_view name) const;
  // Decoded query values of name, in order.
  std::vector<std::string> QueryValues(std::string_view name) const;
  std::string Query(std::string_view name) const;
  bool HasQuery(std::string_view name) const;

  // Per-request values that middlewares hand to later links and handlers.
  template <class T>
  void SetValue(T value) {
    values_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  T* Value() {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  const T* Value() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  std::map<std::type_index, std::any> values_;
};

// Writes one response. Headers set before the first Write or WriteHeader are
// sent; later changes are ignored. Without a Content-Length a response that
// outgrows a small buffer (or is flushed) is sent chunked.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual Header& header() = 0;
  // Only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Sends (or buffers) body bytes, writing status 200 first when none was.
  virtual core::Result<size_t> Write(std::string_view data) = 0;
  // Sends what is buffered, headers included, to the client now.
  virtual core::Status Flush() = 0;
  // Sends n bytes of the open file fd from offset as body bytes, straight
  // from the page cache, when the answer goes to the client untransformed
  // with a declared Content-Length; false when it cannot (nothing was
  // written: the caller copies the bytes through Write instead).
  virtual core::Result<bool> SendFile(int fd, int64_t offset, int64_t n) {
    (void)fd, (void)offset, (void)n;
    return false;
  }
};

// Forwards every call; middlewares derive from it and override what they change.
class WrappedWriter : public ResponseWriter {
 public:
  explicit WrappedWriter(ResponseWriter& inner) : inner_(inner) {}
  Header& header() override { return inner_.header(); }
  void WriteHeader(int status) override { inner_.WriteHeader(status); }
  core::Result<size_t> Write(std::string_view data) override { return inner_.Write(data); }
  core::Status Flush() override { return inner_.Flush(); }
  ResponseWriter& inner() { return inner_; }

 protected:
  ResponseWriter& inner_;
};

// Records the status and the number of body bytes that passed through.
class StatusRecorder : public WrappedWriter {
 public:
  using WrappedWriter::WrappedWriter;
  void WriteHeader(int status) override;
  core::Result<size_t> Write(std::string_view data) override;
  core::Status Flush() override;
  core::Result<bool> SendFile(int fd, int64_t offset, int64_t n) override;
  int status() const { return status_ == 0 ? 200 : status_; }
  bool wrote() const { return status_ != 0; }
  uint64_t bytes() const { return bytes_; }

 private:
  int status_ = 0;
  uint64_t bytes_ = 0;
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

// Writes status and text as a plain-text answer.
void WriteText(ResponseWriter& w, int status, std::string_view text);
// The standard reason phrase of a status ("Not Found"); "" when unknown.
std::string StatusText(int status);

struct ServerOptions {
  // host:port; "[::1]:80" for IPv6 literals; ":port" or "" host for every interface.
  std::string addr;
  Handler handler;
  // The context every request's context derives from.
  core::Context base_context;
  // The whole request head must arrive within this.
  std::chrono::milliseconds read_header_timeout{std::chrono::seconds(10)};
  // A kept-alive connection with no request for this long is closed.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(120)};
  // A request body that brings no byte for this long ends the request.
  std::chrono::milliseconds body_read_timeout{std::chrono::seconds(10)};
  // A write that the client takes no byte of for this long ends the request:
  // progress counts, not total time, so a slow steady reader streams on.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(15)};
  // Connections beyond this wait in the kernel's backlog until one ends.
  size_t max_connections = 16384;
  // Connections from one address beyond this are refused with 503.
  size_t max_connections_per_ip = 256;
  // The request head's bytes; more is refused with 431. Kept below the
  // 64 KiB a single header field may have in the parser.
  size_t max_header_bytes = 32 * 1024;
  // Requests that run at once; more wait for a free worker.
  size_t max_workers = 512;
  // I/O threads; 0 picks from the processor count (1 to 4).
  size_t io_threads = 0;
  // Where the server reports handler failures and its own troubles.
  std::function<void(std::string_view)> error_log;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();  // closes everything still open and joins every thread
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; "listen tcp <addr>: bind: address already in use" etc.
  core::Status Listen();
  // The bound address ("127.0.0.1:34567"), once listening.
  std::string Addr() const;
  // Accepts until Shutdown or Close; then fails with kServerClosed.
  core::Status Serve();
  core::Status ListenAndServe();
  // Stops accepting, closes idle connections and waits for requests in
  // progress until ctx ends; then closes the rest and fails with ctx's error.
  core::Status Shutdown(const core::Context& ctx);
  // Closes the listener and every connection at once.
  void Close();
  size_t ActiveConnections() const;

 private:
  friend class Connection;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellucine::httpd
