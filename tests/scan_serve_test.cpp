// Black-box test of library scanning in `pellucine serve`: the configured
// movies folder is seeded and scanned at start, and a clip copied in later is
// found through the folder watcher.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/media.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server as a child process with its output in a pipe.
class ServeProcess {
 public:
  explicit ServeProcess(std::vector<std::string> env_extra) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("PELLUCINE_")) env.emplace_back(*e);
    for (auto& e : env_extra) env.push_back(std::move(e));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = std::getenv("PELLUCINE_BIN");
    std::vector<char*> argv = {bin.data(), const_cast<char*>("serve"), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    out_ = out[0];
  }
  ~ServeProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Reads output until it holds every one of texts on one line after from;
  // the position of that line, or npos on timeout.
  size_t WaitForLine(const std::vector<std::string>& texts, size_t from = 0, std::chrono::milliseconds timeout = 30s) {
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
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::string::npos;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::string::npos;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::string::npos;
      output_.append(buf, static_cast<size_t>(n));
    }
  }

  int Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string output_;
};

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

TEST(ScanServe, ScansTheConfiguredFolderAndWatchesIt) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  fs::create_directories(movies / "Heat (1995)");
  pellucine::testsupport::ClipOptions spec;
  spec.seconds = 0.4;
  const fs::path clip = pellucine::testsupport::MakeClip(dir.path(), "clip.mkv", spec);
  fs::copy_file(clip, movies / "Heat (1995)" / "Heat (1995).mkv");

  ServeProcess s({"PELLUCINE_DATA_DIR=" + (dir / "data").string(), "PELLUCINE_HOST=127.0.0.1",
                  "PELLUCINE_PORT=" + std::to_string(FreePort()), "PELLUCINE_MOVIES_PATH=" + movies.string(),
                  "PELLUCINE_SCAN_STABLE_FOR=1s"});
  size_t added = s.WaitForLine({"library added from config", "type=movie"});
  ASSERT_NE(added, std::string::npos) << s.output();
  size_t started = s.WaitForLine({"scan started", "files=1", "partial=false"}, added);
  ASSERT_NE(started, std::string::npos) << s.output();
  size_t finished = s.WaitForLine({"scan finished", "partial=false", "added=1", "failed=0"}, started);
  ASSERT_NE(finished, std::string::npos) << s.output();
  ASSERT_NE(s.WaitForLine({"watching library", "dirs=2"}), std::string::npos) << s.output();

  // A new clip copied in: the watcher asks for a partial scan of it.
  const auto copied_at = Clock::now();
  fs::create_directories(movies / "Alien (1979)");
  fs::copy_file(clip, movies / "Alien (1979)" / "Alien (1979).mkv");
  size_t found = s.WaitForLine({"scan finished", "partial=true", "added=1"}, finished, 20s);
  ASSERT_NE(found, std::string::npos) << s.output();
  EXPECT_LT(Clock::now() - copied_at, 10s);

  EXPECT_EQ(s.Stop(), 0) << s.output();
  EXPECT_EQ(s.output().find("did not stop in time"), std::string::npos) << s.output();
}

}  // namespace
