/*
 * Runs library scans. Requests from the scheduler, the folder watcher and callers all go through
 * Enqueue, which starts at most one loop per library and folds any later requests into a single
 * queued scope that the loop picks up when its current scan ends. Each scan passes every folder of
 * the library to ScanFolder. FolderHost gives that scan the queries, a server-wide probe
 * semaphore, the clock, events and delayed rescans, while Host gives the watcher the library
 * lists, the roots and a place to store watch status. mu_ guards the scan context, per-library
 * state, the watch maps and the interval; timer_mu_ guards the delayed-request queue and its one
 * thread.
 */
#include "scanner/scanner.h"

#include <nlohmann/json.hpp>

#include "db/errors.h"
#include "library/library.h"
#include "core/path.h"

namespace pellucine::scanner {

using namespace std::chrono_literals;

// What the folder watcher asks of the scanner.
class Scanner::Host final : public WatchHost {
 public:
  explicit Host(Scanner& s) : s_(s) {}
  core::Result<std::vector<db::Library>> WatchLibraries(const core::Context& ctx) override {
    return s_.q_.ListLibraries(ctx);
  }
  core::Result<std::vector<std::string>> WatchRoots(const core::Context& ctx, const db::Library& lib) override {
    return library::Roots(ctx, s_.q_, lib);
  }
  void RequestPaths(int64_t id, std::vector<std::string> paths) override { s_.RequestPaths(id, std::move(paths)); }
  void RequestAll() override { s_.RequestAll(); }
  void Request(int64_t id) override { s_.Request(id); }
  std::chrono::nanoseconds Interval() const override { return s_.Interval(); }
  std::vector<std::string> TakeReachableAgain() override { return s_.troubles_.TakeReachableAgain(); }
  void StoreWatch(int64_t id, scanner::WatchStatus status,
                  const std::vector<std::pair<std::string, scanner::WatchStatus>>& roots,
                  const std::vector<std::string>& gone) override {
    // Gone roots are erased before the current roots are written, so a root listed in both ends up
    // stored.
    std::lock_guard lock(s_.mu_);
    s_.watch_[id] = std::move(status);
    for (const auto& g : gone) s_.folder_watch_.erase(g);
    for (const auto& [root, st] : roots) s_.folder_watch_[root] = st;
  }

 private:
  Scanner& s_;
};

// What a folder scan asks of the scanner.
class Scanner::FolderHost final : public ScanHost {
 public:
  explicit FolderHost(Scanner& s) : s_(s) {}
  scanner::Queries& Queries() override { return s_.q_; }
  const core::Logger& Log() const override { return s_.log_; }
  core::TimePoint Now() const override { return s_.Now(); }
  core::Duration StableFor() const override { return s_.opts_.StableFor; }
  int Workers() const override { return s_.opts_.Workers; }
  std::optional<core::Result<probe::MediaInfo>> Probe(const core::Context& ctx, const std::string& path) override {
    // The wait for a probe slot is tied to the scan's stop token; if it fails, nullopt tells the
    // scan that no probe ran, which is distinct from a probe that returned an error.
    if (!s_.probes_.Acquire(ctx.StopToken())) return std::nullopt;
    auto info = s_.probe_.Probe(ctx, path);
    // probes_ is shared by every folder scan of every library, so Workers caps the probes running
    // at once server-wide, not per scan.
    s_.probes_.Release();
    return info;
  }
  void Publish(const std::string& type, nlohmann::json data, std::any record) override {
    s_.Publish(type, std::move(data), std::move(record));
  }
  void SetProgress(const ScanProgress& p) override { s_.SetProgress(p); }
  void ClearProgress(int64_t library_id) override { s_.ClearProgress(library_id); }
  bool MatchesAfter() const override { return s_.MatchesAfter(); }
  void RescanLater(int64_t library_id, core::Duration d, std::vector<std::string> paths) override {
    Scanner* s = &s_;
    // The delayed request re-enters through RequestPaths, so if a scan of that library is still
    // running, its paths merge into the queued scope instead of starting a second loop.
    auto again = [s, library_id, paths = std::move(paths)]() mutable { s->RequestPaths(library_id, std::move(paths)); };
    // A test-supplied after_ replaces the built-in timer thread entirely.
    if (s_.after_) s_.after_(d, std::move(again));
    else s_.DefaultAfter(d, std::move(again));
  }
  CurrentGuesses& Guesses() override { return s_.guesses_; }
  scanner::Troubles& Troubles() override { return s_.troubles_; }

 private:
  Scanner& s_;
};

Scanner::Scanner(Queries q, const probe::Interface& probe, events::Bus& bus, core::Logger log, Options opts)
    : q_(q),
      probe_(probe),
      bus_(bus),
      log_(std::move(log)),
      opts_(std::move(opts)),
      probes_(opts_.Workers < 1 ? 1 : opts_.Workers),
      clock_(&core::SystemWaitClock::Instance()) {
  if (opts_.Workers < 1) opts_.Workers = 1;
  if (opts_.Debounce <= core::Duration::zero()) opts_.Debounce = 5s;
  interval_ = opts_.Interval;
  // A cancellable context exists before Run is ever called, so Request works without the
  // scheduler; its cancel is kept for the destructor.
  std::tie(ctx_, cancel_) = core::Context::WithCancel(core::Context::Background());
  cancels_.push_back(cancel_);
}

Scanner::~Scanner() {
  std::vector<core::CancelFunc> cancels;
  {
    std::lock_guard lock(mu_);
    // The cancel functions are copied under mu_ and called outside it.
    cancels = cancels_;
  }
  for (auto& cancel : cancels) cancel();
  // Order matters: scans are cancelled first, then timers stop so no delayed request can enqueue a
  // new scan, and only then does the wait begin.
  StopTimers();
  WaitIdle();
}

core::Context Scanner::context() const {
  std::lock_guard lock(mu_);
  return ctx_;
}

void Scanner::Publish(const std::string& type, nlohmann::json data, std::any record) {
  if (record.has_value()) bus_.PublishRecord(type, std::move(data), std::move(record));
  else bus_.Publish(type, std::move(data));
}

void Scanner::Run(const core::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    // Scans already under way keep their context; new ones run under ctx.
    std::tie(ctx_, cancel_) = core::Context::WithCancel(ctx);
    cancels_.push_back(cancel_);
  }
  // The watcher thread uses Run's ctx directly and is joined before Run returns.
  std::jthread watcher([this, ctx] {
    Host host(*this);
    WatcherOptions o;
    o.Debounce = opts_.Debounce;
    if (watcher_edit_) watcher_edit_(o);
    RunWatcher(ctx, host, log_, o);
  });

  // The first full scan of every library and the timed loop follow only a completed one-second
  // wait.
  if (clock_->Sleep(1s, ctx.StopToken())) {
    RequestAll();
    while (!ctx.Done()) {
      core::Duration interval = Interval();
      std::stop_token retimed;
      {
        std::lock_guard lock(mu_);
        // The token is fetched under mu_ on each round because retimed_ is swapped out after every
        // retime.
        retimed = retimed_.get_token();
      }
      std::stop_source wake;
      // Both callbacks stop one source, so a single sleep wakes when ctx ends or when SetInterval
      // is called.
      std::stop_callback on_end(ctx.StopToken(), [&] { wake.request_stop(); });
      std::stop_callback on_retime(retimed, [&] { wake.request_stop(); });
      // A disarmed timer: wake once a day only to look again.
      const bool armed = interval > core::Duration::zero();
      // With Interval 0, the loop sleeps 24 h, and fired && armed is false, so no scan runs; it
      // only loops to re-read the interval.
      bool fired = clock_->Sleep(armed ? interval : core::Duration(24h), wake.get_token());
      if (ctx.Done()) break;
      if (retimed.stop_requested()) {
        std::lock_guard lock(mu_);
        // A stop_source cannot be un-stopped, so a fresh one is needed; keeping the old one would
        // make every later sleep return at once.
        retimed_ = std::stop_source();
        continue;  // re-arm from now with the newest interval
      }
      if (fired && armed) RequestAll();
    }
  }
  watcher.join();
  StopTimers();
  WaitIdle();
}

core::Duration Scanner::Interval() const {
  std::lock_guard lock(mu_);
  return interval_;
}

void Scanner::SetInterval(core::Duration d) {
  std::lock_guard lock(mu_);
  interval_ = d;
  // Waking Run re-arms the schedule: the next full scan comes d after this call, not after the
  // previous one.
  retimed_.request_stop();
}

void Scanner::RequestAll() {
  auto libs = q_.ListLibraries(context());
  if (!libs) {
    log_.Error("list libraries", {{"err", libs.error()}});
    return;
  }
  for (const auto& lib : *libs) Enqueue(lib.ID, Scope::Whole());
}

void Scanner::Request(int64_t library_id) { Enqueue(library_id, Scope::Whole()); }

void Scanner::RequestPaths(int64_t library_id, std::vector<std::string> paths) {
  // An empty path list is dropped rather than queued as an empty scope.
  if (paths.empty()) return;
  Enqueue(library_id, Scope::Paths(paths));
}

std::pair<ScanProgress, bool> Scanner::Progress(int64_t library_id) const {
  std::lock_guard lock(mu_);
  auto it = states_.find(library_id);
  // A LibraryID of 0 means no progress has been announced yet, or it was cleared.
  if (it == states_.end() || !it->second.running || it->second.progress.LibraryID == 0) return {{}, false};
  return {it->second.progress, true};
}

scanner::WatchStatus Scanner::WatchStatus(int64_t library_id) const {
  std::lock_guard lock(mu_);
  auto it = watch_.find(library_id);
  return it == watch_.end() ? scanner::WatchStatus{} : it->second;
}

scanner::WatchStatus Scanner::FolderWatchStatus(std::string_view path) const {
  std::string clean = core::CleanPath(path);
  std::lock_guard lock(mu_);
  auto it = folder_watch_.find(clean);
  return it == folder_watch_.end() ? scanner::WatchStatus{} : it->second;
}

// operator[] creates a default (idle) state on first use; callers must hold mu_.
Scanner::State& Scanner::StateLocked(int64_t library_id) { return states_[library_id]; }

void Scanner::Enqueue(int64_t library_id, Scope scope) {
  std::lock_guard lock(mu_);
  State& st = StateLocked(library_id);
  // While a scan runs, the first request becomes the queued scope and later ones merge into it, so
  // three requests during one scan produce a single follow-up scan.
  if (st.running) {
    if (!st.queued) st.queued = std::move(scope);
    else st.queued->Merge(scope);
    return;
  }
  // running is set under the same lock as the check, so two concurrent Enqueue calls cannot start
  // two loops for one library.
  st.running = true;
  // Starting joins the loops that have ended; they no longer need mu_.
  loops_.Start("scan", [this, library_id, scope = std::move(scope)](const core::Context&) mutable {
    RunLoop(library_id, std::move(scope));
  });
}

void Scanner::RunLoop(int64_t library_id, Scope scope) {
  // Scans run without mu_; the lock is taken only to check the queue between rounds.
  std::unique_lock lock(mu_, std::defer_lock);
  for (;;) {
    // The context is re-read each round, so a follow-up scan after Run has replaced ctx_ uses the
    // new one.
    core::Context ctx = context();
    auto lib = q_.GetLibrary(ctx, library_id);
    if (!lib) {
      if (lib.error().Is(db::kErrNoRows)) {
        log_.Debug("scan: library no longer exists", {{"library", library_id}});
      } else {
        log_.Error("scan: read library", {{"library", library_id}, {"err", lib.error()}});
      }
    } else {
      auto r = Scan(ctx, scope, *lib);
      // Cancellation and deadline errors are the expected result of shutdown and are not logged.
      if (!r && !r.error().Is(core::kCanceled) && !r.error().Is(core::kDeadlineExceeded)) {
        log_.Error("scan failed", {{"library", library_id}, {"err", r.error()}});
      }
    }
    lock.lock();
    State& st = StateLocked(library_id);
    // The loop breaks with mu_ still held, so running is cleared under the lock. A request that
    // arrives later sees running false and starts a new loop. On a done context, any queued scope
    // is discarded.
    if (!st.queued || ctx.Done()) break;
    scope = std::move(*st.queued);
    st.queued.reset();
    lock.unlock();
  }
  State& st = StateLocked(library_id);
  st.running = false;
  st.queued.reset();
}

void Scanner::WaitIdle() {
  loops_.WaitAll();
  loops_.JoinFinished();
}

void Scanner::SetProgress(const ScanProgress& p) {
  {
    std::lock_guard lock(mu_);
    StateLocked(p.LibraryID).progress = p;
  }
  // The event is published after mu_ is released.
  Publish("scan.progress", p);
}

void Scanner::ClearProgress(int64_t library_id) {
  std::lock_guard lock(mu_);
  StateLocked(library_id).progress = ScanProgress{};
}

void Scanner::DefaultAfter(core::Duration d, std::function<void()> fn) {
  std::lock_guard lock(timer_mu_);
  // Once StopTimers has run, new delayed requests are dropped.
  if (timers_stopped_) return;
  // Entries with equal deadlines keep their insertion order in the multimap, so they fire in the
  // order they were requested.
  timers_.emplace(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(d),
                  std::move(fn));
  if (!timer_thread_.joinable()) {
    // The timer thread is started lazily by the first delayed request.
    timer_thread_ = std::jthread([this](std::stop_token st) {
      std::unique_lock lk(timer_mu_);
      while (!st.stop_requested()) {
        if (timers_.empty()) {
          timer_cv_.wait(lk, st, [&] { return !timers_.empty(); });
          continue;
        }
        auto first = timers_.begin()->first;
        if (std::chrono::steady_clock::now() < first) {
          // The wait ends early only if an earlier deadline is inserted; otherwise it ends at
          // first, and the next round fires that entry.
          timer_cv_.wait_until(lk, st, first, [&] { return !timers_.empty() && timers_.begin()->first < first; });
          continue;
        }
        auto fn = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        // The callback runs without timer_mu_, because it enters RequestPaths and may schedule
        // further delayed requests through DefaultAfter.
        lk.unlock();
        fn();
        lk.lock();
      }
    });
  }
  // The notify makes a sleeping timer thread recompute its earliest deadline.
  timer_cv_.notify_all();
}

void Scanner::StopTimers() {
  std::jthread t;
  {
    std::lock_guard lock(timer_mu_);
    timers_stopped_ = true;
    timers_.clear();
    // The thread is moved out and joined after timer_mu_ is released, because it needs that lock
    // to leave its wait.
    t = std::move(timer_thread_);
  }
  if (t.joinable()) {
    t.request_stop();
    t.join();
  }
}

core::Result<ScanFinished> Scanner::Scan(const core::Context& ctx, const Scope& scope, const db::Library& lib) {
  auto folders = TRY(library::Folders(ctx, q_, lib));
  FolderHost host(*this);
  // A library with one folder is scanned with no other roots.
  if (folders.size() == 1) return ScanFolder(host, ctx, lib, folders[0], {}, scope);
  std::vector<std::string> roots;
  // Each folder is scanned knowing the others' cleaned roots. For folders A, B and C, scanning B
  // gets {A, C}.
  for (const auto& f : folders) roots.push_back(core::CleanPath(f.Path));
  std::optional<core::Error> first_err;
  bool succeeded = false;
  ScanFinished last;
  for (size_t i = 0; i < folders.size(); ++i) {
    std::vector<std::string> others;
    for (size_t k = 0; k < roots.size(); ++k)
      if (k != i) others.push_back(roots[k]);
    auto r = ScanFolder(host, ctx, lib, folders[i], std::move(others), scope);
    // Cancellation stops the remaining folders and returns the context's error, or kCanceled if it
    // has none.
    if (ctx.Done()) return core::Fail(ctx.Err().value_or(core::Error(core::kCanceled)));
    if (!r) {
      if (!first_err) first_err = r.error();
      continue;
    }
    succeeded = true;
    last = *r;
  }
  // The scan fails only when no folder succeeded, and then reports the first error. Otherwise it
  // returns the summary of the last folder that succeeded. With zero folders, it returns a default
  // ScanFinished.
  if (!succeeded && first_err) return core::Fail(*first_err);
  return last;
}

}  // namespace pellucine::scanner
