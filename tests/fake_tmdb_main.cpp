// fake-tmdb: serves the TMDB fixtures on 127.0.0.1. The first line of output
// is the base address (the value for PELLUCINE_TMDB_BASE_URL); it serves
// until SIGINT or SIGTERM. An optional argument names another fixture folder
// ("" for the one in the source tree); a second one, the fixture version to
// serve (1 when left out).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/fake_tmdb.h"

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : "";
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts
  signal(SIGPIPE, SIG_IGN);

  const int version = argc > 2 ? std::atoi(argv[2]) : 1;
  pellucine::testsupport::FakeTMDB fake(fixtures);
  if (version > 1) fake.SetVersion(version);
  std::printf("%s\n", fake.BaseURL().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
