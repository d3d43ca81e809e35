// Direct-play streaming over loopback, in one run, with wrk as the load
// generator on processors of its own and every request counted into a play:
//   - the full middleware chain and file stream against a bare sendfile(2)
//     responder serving the same file, at 1 and 10 connections: throughput
//     and CPU per request (aim: at least 0.9x the bare responder);
//   - the kernel copy against the buffered copy through the same handler,
//     at 10 connections.
//   stream_bench [seconds=5] [MiB=16]
// Needs wrk on PATH (Debian: wrk; `make bench` installs it).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/playback.h"
#include "api_server.h"
#include "core/log_output.h"
#include "db/db.h"
#include "db/testdb.h"
#include "httptest/client.h"
#include "wrk_load.h"

namespace {

namespace fs = std::filesystem;
using namespace pellucine;
using namespace pellucine::bench;

// Takes a lock per batch, as the activity tracker does.
class CountingTracker : public api::PlayTracker {
 public:
  // CheckStream admits every stream and AddBytes always returns true, so the tracker only adds its
  // lock and its count to the streamed path.
  core::Status CheckStream(const std::string&, int64_t, int64_t) override { return {}; }
  bool AddBytes(const std::string&, int64_t n) override {
    std::lock_guard l(mu_);
    bytes_ += n;
    return true;
  }
  void MarkServerPaced(const std::string&, uint64_t) override {}
  // Read under the same lock at the end, for the total counted over all runs.
  int64_t bytes() {
    std::lock_guard l(mu_);
    return bytes_;
  }

 private:
  std::mutex mu_;
  int64_t bytes_ = 0;
};

// The floor: reads a request head, answers with the whole file by
// sendfile(2), one thread per connection, keep-alive.
class BareSendfile {
 public:
  explicit BareSendfile(std::string path) : path_(std::move(path)) {
    size_ = static_cast<int64_t>(fs::file_size(path_));
    // The zeroed address binds loopback port 0, so the kernel picks a free port; getsockname below
    // reads it into port_.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1024);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The 100 ms poll lets a stop request be noticed with no connection pending. Each accepted
    // socket gets its own thread in conns_, which mu_ guards because the destructor clears it.
    accepting_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::lock_guard l(mu_);
        conns_.emplace_back([this, c](std::stop_token st) { Serve(c, st); });
      }
    });
  }
  ~BareSendfile() {
    // Assigning an empty jthread stops and joins the accept loop first, so no connection can be
    // added while the rest are stopped. Clearing conns_ then joins each connection thread before
    // the listener closes.
    accepting_ = {};
    std::lock_guard l(mu_);
    for (auto& t : conns_) t.request_stop();
    conns_.clear();
    ::close(listener_);
  }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Every complete request head in the buffer, pipelined ones included, gets the same header and
  // the whole file from offset 0, whatever path was asked. A read that returns zero or fails, a
  // short header send, or a sendfile that makes no progress ends the connection.
  void Serve(int c, std::stop_token stop) {
    int f = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(size_) + "\r\n\r\n";
    std::string in;
    char buf[4096];
    while (!stop.stop_requested()) {
      pollfd p{c, POLLIN, 0};
      // A timeout goes back to the loop, so the stop token is checked at least every 100 ms.
      if (::poll(&p, 1, 100) == 0) continue;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t end;
      bool ok = true;
      while (ok && (end = in.find("\r\n\r\n")) != std::string::npos) {
        in.erase(0, end + 4);
        ok = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
        off_t off = 0;
        while (ok && off < size_) ok = ::sendfile(c, f, &off, static_cast<size_t>(size_ - off)) > 0;
      }
      if (!ok) break;
    }
    ::close(f);
    ::close(c);
  }

  std::string path_;
  int64_t size_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::jthread> conns_;
  std::jthread accepting_;
};

// The file stream handler alone on an HTTP server; buffered: through a
// writer without the kernel copy, as upload pacing gives it.
class HandlerOnly {
 public:
  HandlerOnly(std::shared_ptr<const api::PlaybackDeps> deps, std::string id, bool buffered)
      : deps_(std::move(deps)), id_(std::move(id)), buffered_(buffered), server_(Options()) {
    (void)server_.Listen();
    serving_ = std::jthread([this] { (void)server_.Serve(); });
  }
  ~HandlerOnly() {
    // Close comes first so that Serve returns and the join can finish.
    server_.Close();
    serving_.join();
  }
  std::string addr() const { return server_.Addr(); }

 private:
  httpd::ServerOptions Options() {
    httpd::ServerOptions o;
    o.addr = "127.0.0.1:0";
    // High enough that ten loopback connections from one address are never refused.
    o.max_connections_per_ip = 4096;
    o.handler = [this](httpd::ResponseWriter& w, httpd::Request& r) {
      // The handler sets the file id itself, since no router runs in front of it to take the id
      // from the path.
      r.params = {{"id", id_}};
      if (!buffered_) return api::streamFile(w, r, *deps_);
      httpd::WrappedWriter plain(w);
      api::streamFile(plain, r, *deps_);
    };
    return o;
  }
  std::shared_ptr<const api::PlaybackDeps> deps_;
  std::string id_;
  bool buffered_;
  httpd::Server server_;
  std::jthread serving_;
};

void PrintStream(const char* name, const Result& r, int64_t size) {
  // MiB/s is requests per second times the file size; a 16 MiB file at 10 req/s shows 160 MiB/s.
  std::fprintf(report, "  %-28s %8.1f MiB/s  %7.1f req/s  cpu %8.0f us/req%s\n", name,
               r.rps * static_cast<double>(size) / (1 << 20), r.rps, r.cpu_us_per_req,
               r.errors ? "  (socket errors or non-2xx)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  int64_t mib = argc > 2 ? std::atoll(argv[2]) : 16;
  // PrepareLoad splits the processors between the servers and wrk, as the line printed below
  // reports.
  const LoadSplit split = PrepareLoad();

  fs::path dir = fs::temp_directory_path() / ("stream-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "films");
  const std::string file = (dir / "films" / "Film.mp4").string();
  {
    std::mt19937_64 rng(7);
    // 2^17 64-bit words are exactly one MiB, and they are written mib times from a fixed seed, so
    // the file has the same contents in every run.
    std::vector<uint64_t> block(1 << 17);
    std::ofstream out(file, std::ios::binary);
    for (int64_t i = 0; i < mib; ++i) {
      for (auto& v : block) v = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  // Matches the bytes written above: mib blocks of one MiB each.
  const int64_t size = mib << 20;

  core::Context ctx;
  auto database = db::testing::OpenMigrated((dir / "pellucine.db").string());
  if (!database) {
    std::fprintf(report, "database did not open\n");
    return 1;
  }
  api::PlaybackAreaQueries q(**database);
  auto lib = q.CreateLibrary(ctx, "movie", "Films", (dir / "films").string());
  db::UpsertMediaFileParams p;
  p.LibraryID = lib ? lib->ID : 0;
  p.Path = file;
  p.Size = size;
  p.Mtime = "2024-01-01T00:00:00.000Z";
  p.Parsed = "{}";
  p.LastSeenAt = p.Mtime;
  p.AddedAt = p.Mtime;
  auto row = q.UpsertMediaFile(ctx, p);
  if (!row) {
    std::fprintf(report, "file row not written: %s\n", row.error().message().c_str());
    return 1;
  }
  const std::string id = std::to_string(row->ID);
  // Every server is sent this same path; BareSendfile ignores it, and HandlerOnly takes the id
  // from id_.
  const std::string path = "/api/files/" + id + "/stream?play=0123456789abcdef";

  auto tracker = std::make_shared<CountingTracker>();
  auto playback = std::make_shared<api::PlaybackDeps>(q);
  playback->Activity = tracker;
  auto deps = APIServer::BaseDeps();
  deps.Playback = playback;
  APIServer server(std::move(deps));
  if (!server.Start()) return 1;
  // A HEAD request must answer 200 before any load runs, so a broken chain stops the run before
  // any figures are printed.
  auto check = httptest::Do(server.Addr(), "HEAD", path);
  if (!check || check->status != 200) {
    std::fprintf(report, "the stream does not answer\n");
    return 1;
  }
  std::fprintf(report, "servers on processors %s, wrk on %s; a %lld MiB file; %d s per run\n",
               split.server_cpus.c_str(), split.wrk_cpus.c_str(), static_cast<long long>(mib), seconds);

  BareSendfile bare(file);
  auto cpu = [] { return SelfCPU(); };
  for (int conns : {1, 10}) {
    std::fprintf(report, "keep-alive, %d connection%s\n", conns, conns == 1 ? "" : "s");
    // wrk never gets more threads than connections.
    int threads = std::min(conns, split.wrk_threads);
    // The chain and the floor run one after the other with the same connections, duration and
    // processors, so Ratio compares like with like.
    auto ours = Wrk("http://" + server.Addr() + path, conns, seconds, false, split.wrk_cpus, threads, cpu);
    PrintStream("pellucine (chain, counted)", ours, size);
    auto floor = Wrk("http://" + bare.addr() + path, conns, seconds, false, split.wrk_cpus, threads, cpu);
    PrintStream("bare sendfile(2)", floor, size);
    Ratio("pellucine / bare sendfile", ours, floor);
  }

  std::fprintf(report, "kernel copy against buffered copy, keep-alive, 10 connections\n");
  int threads = std::min(10, split.wrk_threads);
  Result kernel, buffered;
  {
    HandlerOnly h(playback, id, false);
    kernel = Wrk("http://" + h.addr() + path, 10, seconds, false, split.wrk_cpus, threads, cpu);
  }
  {
    HandlerOnly h(playback, id, true);
    buffered = Wrk("http://" + h.addr() + path, 10, seconds, false, split.wrk_cpus, threads, cpu);
  }
  PrintStream("kernel copy", kernel, size);
  PrintStream("buffered copy", buffered, size);
  Ratio("kernel / buffered", kernel, buffered);
  // Counts bytes from the chain and handler runs only; the bare responder never reports to the
  // tracker.
  std::fprintf(report, "bytes counted into the play: %lld MiB\n", static_cast<long long>(tracker->bytes() >> 20));
  std::fflush(report);
  server.Stop();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing at the end of the run.
  fs::remove_all(dir, ec);
  core::FlushLogs();
  return 0;
}
