// Runs a shell command line for black-box tests.
#pragma once

#include <string>
#include <utility>

namespace pellucine::testsupport {

// Runs cmd through /bin/sh; its standard output, and the exit status (-1 when
// it did not exit normally).
std::pair<std::string, int> Shell(const std::string& cmd);

}  // namespace pellucine::testsupport
