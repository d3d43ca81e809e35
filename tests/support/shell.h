// Runs a command line through /bin/sh for black-box tests.
#pragma once

#include <string>
#include <utility>

namespace pellucine::testsupport {

// The command's standard output and its exit status (-1 when it did not exit
// normally).
std::pair<std::string, int> Shell(const std::string& cmd);

}  // namespace pellucine::testsupport
