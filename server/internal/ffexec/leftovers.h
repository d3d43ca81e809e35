// Records of running tool processes, so that a later run of the server can stop
// the processes an earlier one left behind (after a crash or a forced quit).
#pragma once

#include <string>
#include <utility>
#include <sys/types.h>

#include "core/error.h"

namespace pellucine::ffexec {

// The records of the tool processes a server runs, one file each in a folder
// (folder/<pid>.pid holding the process's start time). A Cmd given a Tracker
// writes its record when the process starts and removes it once waited for.
class Tracker {
 public:
  // Creates folder (and missing parents, mode 0755).
  static core::Result<Tracker> Open(const std::string& folder);
  const std::string& Folder() const { return folder_; }
  // Writes the record of a freshly started process.
  void Started(pid_t pid) const;
  // Removes the record of a process that has been waited for.
  void Exited(pid_t pid) const;

 private:
  explicit Tracker(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// Stops the processes recorded in folder whose start time still matches their
// record, and removes every well-formed record. Returns how many it killed;
// 0 when the folder cannot be read. Call it before any tool runs.
int KillLeftovers(const std::string& folder);

// The start time of a live process as "<seconds>.<microseconds, six digits>"
// since the Unix epoch, or an error when the process has finished.
core::Result<std::string> StartTime(pid_t pid);

// folder/<pid>.pid
std::string PidFile(const std::string& folder, pid_t pid);

}  // namespace pellucine::ffexec
