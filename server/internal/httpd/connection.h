// One client connection. Its I/O thread waits for requests, reads their heads
// and enforces the idle and header deadlines; a worker runs the request
// (body, handler, answer) and hands the connection back for the next one.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/context.h"
#include "httpd/response_writer.h"
#include "httpd/server_impl.h"

namespace pellucine::httpd {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& srv, boost::asio::io_context& ioc, boost::asio::ip::tcp::socket sock, std::string peer,
             std::string ip, uint64_t id);

  // On the connection's I/O thread.
  void Start();
  // On the I/O thread: closes the connection unless a request is running.
  void CloseIfIdle();
  // Any thread, with the server's lock held (the socket is open then): shuts
  // the socket down when a worker waits on it, or always when all is set.
  // With all, it also returns what ends the running request's context, to
  // be called once the lock is let go.
  core::CancelFunc Cut(bool all);
  // From the hang-up watch: the peer closed its side (full: reset or both
  // sides closed).
  void PeerHangup(bool full);

  uint64_t id() const { return id_; }
  int fd() { return sock_.native_handle(); }
  boost::asio::io_context::executor_type executor() { return executor_; }

 private:
  enum class State { kIdle, kReading, kActive, kClosed };

  void WaitForRequest();
  void ReadHead();
  void OnHead(boost::system::error_code ec);
  // Arms the deadline of the current wait; it cancels the socket's
  // operations when it passes.
  void Arm(std::chrono::milliseconds d);
  void Disarm();
  void RunRequest();  // on a worker
  void ServeRequest(SocketIO& io, bool& keep_alive);
  void AfterRequest(bool keep_alive);
  // Answers status without reading on and closes after the client has had a
  // moment to read it.
  void Refuse(int status, std::string_view body);
  void Linger();
  void Close();

  Server::Impl& srv_;
  boost::asio::io_context::executor_type executor_;
  boost::asio::ip::tcp::socket sock_;
  boost::asio::steady_timer timer_;
  uint64_t timer_gen_ = 0;
  boost::beast::flat_buffer buf_;
  std::optional<RequestParser> parser_;
  const std::string peer_;
  const std::string ip_;
  const uint64_t id_;
  bool first_ = true;
  std::atomic<State> state_{State::kIdle};
  std::atomic<bool> blocked_{false};

  // The running request, shared with the hang-up watch.
  std::mutex req_mu_;
  core::CancelFunc cancel_;
  bool active_ = false;
  bool answered_ = false;  // the answer's head has gone out
};

}  // namespace pellucine::httpd
