/*
 * Hands the arguments after the program name to Run, with writers on standard output and error,
 * and turns a failed status into an "error: " line on standard error and exit code 1.
 */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace {

void WriteFd(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // A failed or zero-length write drops the rest of the text, so the loop cannot spin.
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  pellucine::cmd::IO io{[](std::string_view s) { WriteFd(STDOUT_FILENO, s); },
                        [](std::string_view s) { WriteFd(STDERR_FILENO, s); }};
  auto status = pellucine::cmd::Run(args, io);
  if (!status) {
    WriteFd(STDERR_FILENO, "error: " + status.error().message() + "\n");
    return 1;
  }
  return 0;
}
