// fake-tmdb: serves the TMDB fixtures on 127.0.0.1. The first line of output
// is the base address (the value for PELLUCINE_TMDB_BASE_URL); it serves
// until SIGINT or SIGTERM. An optional argument names another fixture folder
// ("" for the one in the source tree); a second one, the fixture version to
// serve (1 when left out).
#include <cstdlib>
#include <string>

#include "support/fake_main.h"
#include "support/fake_tmdb.h"

int main(int argc, char** argv) {
  const auto stop = pellucine::testsupport::BlockStopSignals();
  const int version = argc > 2 ? std::atoi(argv[2]) : 1;
  pellucine::testsupport::FakeTMDB fake(argc > 1 ? argv[1] : "");
  if (version > 1) fake.SetVersion(version);
  pellucine::testsupport::ServeUntilStopped(stop, fake.BaseURL());
  return 0;
}
