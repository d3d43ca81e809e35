// Writing to a socket or pipe whose reader has gone raises SIGPIPE, which
// ends the process unless it is blocked. send() can be told not to raise it;
// sendfile() and write() cannot, so they run under this guard.
#pragma once

#include <signal.h>

#include <ctime>

namespace pellucine::core {

// Blocks SIGPIPE on this thread while it lives; a SIGPIPE raised meanwhile is
// taken off the thread's pending signals, and the earlier mask is restored.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigPipeGuard() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{};
      ::sigtimedwait(&pipe_, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace pellucine::core
