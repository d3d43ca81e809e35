// Black-box tests of `pellucine serve`: start the built binary on a free
// loopback port with a fresh data directory, talk HTTP to it, stop it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/migrate.h"
#include "ffexec/leftovers.h"
#include "settings/store.h"
#include "support/server_process.h"
#include "support/shell.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

TEST(ServeTest, AnswersHealthAndStopsOnSIGTERM) {
  pellucine::testsupport::TempDir dir;
  int port = FreePort();
  ServerProcess s((dir / "data").string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  auto health = Do(port, "GET", "/api/health");
  EXPECT_EQ(health.status, 200) << health.body;
  EXPECT_NE(health.body.find("\"status\":\"ok\""), std::string::npos) << health.body;
  EXPECT_EQ(health.Header("X-Content-Type-Options"), "nosniff");

  // A second server on the same port fails with the listen error.
  ServerProcess second((dir / "data2").string(), port);
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.output().find("bind: address already in use (another program uses port " + std::to_string(port) +
                                 "; PELLUCINE_PORT or port in the configuration file chooses another)"),
            std::string::npos)
      << second.output();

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
    ServerProcess s((dir / "a").string(), port, {"PELLUCINE_EXIT_ON_STDIN_EOF=1"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    s.CloseStdin();
    EXPECT_EQ(s.Wait(), 0) << s.output();
    auto closed = s.output().find("stdin closed; shutting down");
    ASSERT_NE(closed, std::string::npos) << s.output();
    EXPECT_NE(s.output().find("msg=\"shutting down\"", closed), std::string::npos) << s.output();
  }
  {
    int port = FreePort();
    ServerProcess s((dir / "b").string(), port, {"PELLUCINE_EXIT_ON_STDIN_EOF=true"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    s.CloseStdin();
    EXPECT_EQ(Do(port, "GET", "/api/health").status, 200);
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

// A tool process as a server records it: `sleep 30` in its own group with its
// record in data/processes of dir. Killed and reaped when the object dies.
struct RecordedTool {
  pid_t pid = -1;
  int pidfd = -1;
  std::filesystem::path record;

  explicit RecordedTool(const pellucine::testsupport::TempDir& dir) {
    pid = SpawnInOwnGroup({"sleep", "30"});
    if (pid <= 0) throw std::runtime_error("spawn sleep");
    auto fail = [this](const std::string& why) {
      Reap();
      throw std::runtime_error(why);
    };
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) fail("pidfd_open");
    auto started = pellucine::ffexec::StartTime(pid);
    if (!started) fail(started.error().message());
    record = dir.WriteFile("data/processes/" + std::to_string(pid) + ".pid", *started + "\n");
  }
  ~RecordedTool() { Reap(); }
  RecordedTool(const RecordedTool&) = delete;
  RecordedTool& operator=(const RecordedTool&) = delete;

  // Whether the process ends within timeout_ms.
  bool Ends(int timeout_ms) const {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
  }

 private:
  void Reap() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (pidfd >= 0) ::close(pidfd);
  }
};

TEST(ServeTest, StopsToolProcessesAnEarlierRunLeft) {
  pellucine::testsupport::TempDir dir;
  const auto data = dir / "data";
  RecordedTool leftover(dir);

  int port = FreePort();
  ServerProcess s(data.string(), port);
  ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
  EXPECT_NE(s.output().find("msg=\"stopped ffmpeg processes an earlier run left behind\" count=1"), std::string::npos)
      << s.output();
  ASSERT_TRUE(leftover.Ends(5000)) << "the leftover is still running";
  int status = 0;
  ASSERT_EQ(::waitpid(leftover.pid, &status, 0), leftover.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(std::filesystem::exists(leftover.record));
  s.Signal(SIGTERM);
  EXPECT_EQ(s.Wait(), 0) << s.output();

  // A later run finds nothing to stop and says nothing about it.
  ServerProcess again(data.string(), FreePort());
  ASSERT_TRUE(again.WaitFor("server listening")) << again.output();
  EXPECT_EQ(again.output().find("stopped ffmpeg processes"), std::string::npos) << again.output();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.output();
}

// A second server on a running server's data folder stops at once, before
// it touches anything of the first one's: its recorded FFmpeg processes live
// on. Commands that may run beside a server, such as backup, still work.
TEST(ServeTest, OneServerPerDataFolder) {
  pellucine::testsupport::TempDir dir;
  const auto data = dir / "data";
  int port = FreePort();
  ServerProcess first(data.string(), port);
  ASSERT_TRUE(first.WaitFor("server listening")) << first.output();

  // A process the first server recorded as its own.
  RecordedTool tool(dir);

  auto begun = std::chrono::steady_clock::now();
  ServerProcess second(data.string(), FreePort());
  EXPECT_EQ(second.Wait(std::chrono::seconds(1)), 1) << second.output();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
  EXPECT_EQ(second.output(), "error: another Pellucine server is using the data folder " + data.string() + "\n");
  EXPECT_FALSE(tool.Ends(200)) << "the first server's process was stopped";
  EXPECT_TRUE(std::filesystem::exists(tool.record));

  auto [printed, rc] = pellucine::testsupport::Shell("PELLUCINE_DATA_DIR=" + data.string() + " " +
                                                     std::getenv("PELLUCINE_BIN") + " backup 2>&1");
  EXPECT_EQ(rc, 0) << printed;
  EXPECT_TRUE(std::filesystem::exists(printed.substr(0, printed.find('\n')))) << printed;

  EXPECT_EQ(Do(port, "GET", "/api/health").status, 200);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.output();

  // Once the first server has ended, the folder is free again.
  ServerProcess next(data.string(), FreePort());
  ASSERT_TRUE(next.WaitFor("server listening")) << next.output();
  EXPECT_EQ(next.Stop(), 0) << next.output();
}

TEST(ServeTest, FailsWhenTheProcessFolderCannotBeMade) {
  pellucine::testsupport::TempDir dir;
  dir.WriteFile("data/processes", "not a folder");
  ServerProcess s((dir / "data").string(), FreePort());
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
    ServerProcess s((dir / "a").string(), port);
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    ASSERT_EQ(Do(port, "GET", "/api/health", "", {"X-Request-Id: direct"}).status, 200);
    ASSERT_TRUE(s.WaitFor("req_id=direct")) << s.output();
    EXPECT_NE(s.output().find("ip=127.0.0.1 status=200"), std::string::npos) << s.output();
    // An untrusted proxy on this machine: its client stays unknown, and the
    // owner is told once how to trust it.
    for (int i = 0; i < 2; ++i) {
      Do(port, "GET", "/api/health", "", {"X-Forwarded-For: 203.0.113.7", "X-Request-Id: proxied"});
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
    ServerProcess s((dir / "b").string(), port, {"PELLUCINE_TRUSTED_PROXIES=127.0.0.1"});
    ASSERT_TRUE(s.WaitFor("server listening")) << s.output();
    // The start-up summary, in order, before the server listens.
    size_t at = 0;
    for (const char* line : {"msg=network trusted_proxies=[127.0.0.1] admin_networks=[local] secure_cookies=false",
                             "msg=updates enabled=", "msg=cast enabled=", "msg=\"server listening\""}) {
      at = s.output().find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << s.output();
    }
    Do(port, "GET", "/api/health", "", {"X-Forwarded-For: 203.0.113.7", "X-Request-Id: trusted"});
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
      pellucine::settings::Store store{pellucine::db::SettingsQueries(**handle)};
      ASSERT_TRUE(store.Set(pellucine::core::Context::Background(), tc.key, tc.value));
      (*handle)->Close();
    }
    ServerProcess s((dir / "data").string(), FreePort());
    EXPECT_EQ(s.Wait(), 1) << s.output();
    EXPECT_NE(s.output().find(tc.error), std::string::npos) << s.output();
  }
}

}  // namespace
