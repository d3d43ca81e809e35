// Black-box tests of `pellucine serve`: start the built binary on a free
// loopback port with a fresh data directory, talk HTTP to it, stop it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// GET path over HTTP/1.0; the whole answer, or "" when the server is not there.
std::string Get(int port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "";
  }
  std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!::write(fd, req.data(), req.size());
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

class Server {
 public:
  Server(const std::string& data_dir, int port, std::vector<std::string> extra_env = {}) {
    int out[2], in[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (!v.starts_with("PELLUCINE_")) env.push_back(v);
    }
    env.push_back("PELLUCINE_DATA_DIR=" + data_dir);
    env.push_back("PELLUCINE_PORT=" + std::to_string(port));
    env.push_back("PELLUCINE_HOST=127.0.0.1");
    for (auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = std::getenv("PELLUCINE_BIN");
    std::vector<char*> argv = {bin.data(), const_cast<char*>("serve"), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~Server() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    if (in_ >= 0) ::close(in_);
  }

  // Reads output until it holds text; false on timeout or end of output.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 20s) {
    auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  void CloseStdin() {
    ::close(in_);
    in_ = -1;
  }
  // The exit status, or -1 when the process did not end within timeout.
  int Wait(std::chrono::milliseconds timeout = 20s) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n > 0) output_.append(buf, static_cast<size_t>(n));
      }
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool exited_ = false;
  std::string output_;
};

TEST(ServeTest, AnswersHealthAndStopsOnSIGTERM) {
  pellucine::testsupport::TempDir dir;
  int port = FreePort();
  Server s((dir / "data").string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  std::string health = Get(port, "/api/health");
  EXPECT_NE(health.find("HTTP/1.1 200"), std::string::npos) << health;
  EXPECT_NE(health.find("\"status\":\"ok\""), std::string::npos) << health;
  EXPECT_NE(health.find("X-Content-Type-Options: nosniff"), std::string::npos);

  // A second server on the same port fails with the listen error.
  Server second((dir / "data2").string(), port);
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.output().find("bind: address already in use"), std::string::npos) << second.output();

  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(), 0) << s.output();
  EXPECT_NE(s.output().find("shutting down"), std::string::npos);
  EXPECT_EQ(s.output().find("did not stop in time"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "pellucine.db"));
}

TEST(ServeTest, StopsWhenStdinEndsOnlyWhenAskedTo) {
  pellucine::testsupport::TempDir dir;
  {
    int port = FreePort();
    Server s((dir / "a").string(), port, {"PELLUCINE_EXIT_ON_STDIN_EOF=1"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    s.CloseStdin();
    EXPECT_EQ(s.Wait(), 0) << s.output();
    auto closed = s.output().find("stdin closed; shutting down");
    ASSERT_NE(closed, std::string::npos) << s.output();
    EXPECT_NE(s.output().find("msg=\"shutting down\"", closed), std::string::npos) << s.output();
  }
  {
    int port = FreePort();
    Server s((dir / "b").string(), port, {"PELLUCINE_EXIT_ON_STDIN_EOF=true"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    s.CloseStdin();
    EXPECT_NE(Get(port, "/api/health").find("200"), std::string::npos);
    s.Signal(SIGINT);
    EXPECT_EQ(s.Wait(), 0) << s.output();
    EXPECT_EQ(s.output().find("stdin closed"), std::string::npos);
  }
}

}  // namespace
