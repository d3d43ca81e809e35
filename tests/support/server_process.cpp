/*
 * Runs the server binary named by PELLUCINE_BIN as a child process with "serve" and talks to it
 * over loopback HTTP. The child gets the test's environment without any PELLUCINE_ variables, plus
 * its data directory, port, host and any extras. Its stdout and stderr share one pipe, which
 * ServerProcess collects into output_ for WaitFor and WaitForLine; Wait and Stop reap the child.
 * Do sends one HTTP/1.1 request with Connection: close and decodes the answer through ParseReply.
 * CookieOf turns a Set-Cookie header into a Cookie header for later calls to Do.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace pellucine::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string s) {
  // The unsigned char cast keeps tolower defined for bytes above 127; header names are stored
  // lowercased, so Header lookups ignore case.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Port 0 asks the kernel for any free port.
sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Follows the shell convention for a signal death: SIGKILL (9) gives 137.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // This is the port the kernel chose for the bind to port 0; once the socket is closed, the
  // server can bind it.
  return ntohs(a.sin_port);
}

// With a launcher, its first word is looked up on PATH and the server path and "serve" follow as
// arguments; without one, the binary runs directly.
ServerProcess::ServerProcess(const std::string& data_dir, int port, std::vector<std::string> extra_env,
                             std::vector<std::string> launcher) {
  const char* bin = std::getenv("PELLUCINE_BIN");
  if (bin == nullptr || *bin == '\0') throw std::runtime_error("PELLUCINE_BIN is not set");
  int out[2], in[2];
  // Both pipes are close-on-exec, so the child keeps only the copies dup2 places on 0, 1 and 2.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe for the server's output");
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe for the server's input");
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("PELLUCINE_")) env.emplace_back(*e);
  env.push_back("PELLUCINE_DATA_DIR=" + data_dir);
  env.push_back("PELLUCINE_PORT=" + std::to_string(port));
  env.push_back("PELLUCINE_HOST=127.0.0.1");
  for (auto& e : extra_env) env.push_back(std::move(e));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = bin;
  std::string serve = "serve";
  std::vector<char*> argv;
  for (auto& a : launcher) argv.push_back(a.data());
  argv.push_back(path.data());
  argv.push_back(serve.data());
  argv.push_back(nullptr);
  int rc = launcher.empty() ? ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data())
                            : ::posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(in[0]);
  out_ = out[0];
  in_ = in[1];
  if (rc != 0) {
    ::close(out_);
    ::close(in_);
    throw std::runtime_error(std::string("start ") + argv[0] + ": " + std::to_string(rc));
  }
}

ServerProcess::~ServerProcess() {
  // A child that has not been reaped yet is killed and reaped, so it never outlives the object.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  if (in_ >= 0) ::close(in_);
}

// Makes one poll and one read of at most 4096 bytes; it returns false on the deadline, a poll
// timeout, end-of-file or an error.
bool ServerProcess::ReadSome(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{out_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
  char buf[4096];
  ssize_t n = ::read(out_, buf, sizeof buf);
  if (n <= 0) return false;
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

bool ServerProcess::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // The search covers everything collected so far, so text printed before the call also counts.
  while (output_.find(text) == std::string::npos)
    if (!ReadSome(deadline)) return false;
  return true;
}

// Returns the offset of the first complete line at or after `from` that contains every text;
// passing a returned offset plus one resumes after that line. A partial last line is only checked
// once its newline arrives.
size_t ServerProcess::WaitForLine(const std::vector<std::string>& texts, size_t from,
                                  std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    for (size_t start = from; start < output_.size();) {
      size_t end = output_.find('\n', start);
      if (end == std::string::npos) break;
      std::string_view line(output_.data() + start, end - start);
      bool all = true;
      for (const auto& t : texts) all = all && line.find(t) != std::string_view::npos;
      if (all) return start;
      start = end + 1;
    }
    if (!ReadSome(deadline)) return std::string::npos;
  }
}

void ServerProcess::Signal(int sig) { ::kill(pid_, sig); }

void ServerProcess::CloseStdin() {
  if (in_ >= 0) ::close(in_);
  // Setting -1 marks stdin closed, so neither this method nor the destructor closes it twice.
  in_ = -1;
}

int ServerProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // waitpid is polled with WNOHANG while output is drained in slices of up to 20 ms, so a chatty
  // child cannot stall on a full pipe; -1 means it is still running at the deadline.
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
      return ExitStatus(status);
    }
    ReadSome(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
  }
  return -1;
}

int ServerProcess::Stop() {
  Signal(SIGTERM);
  return Wait();
}

std::string Reply::Header(const std::string& name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? "" : it->second;
}

// Parses with exceptions off: a body that is not JSON gives a discarded value instead of throwing.
nlohmann::json Reply::JSON() const { return nlohmann::json::parse(body, nullptr, false); }

Reply Do(int port, const std::string& method, const std::string& path, const std::string& body,
         const std::vector<std::string>& headers) {
  Reply out;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return out;
  }
  // Connection: close makes the server end the stream, so the read loop below stops at
  // end-of-file; a silent server ends it after a 10 s poll.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& h : headers) req += h + "\r\n";
  if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  (void)!::write(fd, req.data(), req.size());
  std::string raw;
  char buf[16384];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ParseReply(raw);
}

Reply ParseReply(const std::string& raw) {
  Reply out;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return out;
  std::string head = raw.substr(0, end);
  std::string rest = raw.substr(end + 4);
  size_t line_end = head.find("\r\n");
  // The status comes from the three characters after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives
  // 404.
  out.status = std::atoi(head.substr(9, 3).c_str());
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string v = line.substr(colon + 1);
      v.erase(0, v.find_first_not_of(' '));
      out.headers.emplace(Lower(line.substr(0, colon)), v);
    }
    pos = e + 2;
  }
  if (Lower(out.Header("Transfer-Encoding")) == "chunked") {
    size_t i = 0;
    while (i < rest.size()) {
      size_t e = rest.find("\r\n", i);
      if (e == std::string::npos) break;
      // Each chunk is a hex size line, that many bytes, then CRLF: "5\r\nhello\r\n0\r\n\r\n" gives
      // "hello".
      size_t n = std::stoul(rest.substr(i, e - i), nullptr, 16);
      if (n == 0) break;
      out.body.append(rest, e + 2, n);
      i = e + 2 + n + 2;
    }
  } else {
    out.body = rest;
  }
  return out;
}

std::string CookieOf(const Reply& r) {
  std::string v = r.Header("Set-Cookie");
  // "Set-Cookie: sid=abc; Path=/" gives "Cookie: sid=abc"; with no Set-Cookie header the result is
  // "Cookie: ".
  return "Cookie: " + v.substr(0, v.find(';'));
}

}  // namespace pellucine::testsupport
