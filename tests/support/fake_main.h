// What the fake peers' executables share: they block SIGINT and SIGTERM
// before any thread starts, print their base address as the first line of
// output and serve until one of those signals comes.
#pragma once

#include <signal.h>

#include <string>

namespace pellucine::testsupport {

// Call first in main, before any thread starts; also ignores SIGPIPE.
sigset_t BlockStopSignals();
// Prints base as the first output line, then waits for SIGINT or SIGTERM.
void ServeUntilStopped(const sigset_t& stop, const std::string& base);

}  // namespace pellucine::testsupport
