// GET /api/health over loopback, in one run, against nginx serving a file of
// the same size and against a plain Beast responder, with wrk as the load
// generator on processors of its own:
//   - keep-alive at 64 and 512 connections, and a new connection per request,
//     ours against nginx: requests/s, p50/p99 latency and CPU per request;
//   - keep-alive at 64 connections, the full middleware chain against a
//     plain Beast responder.
// The servers share the first half of the processors, wrk gets the rest.
//   http_bench [seconds=5]
// Needs wrk and nginx on PATH (Debian: wrk, nginx-light; `make bench`
// installs them).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_server.h"
#include "core/log_output.h"
#include "httptest/client.h"
#include "wrk_load.h"

extern char** environ;

namespace {

namespace http = boost::beast::http;
namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace httptest = pellucine::httptest;

using namespace pellucine::bench;

// nginx in the foreground, serving body at /api/health from a temporary root.
class Nginx {
 public:
  Nginx(const std::string& body, const std::string& cpus, int workers) {
    dir_ = fs::temp_directory_path() / ("http-bench-nginx-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "root" / "api");
    std::ofstream(dir_ / "root" / "api" / "health") << body;
    port_ = FreePort();
    std::ofstream conf(dir_ / "nginx.conf");
    conf << "worker_processes " << workers << ";\ndaemon off;\npid " << (dir_ / "nginx.pid").string()
         << ";\nerror_log " << (dir_ / "error.log").string() << ";\n"
         << "events { worker_connections 8192; }\n"
         << "http {\n  access_log off;\n  keepalive_requests 100000000;\n  keepalive_timeout 120s;\n"
         << "  client_body_temp_path " << (dir_ / "tmp").string() << ";\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << " backlog=4096;\n    root " << (dir_ / "root").string()
         << ";\n    location = /api/health { default_type application/json; }\n  }\n}\n";
    conf.close();
    std::vector<std::string> args = {"taskset", "-c", cpus, "nginx", "-c", (dir_ / "nginx.conf").string(), "-p",
                                     dir_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "taskset", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // taskset execs nginx in the same process; wait until it answers.
    for (int i = 0; i < 100 && !httptest::Conn::Dial(addr()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGQUIT);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return pid_ > 0 && httptest::Conn::Dial(addr()).has_value(); }
  pid_t pid() const { return pid_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  static int FreePort() {
    asio::io_context ioc;
    asio::ip::tcp::acceptor a(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
  }
  fs::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The floor: a plain synchronous Beast responder, one thread per connection.
class PlainBeast {
 public:
  explicit PlainBeast(std::string body) : body_(std::move(body)), acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this] {
      for (;;) {
        asio::ip::tcp::socket s(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec || stop_) return;
        std::thread([sock = std::move(s), this]() mutable {
          boost::beast::flat_buffer buf;
          for (;;) {
            http::request<http::empty_body> req;
            boost::system::error_code e;
            http::read(sock, buf, req, e);
            if (e) return;
            http::response<http::string_body> res{http::status::ok, req.version()};
            res.set(http::field::content_type, "application/json");
            res.body() = body_;
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            http::write(sock, res, e);
            if (e || !req.keep_alive()) return;
          }
        }).detach();
      }
    });
  }
  ~PlainBeast() {
    stop_ = true;
    auto c = httptest::Conn::Dial(addr());  // wakes the acceptor
    thread_.join();
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string body_;
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const LoadSplit split = PrepareLoad();
  const std::string& server_cpus = split.server_cpus;
  const std::string& wrk_cpus = split.wrk_cpus;
  const int half = split.server_count;

  APIServer server(APIServer::BaseDeps());
  if (!server.Start()) return 1;
  auto health = httptest::Do(server.Addr(), "GET", "/api/health");
  if (!health) return 1;
  const std::string body = health->body;
  std::fprintf(report, "servers on processors %s, wrk on %s; /api/health answers %zu bytes; %d s per run\n",
               server_cpus.c_str(), wrk_cpus.c_str(), body.size(), seconds);

  auto nginx_holder = std::make_unique<Nginx>(body, server_cpus, half);
  Nginx& nginx = *nginx_holder;
  if (!nginx.ok()) {
    std::fprintf(report, "nginx did not start (is nginx-light installed?)\n");
    return 1;
  }
  auto ours_cpu = [] { return SelfCPU(); };
  auto nginx_cpu = [&] { return ProcessCPU(nginx.pid()); };
  const int threads = split.wrk_threads;
  struct Case {
    const char* name;
    int conns;
    bool new_conn;
  };
  for (Case c : {Case{"keep-alive, 64 connections", 64, false}, Case{"keep-alive, 512 connections", 512, false},
                 Case{"new connection per request", 64, true}}) {
    std::fprintf(report, "%s\n", c.name);
    auto ours = Wrk("http://" + server.Addr() + "/api/health", c.conns, seconds, c.new_conn, wrk_cpus, threads, ours_cpu);
    Print("pellucine", ours);
    auto theirs =
        Wrk("http://" + nginx.addr() + "/api/health", c.conns, seconds, c.new_conn, wrk_cpus, threads, nginx_cpu);
    Print("nginx", theirs);
    Ratio("pellucine / nginx", ours, theirs);
    std::fflush(report);
  }

  nginx_holder.reset();

  std::fprintf(report, "full middleware chain against a plain Beast responder, keep-alive, 64 connections\n");
  auto chain = Wrk("http://" + server.Addr() + "/api/health", 64, seconds, false, wrk_cpus, threads, ours_cpu);
  Print("pellucine (full chain)", chain);
  server.Stop();
  PlainBeast plain(body);
  auto floor = Wrk("http://" + plain.addr() + "/api/health", 64, seconds, false, wrk_cpus, threads, ours_cpu);
  Print("plain Beast responder", floor);
  Ratio("full chain / plain Beast", chain, floor);
  std::fflush(report);
  pellucine::core::FlushLogs();
  std::_Exit(0);  // the plain responder's connection threads block in reads; skip their teardown
}
