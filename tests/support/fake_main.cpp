/*
 * Shared start-up and wait for fake peer executables: block the stop signals, print the base
 * address, then sleep until one of those signals arrives.
 */
#include "support/fake_main.h"

#include <pthread.h>

#include <cstdio>

namespace pellucine::testsupport {

sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Threads started later inherit this mask, so the stop signals stay pending until sigwait takes
  // them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return set;
}

void ServeUntilStopped(const sigset_t& stop, const std::string& base) {
  std::printf("%s\n", base.c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
}

}  // namespace pellucine::testsupport
