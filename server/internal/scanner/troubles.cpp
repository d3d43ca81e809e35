/*
 * Keeps the scanner's memory of mount points, unreachable library folders and probe back-off, each
 * guarded by one mutex. Reachable queues a folder for TakeReachableAgain only when Unreachable saw
 * it first. ProbeFailed grows a per-file wait that ProbeWaits checks and ProbeRan clears.
 */
#include "scanner/troubles.h"

#include <algorithm>
#include <chrono>

namespace pellucine::scanner {

void Troubles::SawMountPoint(const std::string& root) {
  std::lock_guard lock(mu_);
  mount_points_.insert(root);
}

bool Troubles::WasMountPoint(const std::string& root) const {
  std::lock_guard lock(mu_);
  return mount_points_.contains(root);
}

void Troubles::Unreachable(const std::string& root) {
  std::lock_guard lock(mu_);
  unreachable_.insert(root);
}

void Troubles::Reachable(const std::string& root) {
  std::lock_guard lock(mu_);
  // A folder is queued only when it was marked unreachable, and only once until it is taken.
  if (unreachable_.erase(root) > 0 &&
      std::find(reachable_again_.begin(), reachable_again_.end(), root) == reachable_again_.end())
    reachable_again_.push_back(root);
}

std::vector<std::string> Troubles::TakeReachableAgain() {
  std::lock_guard lock(mu_);
  // Hands over the queue and leaves it empty, so each folder is handed on once.
  return std::exchange(reachable_again_, {});
}

bool Troubles::ProbeWaits(const std::string& path, core::TimePoint now) const {
  std::lock_guard lock(mu_);
  auto it = retries_.find(path);
  return it != retries_.end() && now < it->second.next;
}

void Troubles::ProbeFailed(const std::string& path, core::TimePoint now) {
  using std::chrono::minutes;
  std::lock_guard lock(mu_);
  Retry& r = retries_[path];
  // The cap at 16 keeps the shift below small; the hour limit is reached long before.
  r.failures = std::min(r.failures + 1, 16);
  core::Duration wait{};
  // Failure 2 waits 1 minute, failure 3 waits 2, failure 7 waits 32, and failure 8 would wait 64
  // but is held to 60.
  if (r.failures >= 2) wait = std::min<core::Duration>(minutes(1) * (int64_t{1} << (r.failures - 2)), minutes(60));
  r.next = now + wait;
}

void Troubles::ProbeRan(const std::string& path) {
  std::lock_guard lock(mu_);
  // Dropping the entry restarts the failure count at zero.
  retries_.erase(path);
}

}  // namespace pellucine::scanner
