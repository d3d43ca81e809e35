// Load loop: C connections, each on its own thread, send GET /api/health with
// keep-alive for D seconds; prints requests/s and latency percentiles.
//   http_bench [connections=64] [seconds=3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "httpd/server.h"
#include "httptest/client.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace http = boost::beast::http;
namespace asio = boost::asio;

long RSSKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Result {
  double rps;
  double p50_us, p99_us;
  long errors;
};

Result Load(const std::string& addr, int conns, double seconds) {
  std::mutex mu;
  std::vector<double> lat;
  std::atomic<long> errors{0};
  std::atomic<long> done{0};
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::jthread> threads;
  for (int i = 0; i < conns; ++i) {
    threads.emplace_back([&] {
      std::vector<double> mine;
      auto c = pellucine::httptest::Conn::Dial(addr);
      if (!c) {
        ++errors;
        return;
      }
      while (Clock::now() < end) {
        auto t0 = Clock::now();
        if (!c->Send("GET", "/api/health")) {
          ++errors;
          return;
        }
        auto r = c->Read();
        if (!r || r->status != 200) {
          ++errors;
          return;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      done += static_cast<long>(mine.size());
      std::lock_guard lock(mu);
      lat.insert(lat.end(), mine.begin(), mine.end());
    });
  }
  threads.clear();
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double p) { return lat.empty() ? 0 : lat[static_cast<size_t>(p * (lat.size() - 1))]; };
  return {static_cast<double>(done) / seconds, pct(0.5), pct(0.99), errors.load()};
}

// The floor: a plain synchronous Beast responder, one thread per connection.
class PlainBeast {
 public:
  PlainBeast() : acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::jthread([this] {
      for (;;) {
        asio::ip::tcp::socket s(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(s, ec);
        if (ec || stop_) return;
        std::lock_guard lock(mu_);
        conns_.emplace_back([sock = std::move(s)]() mutable {
          boost::beast::flat_buffer buf;
          for (;;) {
            http::request<http::empty_body> req;
            boost::system::error_code e;
            http::read(sock, buf, req, e);
            if (e) return;
            http::response<http::string_body> res{http::status::ok, req.version()};
            res.set(http::field::content_type, "application/json");
            res.body() = R"({"status":"ok"})";
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            http::write(sock, res, e);
            if (e || !req.keep_alive()) return;
          }
        });
      }
    });
  }
  ~PlainBeast() {
    stop_ = true;
    // Wake the acceptor with one connection, then let it go.
    auto c = pellucine::httptest::Conn::Dial(addr());
    thread_.join();
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::jthread> conns_;
  std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int conns = argc > 1 ? std::atoi(argv[1]) : 64;
  double seconds = argc > 2 ? std::atof(argv[2]) : 3;

  long rss_before = RSSKiB();
  pellucine::api::Deps deps;
  deps.Version = "bench";
  auto assembly = pellucine::api::New(deps);
  pellucine::httpd::ServerOptions o;
  o.addr = "127.0.0.1:0";
  o.handler = assembly->router->AsHandler();
  pellucine::httpd::Server server(o);
  if (!server.Listen()) return 1;
  std::jthread serving([&] { (void)server.Serve(); });
  long rss_idle = RSSKiB();
  std::printf("idle RSS: %ld KiB (process), %ld KiB added by the API and the server\n", rss_idle,
              rss_idle - rss_before);

  auto ours = Load(server.Addr(), conns, seconds);
  std::printf("pellucine /api/health: %.0f req/s  p50 %.0f us  p99 %.0f us  errors %ld  (%d connections)\n",
              ours.rps, ours.p50_us, ours.p99_us, ours.errors, conns);
  server.Close();
  serving.join();

  PlainBeast plain;
  auto floor = Load(plain.addr(), conns, seconds);
  std::printf("plain Beast responder: %.0f req/s  p50 %.0f us  p99 %.0f us  errors %ld\n", floor.rps,
              floor.p50_us, floor.p99_us, floor.errors);
  std::printf("ratio: %.2f\n", floor.rps > 0 ? ours.rps / floor.rps : 0);
  std::fflush(stdout);
  std::_Exit(0);  // the plain responder's connection threads block in reads; skip their teardown
}
