// fake-opensubtitles: a fake OpenSubtitles REST API on 127.0.0.1. The first
// line of output is the base address (the value for
// PELLUCINE_OPENSUBTITLES_BASE_URL); it serves until SIGINT or SIGTERM.
// It answers three hash-matched English results (ids 101 to 103) and knows
// the account "pellucine" with the password "pellucine". Modes, as the
// first argument:
//   quota           no downloads left; the quota comes back at midnight UTC
//   quota-no-reset  no downloads left, without a time they come back
//   refuse-sign-in  every sign-in is refused
#include <signal.h>

#include <cstdio>
#include <string>

#include "support/fake_opensubtitles.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!mode.empty() && mode != "quota" && mode != "quota-no-reset" && mode != "refuse-sign-in") {
    std::fprintf(stderr, "usage: fake-opensubtitles [quota|quota-no-reset|refuse-sign-in]\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts
  signal(SIGPIPE, SIG_IGN);

  using pellucine::testsupport::FakeOpenSubtitles;
  FakeOpenSubtitles fake;
  std::vector<FakeOpenSubtitles::Sub> results;
  for (int64_t id = 101; id <= 103; ++id) {
    results.push_back({.file_id = id, .language = "en", .release = "Release." + std::to_string(id),
                       .hash_match = true, .downloads = id});
  }
  fake.SetResults(results);
  if (mode != "refuse-sign-in") fake.AddAccount("pellucine", "pellucine");
  if (mode == "quota" || mode == "quota-no-reset") fake.SetRemaining(0);
  if (mode == "quota-no-reset") fake.SetQuotaReset("");
  std::printf("%s\n", fake.BaseURL().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
