/*
 * Runs a command line through popen, gathers all of its standard output in 4096-byte reads, and
 * turns pclose's wait status into an exit code.
 */
#include "support/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace pellucine::testsupport {

std::pair<std::string, int> Shell(const std::string& cmd) {
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) throw std::runtime_error("popen failed: " + cmd);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = ::pclose(f);
  // A command ended by a signal reports -1 here, not 128 plus the signal as ServerProcess::Wait
  // does.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace pellucine::testsupport
