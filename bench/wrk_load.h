// The load loop of the HTTP benchmarks: wrk on processors of its own against
// a server on the others, its requests/s, latency percentiles and the
// server's processor time per request.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pellucine::bench {

// Where results go (main may point it away from standard output).
inline FILE* report = stdout;

inline std::string CPUList(int from, int to) { return std::to_string(from) + "-" + std::to_string(to); }

// Runs argv to its end; its standard output.
inline std::string Capture(const std::vector<std::string>& args) {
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
inline double ProcessCPU(pid_t pid) {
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

inline double SelfCPU() {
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

inline double ToMicros(const std::string& v) {
  double x = std::atof(v.c_str());
  if (v.find("us") != std::string::npos) return x;
  if (v.find("ms") != std::string::npos) return x * 1e3;
  if (v.find('s') != std::string::npos) return x * 1e6;
  return x;
}

// wrk against url with conns connections from its own processors; cpu()
// reads the server's processor time.
inline Result Wrk(const std::string& url, int conns, int seconds, bool new_conn, const std::string& wrk_cpus, int threads,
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

inline void Print(const char* name, const Result& r) {
  std::fprintf(report, "  %-28s %10.0f req/s  p50 %8.0f us  p99 %8.0f us  cpu %6.1f us/req%s\n", name, r.rps, r.p50_us,
               r.p99_us, r.cpu_us_per_req, r.errors ? "  (socket errors or non-2xx)" : "");
}

inline void Ratio(const char* what, const Result& ours, const Result& theirs) {
  auto div = [](double a, double b) { return b > 0 ? a / b : 0; };
  std::fprintf(report, "  %-28s req/s %.2fx  p50 %.2fx  p99 %.2fx  cpu/req %.2fx\n", what, div(ours.rps, theirs.rps),
               div(ours.p50_us, theirs.p50_us), div(ours.p99_us, theirs.p99_us),
               div(ours.cpu_us_per_req, theirs.cpu_us_per_req));
}

// The processors split for a load run: the server (this process) on the
// first half, wrk on the rest.
struct LoadSplit {
  std::string server_cpus, wrk_cpus;
  int server_count = 1, wrk_threads = 1;
};

// Sends results to the original standard output and the server's log lines
// (the real logger, as in production) to /dev/null, pins this process to the
// server's processors, ignores SIGPIPE and takes every descriptor allowed.
inline LoadSplit PrepareLoad() {
  int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  report = ::fdopen(out, "w");
  std::setvbuf(report, nullptr, _IOLBF, 0);
  int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, STDOUT_FILENO);

  int ncpu = static_cast<int>(std::thread::hardware_concurrency());
  if (ncpu < 2) ncpu = 2;
  int half = ncpu / 2;
  LoadSplit split{CPUList(0, half - 1), CPUList(half, ncpu - 1), half, std::max(1, ncpu - half)};
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < half; ++i) CPU_SET(i, &set);
  ::sched_setaffinity(0, sizeof set, &set);  // this process's threads, the server's included
  ::signal(SIGPIPE, SIG_IGN);
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  return split;
}

}  // namespace pellucine::bench
