/*
 * Starts an executable with its standard output piped back and reads that output one byte at a
 * time until the first newline, within 10 seconds. On destruction it sends SIGTERM and reaps the
 * process. A failed pipe or spawn leaves the first line empty and no process to stop.
 */
#include "support/fake_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace pellucine::testsupport {

FakeProcess::FakeProcess(const std::string& bin, const std::vector<std::string>& args) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the spawn's dup2 onto stdout makes a copy
  // without that flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(bin.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The write end is closed first, so a read returns 0 once the child exits, which ends the wait
  // early.
  fd_ = out[0];
  if (pid_ < 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    char c;
    if (::read(fd_, &c, 1) != 1) return;
    if (c == '\n') break;
    line += c;
  }
  first_line_ = std::move(line);
}

FakeProcess::~FakeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pellucine::testsupport
