// Black-box tests of `pellucine serve`: start the built binary on a free
// loopback port with a fresh data directory, talk HTTP to it, stop it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/migrate.h"
#include "ffexec/leftovers.h"
#include "settings/store.h"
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
std::string Get(int port, const std::string& path, const std::string& extra_headers = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "";
  }
  std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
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

// A process started in its own group, as the tool runner starts them.
pid_t SpawnInOwnGroup(std::vector<std::string> args) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
  return pid;
}

TEST(ServeTest, StopsToolProcessesAnEarlierRunLeft) {
  pellucine::testsupport::TempDir dir;
  const auto data = dir / "data";
  pid_t leftover = SpawnInOwnGroup({"sleep", "30"});
  ASSERT_GT(leftover, 0);
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, leftover, 0));
  ASSERT_GE(pidfd, 0);
  struct Reap {
    pid_t pid;
    int fd;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(fd);
    }
  } reap{leftover, pidfd};
  auto started = pellucine::ffexec::StartTime(leftover);
  ASSERT_TRUE(started) << started.error().message();
  const auto record = dir.WriteFile("data/processes/" + std::to_string(leftover) + ".pid", *started + "\n");

  int port = FreePort();
  Server s(data.string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  EXPECT_NE(s.output().find("msg=\"stopped ffmpeg processes an earlier run left behind\" count=1"), std::string::npos)
      << s.output();
  pollfd p{pidfd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the leftover is still running";
  int status = 0;
  ASSERT_EQ(::waitpid(leftover, &status, 0), leftover);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(std::filesystem::exists(record));
  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(), 0) << s.output();

  // A later run finds nothing to stop and says nothing about it.
  Server again(data.string(), FreePort());
  ASSERT_TRUE(again.WaitFor("server listening")) << again.output();
  EXPECT_EQ(again.output().find("stopped ffmpeg processes"), std::string::npos) << again.output();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.output();
}

TEST(ServeTest, FailsWhenTheProcessFolderCannotBeMade) {
  pellucine::testsupport::TempDir dir;
  dir.WriteFile("data/processes", "not a folder");
  Server s((dir / "data").string(), FreePort());
  EXPECT_EQ(s.Wait(), 1) << s.output();
  const std::string folder = (dir / "data" / "processes").string();
  EXPECT_NE(s.output().find("error: create " + folder + ": "), std::string::npos) << s.output();
}

// The request log names the client as the network guard sees it: the
// connection's own address without port, or the client a trusted proxy names.
TEST(ServeTest, ClassifiesClientsWithTheConfiguredProxies) {
  pellucine::testsupport::TempDir dir;
  {
    int port = FreePort();
    Server s((dir / "a").string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    ASSERT_NE(Get(port, "/api/health", "X-Request-Id: direct\r\n").find("200"), std::string::npos);
    ASSERT_TRUE(s.WaitFor("req_id=direct")) << s.output();
    EXPECT_NE(s.output().find("ip=127.0.0.1 status=200"), std::string::npos) << s.output();
    // An untrusted proxy on this machine: its client stays unknown, and the
    // owner is told once how to trust it.
    for (int i = 0; i < 2; ++i) {
      Get(port, "/api/health", "X-Forwarded-For: 203.0.113.7\r\nX-Request-Id: proxied\r\n");
    }
    ASSERT_TRUE(s.WaitFor("req_id=proxied")) << s.output();
    const std::string warning = "a proxy on this machine forwarded a request but is not trusted";
    auto first = s.output().find(warning);
    ASSERT_NE(first, std::string::npos) << s.output();
    EXPECT_NE(s.output().find("proxy=127.0.0.1", first), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find(warning, first + 1), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("ip=203.0.113.7"), std::string::npos) << s.output();
    s.Signal(SIGTERM);
    EXPECT_EQ(s.Wait(), 0) << s.output();
  }
  {
    int port = FreePort();
    Server s((dir / "b").string(), port, {"PELLUCINE_TRUSTED_PROXIES=127.0.0.1"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    // The start-up summary, in order, before the server listens.
    size_t at = 0;
    for (const char* line : {"msg=network trusted_proxies=[127.0.0.1] admin_networks=[local] secure_cookies=false",
                             "msg=updates enabled=", "msg=cast enabled=", "msg=\"server listening\""}) {
      at = s.output().find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << s.output();
    }
    Get(port, "/api/health", "X-Forwarded-For: 203.0.113.7\r\nX-Request-Id: trusted\r\n");
    ASSERT_TRUE(s.WaitFor("req_id=trusted")) << s.output();
    EXPECT_NE(s.output().find("ip=203.0.113.7 status=200"), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("not trusted"), std::string::npos) << s.output();
    s.Signal(SIGTERM);
    EXPECT_EQ(s.Wait(), 0) << s.output();
  }
}

// Stored settings that start-up reads and refuses to start from.
TEST(ServeTest, RefusesToStartFromUnreadableStoredSettings) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"transcode.device", "abc",
       "error: hardware preference: stored hardware device: strconv.Atoi: parsing \"abc\": invalid syntax"},
      {"network.upload", "{\"bps\":-5}",
       "error: load remote upload policy: remote upload bps must be between 0 and 1000000000000"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.key);
    pellucine::testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    {
      auto handle = pellucine::db::Open((dir / "data" / "pellucine.db").string());
      ASSERT_TRUE(handle) << handle.error().message();
      ASSERT_TRUE(pellucine::db::Migrate(pellucine::core::Context::Background(), **handle));
      pellucine::settings::Store store(pellucine::db::New(**handle));
      ASSERT_TRUE(store.Set(pellucine::core::Context::Background(), tc.key, tc.value));
      (*handle)->Close();
    }
    Server s((dir / "data").string(), FreePort());
    EXPECT_EQ(s.Wait(), 1) << s.output();
    EXPECT_NE(s.output().find(tc.error), std::string::npos) << s.output();
  }
}

}  // namespace
