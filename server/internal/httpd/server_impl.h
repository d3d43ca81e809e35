// What the server's units share: the I/O threads and their contexts, the
// listener, the registry of open connections, the worker pool and the
// hang-up watch. Internal to httpd.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "httpd/server.h"
#include "httpd/worker_pool.h"

namespace pellucine::httpd {

class Connection;

struct Server::Impl {
  explicit Impl(ServerOptions o);
  ~Impl();

  ServerOptions opts;
  std::atomic<bool> stopping{false};

  // I/O: one context per thread; a connection lives on one of them.
  std::vector<std::unique_ptr<boost::asio::io_context>> iocs;
  std::vector<std::jthread> io_threads;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor;  // on iocs[0]
  std::optional<boost::asio::steady_timer> accept_retry;
  size_t next_ioc = 0;
  std::unique_ptr<WorkerPool> pool;

  mutable std::mutex mu;
  std::condition_variable_any cv;  // connections ended, serving ended
  int listen_fd = -1;
  std::string bound_addr;
  bool serving = false;
  bool accept_paused = false;  // the connection cap is reached
  uint64_t next_id = 1;
  std::unordered_map<uint64_t, std::shared_ptr<Connection>> conns;
  std::unordered_map<std::string, size_t> per_ip;

  // Accept errors are logged at most once a second, with how many there were.
  std::chrono::steady_clock::time_point accept_logged{};
  uint64_t accept_errors = 0;

  // The hang-up watch: tells a running request that its client went away.
  int epoll_fd = -1;
  int epoll_wake = -1;
  std::jthread watcher;

  void Log(std::string_view msg) const;
  void StartIO();
  void StopIO();
  void Accept();
  void OnAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket sock);
  void WatchLoop(std::stop_token st);
  // Closes the listener on its own thread and waits until it is closed.
  void StopAccepting();
  // Forgets a connection that is closing; called on its I/O thread.
  void Remove(uint64_t id, const std::string& ip);
};

}  // namespace pellucine::httpd
