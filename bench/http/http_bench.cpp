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

#include "api/api.h"
#include "core/log.h"
#include "core/log_output.h"
#include "httpd/server.h"
#include "httptest/client.h"

extern char** environ;

namespace {

namespace http = boost::beast::http;
namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace httptest = pellucine::httptest;

FILE* report = stdout;

std::string CPUList(int from, int to) { return std::to_string(from) + "-" + std::to_string(to); }

// Runs argv to its end; its standard output.
std::string Capture(const std::vector<std::string>& args) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::waitpid(pid, nullptr, 0);
  }
  ::close(pipefd[0]);
  return out;
}

// Processor time (user + system) of a process and its live children, in seconds.
double ProcessCPU(pid_t pid) {
  double total = 0;
  long tick = ::sysconf(_SC_CLK_TCK);
  std::vector<pid_t> pids = {pid};
  std::ifstream kids("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t k; kids >> k;) pids.push_back(k);
  for (pid_t p : pids) {
    std::ifstream f("/proc/" + std::to_string(p) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ut = 0, st = 0;
    for (int i = 3; rest >> field; ++i) {
      if (i == 14) ut = std::stod(field);
      if (i == 15) {
        st = std::stod(field);
        break;
      }
    }
    total += (ut + st) / static_cast<double>(tick);
  }
  return total;
}

double SelfCPU() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double rps = 0;
  double p50_us = 0, p99_us = 0;
  double cpu_us_per_req = 0;
  long errors = 0;
};

double ToMicros(const std::string& v) {
  double x = std::atof(v.c_str());
  if (v.find("us") != std::string::npos) return x;
  if (v.find("ms") != std::string::npos) return x * 1e3;
  if (v.find('s') != std::string::npos) return x * 1e6;
  return x;
}

// wrk against url with conns connections from its own processors; cpu()
// reads the server's processor time.
Result Wrk(const std::string& url, int conns, int seconds, bool new_conn, const std::string& wrk_cpus, int threads,
           const std::function<double()>& cpu) {
  std::vector<std::string> args = {"taskset", "-c", wrk_cpus, "wrk", "-t", std::to_string(threads), "-c",
                                   std::to_string(conns), "-d", std::to_string(seconds) + "s", "--latency"};
  if (new_conn) {
    args.push_back("-H");
    args.push_back("Connection: close");
  }
  args.push_back(url);
  double cpu0 = cpu();
  std::string out = Capture(args);
  double cpu1 = cpu();
  Result r;
  std::istringstream in(out);
  std::string line;
  double total = 0;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string a, b;
    l >> a >> b;
    if (a == "50%") r.p50_us = ToMicros(b);
    if (a == "99%") r.p99_us = ToMicros(b);
    if (a == "Requests/sec:") r.rps = std::atof(b.c_str());
    if (line.find("requests in") != std::string::npos) total = std::atof(a.c_str());
    if (a == "Socket" || a == "Non-2xx") r.errors += 1;
  }
  if (total > 0) r.cpu_us_per_req = (cpu1 - cpu0) * 1e6 / total;
  if (r.rps == 0) std::fprintf(report, "wrk said:\n%s\n", out.c_str());
  return r;
}

void Print(const char* name, const Result& r) {
  std::fprintf(report, "  %-28s %10.0f req/s  p50 %8.0f us  p99 %8.0f us  cpu %6.1f us/req%s\n", name, r.rps, r.p50_us,
               r.p99_us, r.cpu_us_per_req, r.errors ? "  (socket errors or non-2xx)" : "");
}

void Ratio(const char* what, const Result& ours, const Result& theirs) {
  auto div = [](double a, double b) { return b > 0 ? a / b : 0; };
  std::fprintf(report, "  %-28s req/s %.2fx  p50 %.2fx  p99 %.2fx  cpu/req %.2fx\n", what, div(ours.rps, theirs.rps),
               div(ours.p50_us, theirs.p50_us), div(ours.p99_us, theirs.p99_us),
               div(ours.cpu_us_per_req, theirs.cpu_us_per_req));
}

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
  // Results go to the original standard output; the server's log lines (the
  // real logger, as in production) go to /dev/null.
  int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  report = ::fdopen(out, "w");
  std::setvbuf(report, nullptr, _IOLBF, 0);
  int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, STDOUT_FILENO);

  int ncpu = static_cast<int>(std::thread::hardware_concurrency());
  if (ncpu < 2) ncpu = 2;
  int half = ncpu / 2;
  std::string server_cpus = CPUList(0, half - 1), wrk_cpus = CPUList(half, ncpu - 1);
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < half; ++i) CPU_SET(i, &set);
  ::sched_setaffinity(0, sizeof set, &set);  // this process's threads, the server's included
  ::signal(SIGPIPE, SIG_IGN);
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);

  pellucine::api::Deps deps;
  deps.Version = "bench";
  deps.Log = pellucine::core::NewLogger("info", "text");
  auto assembly = pellucine::api::New(deps);
  pellucine::httpd::ServerOptions o;
  o.addr = "127.0.0.1:0";
  o.handler = assembly->router->AsHandler();
  o.max_connections_per_ip = 4096;  // every load connection comes from 127.0.0.1
  pellucine::httpd::Server server(o);
  if (!server.Listen()) return 1;
  std::jthread serving([&] { (void)server.Serve(); });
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
  int threads = std::max(1, ncpu - half);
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
  server.Close();
  serving.join();
  PlainBeast plain(body);
  auto floor = Wrk("http://" + plain.addr() + "/api/health", 64, seconds, false, wrk_cpus, threads, ours_cpu);
  Print("plain Beast responder", floor);
  Ratio("full chain / plain Beast", chain, floor);
  std::fflush(report);
  pellucine::core::FlushLogs();
  std::_Exit(0);  // the plain responder's connection threads block in reads; skip their teardown
}
