// Records of running tool processes, so that a later run of the server can stop
// the processes an earlier one left behind (after a crash or a forced quit).
#pragma once

#include <string>
#include <sys/types.h>

#include "core/error.h"

namespace pellucine::ffexec {

// Creates folder (and missing parents, mode 0755) and records every tool
// process started from now on in it. On error tracking stays as it was.
core::Status Track(const std::string& folder);

// Stops the processes recorded in folder whose start time still matches their
// record, and removes every well-formed record. Returns how many it killed;
// 0 when the folder cannot be read. Call it before Track and before any tool runs.
int KillLeftovers(const std::string& folder);

// The start time of a live process as "<seconds>.<microseconds, six digits>"
// since the Unix epoch, or an error when the process has finished.
core::Result<std::string> StartTime(pid_t pid);

// folder/<pid>.pid
std::string PidFile(const std::string& folder, pid_t pid);

namespace detail {
// Writes the record of a freshly started process (when tracking is on).
void Started(pid_t pid);
// Removes the record of a process that has been waited for.
void Exited(pid_t pid);
// Turns tracking off again; for tests.
void StopTracking();
}  // namespace detail

}  // namespace pellucine::ffexec
