// fake-mdblist: serves the MDBList fixtures on 127.0.0.1. The first line of
// output is the base address; it serves until SIGINT or SIGTERM. An optional
// argument names another fixture folder.
#include <string>

#include "support/fake_main.h"
#include "support/fake_mdblist.h"

int main(int argc, char** argv) {
  const auto stop = pellucine::testsupport::BlockStopSignals();
  pellucine::testsupport::FakeMDBList fake(argc > 1 ? argv[1] : "");
  pellucine::testsupport::ServeUntilStopped(stop, fake.BaseURL());
  return 0;
}
