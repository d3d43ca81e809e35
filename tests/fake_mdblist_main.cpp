// fake-mdblist: serves the MDBList fixtures on 127.0.0.1. The first line of
// output is the base address; it serves until SIGINT or SIGTERM. An optional
// argument names another fixture folder.
#include <signal.h>

#include <cstdio>
#include <string>

#include "support/fake_mdblist.h"

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : "";
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts
  signal(SIGPIPE, SIG_IGN);

  pellucine::testsupport::FakeMDBList fake(fixtures);
  std::printf("%s\n", fake.BaseURL().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
