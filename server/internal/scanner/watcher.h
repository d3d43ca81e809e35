// The folder watcher: follows changes in every folder of every library and
// turns each burst of changes into a partial scan of the paths that changed.
// Internal to the scanner; the host interface lets tests drive it alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "db/records_library.h"
#include "scanner/notifier.h"
#include "scanner/records.h"

namespace pellucine::scanner {

// What the watcher needs of the scanner.
class WatchHost {
 public:
  virtual ~WatchHost() = default;
  virtual core::Result<std::vector<db::Library>> WatchLibraries(const core::Context& ctx) = 0;
  virtual core::Result<std::vector<std::string>> WatchRoots(const core::Context& ctx,
                                                            const db::Library& lib) = 0;
  virtual void RequestPaths(int64_t library_id, std::vector<std::string> paths) = 0;
  virtual void RequestAll() = 0;
  // A scan of the whole library.
  virtual void Request(int64_t library_id) = 0;
  virtual std::chrono::nanoseconds Interval() const = 0;
  // Stores a library's status and its roots' statuses; gone roots lose theirs.
  virtual void StoreWatch(int64_t library_id, WatchStatus library,
                          const std::vector<std::pair<std::string, WatchStatus>>& roots,
                          const std::vector<std::string>& gone) = 0;
  // Library folders that a scan found reachable again after it had found
  // them unreachable, taken out; their watches are placed anew.
  virtual std::vector<std::string> TakeReachableAgain() { return {}; }
};

// The watch budget: how many folder watches the watcher allows itself, from
// the kernel's per-user watch limit (fs.inotify.max_user_watches). An eighth
// of the limit is left to the user's other programs; an unreadable limit
// counts as the kernel's historical default of 8192.
int64_t WatchBudget(std::optional<int64_t> max_user_watches);
// The limit as the kernel reports it; nullopt when it can't be read.
std::optional<int64_t> MaxUserWatches();

// Folds changes per library into bursts: a burst is due `wait` after its last
// change, and never later than `max_wait` after its first.
class Debouncer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  Debouncer(Duration wait, Duration max_wait) : wait_(wait), max_wait_(max_wait) {}

  void Add(int64_t library_id, const std::string& path, TimePoint now);
  // When the earliest burst is due; nullopt with none pending.
  std::optional<TimePoint> NextDue() const;
  // The bursts due at now, in due order, taken out; paths sorted ascending.
  std::vector<std::pair<int64_t, std::vector<std::string>>> TakeDue(TimePoint now);

 private:
  struct Burst {
    std::set<std::string> paths;
    TimePoint first;
    TimePoint due;
  };
  Duration wait_, max_wait_;
  std::map<int64_t, Burst> pending_;
};

struct WatcherOptions {
  std::chrono::nanoseconds Debounce = std::chrono::seconds(5);
  std::chrono::nanoseconds Reread = std::chrono::seconds(60);
  // How often library folders that went away are looked at again.
  std::chrono::nanoseconds Recheck = std::chrono::seconds(2);
  // Overrides the budget taken from the kernel's limit.
  std::optional<int64_t> Budget;
  // Builds the notifier; the system's own when empty.
  std::function<core::Result<std::unique_ptr<Notifier>>()> NewNotifier;
};

// Runs until the context ends. Logs through log.
void RunWatcher(const core::Context& ctx, WatchHost& host, const core::Logger& log, WatcherOptions opts);

}  // namespace pellucine::scanner
