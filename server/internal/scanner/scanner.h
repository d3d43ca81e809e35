// The library scanner keeps the media-file rows in step with the library
// folders on disk: full scans of every library shortly after start and on a
// timer, full scans of one library on request, partial scans of some paths
// (the folder watcher, the download apps, the recorder), one scan at a time
// per library with later requests folded into one waiting scope.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/log.h"
#include "core/task_group.h"
#include "core/text.h"
#include "core/wait_clock.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "events/bus.h"
#include "probe/probe.h"
#include "scanner/chan.h"
#include "scanner/folder_scan.h"
#include "scanner/records.h"
#include "scanner/scope.h"
#include "scanner/troubles.h"
#include "scanner/watcher.h"

namespace pellucine::scanner {

struct Options {
  int Workers = 0;                // probe workers per folder scan, and probes at once server-wide; at least 1
  core::Duration StableFor{};     // files changed less than this ago (either way) wait; 0 turns the test off
  core::Duration Interval{};      // between scheduled full scans; 0 or less: none
  core::Duration Debounce{};      // the folder watcher's quiet period; 0 means 5 s
  std::function<bool()> MatchesAfter;  // whether a match run follows a scan that found new files
};

class Scanner {
 public:
  using AfterFunc = std::function<void(core::Duration, std::function<void()>)>;

  Scanner(Queries q, const probe::Interface& probe, events::Bus& bus, core::Logger log, Options opts);
  // Cancels the scans it runs and joins every thread it started.
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The scheduler: starts the folder watcher, scans every library after 1 s
  // and then every Interval. Returns when ctx ends, once the watcher, the
  // running scans (cancelled) and the delayed requests have all stopped.
  void Run(const core::Context& ctx);

  core::Duration Interval() const;
  // Re-arms the schedule from now.
  void SetInterval(core::Duration d);

  void RequestAll();
  void Request(int64_t library_id);
  void RequestPaths(int64_t library_id, std::vector<std::string> paths);

  // The progress of a running scan that announced itself, and true; else an
  // empty record and false.
  std::pair<ScanProgress, bool> Progress(int64_t library_id) const;

  scanner::WatchStatus WatchStatus(int64_t library_id) const;
  scanner::WatchStatus FolderWatchStatus(std::string_view path) const;

  // Seams for tests: the clock of the schedule, of the stability test and of
  // stored scan-error times; how a delayed request is run; the watcher's
  // notifier and re-read period.
  void SetClock(const core::WaitClock* clock) { clock_ = clock; }
  void SetAfter(AfterFunc after) { after_ = std::move(after); }
  void SetWatcherOptions(std::function<void(WatcherOptions&)> edit) { watcher_edit_ = std::move(edit); }
  // Blocks until no library is being scanned.
  void WaitIdle();

 private:
  struct State {
    bool running = false;
    std::optional<Scope> queued;
    ScanProgress progress;
  };
  class Host;
  class FolderHost;

  core::Context context() const;
  State& StateLocked(int64_t library_id);
  void Enqueue(int64_t library_id, Scope scope);
  void RunLoop(int64_t library_id, Scope scope);
  void SetProgress(const ScanProgress& p);
  void ClearProgress(int64_t library_id);
  void DefaultAfter(core::Duration d, std::function<void()> fn);
  void StopTimers();

  // One library, every folder in turn.
  core::Result<ScanFinished> Scan(const core::Context& ctx, const Scope& scope, const db::Library& lib);

  bool MatchesAfter() const { return opts_.MatchesAfter && opts_.MatchesAfter(); }
  core::TimePoint Now() const { return clock_->Now(); }
  void Publish(const std::string& type, nlohmann::json data, std::any record = {});

  Queries q_;
  const probe::Interface& probe_;
  events::Bus& bus_;
  core::Logger log_;
  Options opts_;
  Semaphore probes_;
  const core::WaitClock* clock_;
  AfterFunc after_;
  std::function<void(WatcherOptions&)> watcher_edit_;

  mutable std::mutex mu_;
  core::Context ctx_;
  core::CancelFunc cancel_;
  std::vector<core::CancelFunc> cancels_;  // every scan context made, cancelled at destruction
  std::map<int64_t, State> states_;
  std::map<int64_t, scanner::WatchStatus> watch_;
  std::map<std::string, scanner::WatchStatus> folder_watch_;
  core::Duration interval_;
  std::stop_source retimed_;  // replaced after each wake-up
  bool retimed_pending_ = false;

  // Delayed requests: one thread that fires them in time order.
  std::mutex timer_mu_;
  std::condition_variable_any timer_cv_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers_;
  std::jthread timer_thread_;
  bool timers_stopped_ = false;

  CurrentGuesses guesses_;
  scanner::Troubles troubles_;
  // One scan loop per library being scanned; declared last, so the loops are
  // joined before anything they use goes.
  core::TaskGroup loops_;
};

}  // namespace pellucine::scanner
