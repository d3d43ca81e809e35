// POSIX record locks a process holds, read from /proc/locks.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace pellucine::testsupport {

// How many POSIX (fcntl) locks process pid holds on the file at path; -1 when
// the file or /proc/locks cannot be read.
int PosixLocksOn(pid_t pid, const std::filesystem::path& path);

}  // namespace pellucine::testsupport
