// What the scanner remembers between scans about troubles that are not the
// files' own: library folders that were mount points or were found
// unreachable, and files whose probe failed because of the machine.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text.h"

namespace pellucine::scanner {

// Safe for concurrent use; lasts as long as the scanner.
class Troubles {
 public:
  // A library folder seen on a device other than its parent's.
  void SawMountPoint(const std::string& root);
  bool WasMountPoint(const std::string& root) const;

  void Unreachable(const std::string& root);
  // Records that a scan could read the folder; when it had been found
  // unreachable, the folder is handed to TakeReachableAgain.
  void Reachable(const std::string& root);
  // The folders found reachable again since the last call.
  std::vector<std::string> TakeReachableAgain();

  // Whether a file's next probe waits, after probes that failed because of
  // the machine: the first failure waits for nothing (the next scan tries
  // again), the second for a minute, each further one twice as long, at most
  // an hour.
  bool ProbeWaits(const std::string& path, core::TimePoint now) const;
  void ProbeFailed(const std::string& path, core::TimePoint now);
  // The probe ran on the file, whatever it found: no more waiting.
  void ProbeRan(const std::string& path);

 private:
  struct Retry {
    int failures = 0;
    core::TimePoint next;
  };
  mutable std::mutex mu_;
  std::set<std::string> mount_points_;
  std::set<std::string> unreachable_;
  std::vector<std::string> reachable_again_;
  std::map<std::string, Retry> retries_;
};

}  // namespace pellucine::scanner
