// The fake-tmdb executable on its own, as a manual run or a black-box test
// would start it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/server_process.h"

extern char** environ;

namespace pellucine::testsupport {
namespace {

TEST(FakeTMDBBinary, ServesFixturesAndRefusesMissingKeys) {
  const char* bin = std::getenv("PELLUCINE_FAKE_TMDB");
  ASSERT_NE(bin, nullptr) << "PELLUCINE_FAKE_TMDB is not set";
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(bin), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, bin, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  struct Reap {
    pid_t pid;
    int fd;
    ~Reap() {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(fd);
    }
  } reap{pid, out[0]};

  // The first line is the base address.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const std::string prefix = "http://127.0.0.1:";
  ASSERT_TRUE(line.starts_with(prefix)) << line;
  const int port = std::stoi(line.substr(prefix.size()));

  Reply ok = Do(port, "GET", "/configuration?api_key=k");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.JSON().contains("images")) << ok.body;

  Reply token = Do(port, "GET", "/movie/1001", "", {"Authorization: Bearer eyJ.k"});
  EXPECT_EQ(token.status, 200);
  EXPECT_EQ(token.JSON().value("title", ""), "The Lantern Keeper");

  Reply none = Do(port, "GET", "/configuration");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.JSON().value("status_code", 0), 7);

  Reply missing = Do(port, "GET", "/movie/424242?api_key=k");
  EXPECT_EQ(missing.status, 404);
}

}  // namespace
}  // namespace pellucine::testsupport
