/*
 * Watches library folder trees through a Notifier and turns changes into scan requests on the
 * WatchHost. Loop sleeps until the next notifier message or the nearest of three times: the next
 * reread of the library list, the next recheck of lost folders, and the next debounce deadline.
 * Events pass through OnEvent into a per-library Debouncer, and its due bursts go to RequestPaths.
 * AddRoots keeps roots_ in step with the host's listing, Recheck watches lost or returning folders
 * again, and Forget drops a subtree's watches. A watch budget caps the number of watches; once it
 * is spent or the system refuses, blocked_ stops new attempts until Forget frees watches. Publish
 * reports each library's WatchStatus.
 */
#include "scanner/watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "library/library.h"
#include "library/paths.h"
#include "parser/parser.h"
#include "scanner/walk.h"
#include "core/path.h"

namespace pellucine::scanner {

int64_t WatchBudget(std::optional<int64_t> max_user_watches) {
  // With no reading or a non-positive one, 8192 is assumed; an eighth is kept spare, so 8192 gives
  // 7168.
  int64_t limit = max_user_watches && *max_user_watches > 0 ? *max_user_watches : 8192;
  return limit - limit / 8;
}

std::optional<int64_t> MaxUserWatches() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  int64_t v = 0;
  // A missing or unreadable file gives no value, and the caller then uses the default.
  if (!(in >> v)) return std::nullopt;
  return v;
}

void Debouncer::Add(int64_t library_id, const std::string& path, TimePoint now) {
  auto it = pending_.find(library_id);
  if (it != pending_.end()) {
    // A burst's deadline moves on by wait_ with each event, but never past first + max_wait_. With
    // a 2 s wait and a 60 s limit, an event at 59 s makes it due at 60 s, and one at 70 s makes it
    // due at once.
    Duration left = std::max(Duration::zero(), it->second.first + max_wait_ - now);
    it->second.due = now + std::min(wait_, left);
    // Paths are held in a set, so repeated events for one path give one entry.
    it->second.paths.insert(path);
    return;
  }
  Burst b;
  b.first = now;
  b.due = now + wait_;
  b.paths.insert(path);
  pending_.emplace(library_id, std::move(b));
}

// The earliest deadline over all libraries, or none when nothing is pending.
std::optional<Debouncer::TimePoint> Debouncer::NextDue() const {
  std::optional<TimePoint> next;
  for (const auto& [id, b] : pending_)
    if (!next || b.due < *next) next = b.due;
  return next;
}

std::vector<std::pair<int64_t, std::vector<std::string>>> Debouncer::TakeDue(TimePoint now) {
  std::vector<std::pair<TimePoint, int64_t>> due;
  for (const auto& [id, b] : pending_)
    if (b.due <= now) due.emplace_back(b.due, id);
  // Due bursts are handed out earliest first, and by library id when deadlines tie.
  std::sort(due.begin(), due.end());
  std::vector<std::pair<int64_t, std::vector<std::string>>> out;
  for (const auto& [when, id] : due) {
    // Extracting removes the burst, so later events start a new one with a fresh first time.
    auto node = pending_.extract(id);
    out.emplace_back(id, std::vector<std::string>(node.mapped().paths.begin(), node.mapped().paths.end()));
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

bool IsDir(const std::string& path) {
  struct stat st;
  // stat follows links, so a library folder that is a link to a folder counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether path is root or lies below it ("/" separated).
bool AtOrBelow(std::string_view root, std::string_view path) {
  if (path == root) return true;
  // A root ending in '/', such as "/" itself, needs only the prefix.
  if (!root.empty() && root.back() == '/') return path.starts_with(root);
  // Requires a '/' after the root, so "/m2/x" does not lie below "/m".
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

class Watcher {
 public:
  Watcher(WatchHost& host, const core::Logger& log, std::unique_ptr<Notifier> notifier, int64_t budget)
      : host_(host), log_(log), notifier_(std::move(notifier)), budget_(budget) {}

  void Loop(const core::Context& ctx, const WatcherOptions& opts) {
    // The longest a burst can be held is 60 seconds, or the debounce wait when that is longer.
    Debouncer debouncer(opts.Debounce, std::max<Clock::duration>(
                                           std::chrono::duration_cast<Clock::duration>(opts.Debounce),
                                           std::chrono::seconds(60)));
    // On the first read, new roots are watched without asking for a scan.
    AddRoots(ctx, /*initial=*/true);
    auto next_tick = Clock::now() + opts.Reread;
    auto next_recheck = Clock::now() + opts.Recheck;
    std::stop_token st = ctx.StopToken();
    while (!ctx.Done()) {
      auto deadline = std::min(next_tick, next_recheck);
      if (auto due = debouncer.NextDue(); due && *due < deadline) deadline = *due;
      auto msg = notifier_->Next(deadline, st);
      // Next may return because of the stop token; nothing is handled after cancellation.
      if (ctx.Done()) break;
      if (msg) {
        if (auto* ev = std::get_if<NotifyEvent>(&*msg)) {
          OnEvent(*ev, debouncer);
        } else {
          const auto& err = std::get<core::Error>(*msg);
          // Lost events can't be replayed, so every library is scanned.
          if (err.Is(kErrOverflow)) {
            log_.Warn("watcher dropped events; scanning every library", {{"err", err}});
            host_.RequestAll();
          } else {
            log_.Warn("watcher error", {{"err", err}});
          }
        }
      }
      auto now = Clock::now();
      // Due bursts are taken after every wake-up, including timeouts.
      for (auto& [lib, paths] : debouncer.TakeDue(now)) host_.RequestPaths(lib, std::move(paths));
      if (now >= next_tick) {
        AddRoots(ctx, /*initial=*/false);
        next_tick = Clock::now() + opts.Reread;
      }
      if (now >= next_recheck) {
        Recheck();
        next_recheck = Clock::now() + opts.Recheck;
      }
    }
    (void)notifier_->Close();
  }

 private:
  struct Watched {
    std::string root;
    int64_t cost = 1;
  };

  // Nested roots are resolved by the longest matching root, which gives that root's library id.
  std::optional<std::pair<std::string, int64_t>> RootFor(const std::string& path) const {
    const std::string* best = nullptr;
    int64_t lib = 0;
    for (const auto& [root, id] : roots_) {
      if (!AtOrBelow(root, path)) continue;
      if (best == nullptr || root.size() > best->size()) {
        best = &root;
        lib = id;
      }
    }
    if (best == nullptr) return std::nullopt;
    return std::make_pair(*best, lib);
  }

  void OnEvent(const NotifyEvent& ev, Debouncer& debouncer) {
    // Names starting with '.' are ignored whatever the event.
    if (core::BaseName(ev.Name).starts_with('.')) return;
    auto root = RootFor(ev.Name);
    if (!root) return;
    // Watches of a removed or renamed path go first, so a folder that is still there is watched
    // again from scratch below.
    if (ev.Op & (kOpRemove | kOpRename)) Forget(ev.Name);
    struct stat st;
    // A path that no longer exists is still debounced, so the scan notices it is gone.
    if (::stat(ev.Name.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        // A folder event other than a create does not change what a scan would find.
        if (!(ev.Op & kOpCreate)) return;
        if (SkipDirUnder(root->first, ev.Name)) return;
        // lstat is used for the start, so a newly created link is not entered.
        AddTree(ev.Name, root->first, /*follow_start=*/false);
        // The new watches change the folder counts, so the status is published.
        Publish(root->second, {});
      } else if (!parser::IsVideo(core::BaseName(ev.Name))) {
        return;
      }
    }
    debouncer.Add(root->second, ev.Name, Clock::now());
  }

  void Block(const core::Error& err) {
    // Later WatchOne calls only count folders as unwatched until Forget clears blocked_.
    blocked_ = true;
    if (warned_) return;
    // warned_ is never reset, so the warning is logged at most once per watcher.
    warned_ = true;
    int e = ErrnoOf(err);
    std::string hint;
    // Errno 0 is the budget error from WatchOne, and its hint is the same as for ENOSPC.
    if (e == ENOSPC || e == 0) hint = "raise fs.inotify.max_user_watches on the host";
    else if (e == EMFILE || e == ENFILE) hint = "raise the open-file limits (ulimit -n)";
    log_.Warn("cannot watch more folders; changes in the rest are found by the scheduled scan",
              {{"watched", static_cast<int64_t>(watched_dirs_.size())},
               {"err", err},
               {"hint", hint},
               {"interval", host_.Interval()}});
  }

  // Watches the folder tree from start. Links below it are not followed; a
  // library folder that is itself a link is, as scans enter it too.
  void AddTree(const std::string& start, const std::string& root, bool follow_start) {
    struct stat st;
    int r = follow_start ? ::stat(start.c_str(), &st) : ::lstat(start.c_str(), &st);
    if (r != 0 || !S_ISDIR(st.st_mode)) return;
    std::vector<std::string> stack{start};
    while (!stack.empty()) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      // The start is watched even when the skip rules would leave it out.
      if (dir != start && SkipDirUnder(root, dir)) continue;
      // A folder that is already watched is not added again but is still descended into.
      if (!watched_dirs_.contains(dir)) WatchOne(dir, root);
      auto entries = ReadDir(dir);
      if (!entries) continue;  // errors below the start are passed over
      // Children are pushed in reverse so the stack pops them in byte order.
      for (auto it = entries->rbegin(); it != entries->rend(); ++it)
        if (it->dir) stack.push_back(dir == "/" ? "/" + it->name : dir + "/" + it->name);
    }
  }

  void WatchOne(const std::string& dir, const std::string& root) {
    if (blocked_) {
      // Folders passed over while blocked are counted per root for the "partial" state.
      ++unwatched_[root];
      return;
    }
    if (budget_ <= 0) {
      // An exhausted budget blocks like a full system limit, with errno 0 standing for the budget.
      Block(core::Error::Typed(SysErrno{0}, "inotify watch budget spent"));
      ++unwatched_[root];
      return;
    }
    auto st = notifier_->Add(dir);
    if (st) {
      watched_dirs_[dir] = Watched{root, 1};
      budget_ -= 1;
      return;
    }
    int e = ErrnoOf(st.error());
    // Only limit errors block and are counted; any other failure leaves the folder unwatched
    // without counting it.
    if (e == ENOSPC || e == EMFILE || e == ENFILE) {
      Block(st.error());
      ++unwatched_[root];
    }
  }

  void Forget(const std::string& path) {
    // Only a watched path starts the sweep; an unwatched path's subtree is left as it is.
    if (!watched_dirs_.contains(path)) return;
    std::set<int64_t> changed;
    // The map is sorted, so the subtree starts at path and runs on from there.
    for (auto it = watched_dirs_.lower_bound(path); it != watched_dirs_.end();) {
      if (!AtOrBelow(path, it->first)) {
        // Paths below sort right after path + "/"; "path-x" sorts between, skip it.
        if (it->first.size() > path.size() && it->first.starts_with(path)) {
          ++it;
          continue;
        }
        break;
      }
      (void)notifier_->Remove(it->first);
      // The freed watch returns its cost to the budget.
      budget_ += it->second.cost;
      if (it->first == it->second.root) {
        // Losing a root's own watch records the root in lost_, for Recheck to watch again.
        if (auto r = roots_.find(it->first); r != roots_.end()) lost_[it->first] = r->second;
      }
      if (auto r = roots_.find(it->second.root); r != roots_.end()) changed.insert(r->second);
      it = watched_dirs_.erase(it);
    }
    // Freed watches make another attempt worthwhile.
    blocked_ = false;
    for (int64_t lib : changed) Publish(lib, {});
  }

  void AddRoots(const core::Context& ctx, bool initial) {
    auto libs = host_.WatchLibraries(ctx);
    // When the listing fails, the current watches stay as they are.
    if (!libs) {
      log_.Error("watcher: list libraries", {{"err", libs.error()}});
      return;
    }
    std::vector<std::pair<std::string, int64_t>> listed;
    std::map<int64_t, int64_t> counts;
    std::set<int64_t> existing;
    for (const auto& lib : *libs) {
      auto roots = host_.WatchRoots(ctx, lib);
      if (!roots) {
        log_.Error("watcher: list folders", {{"library", lib.ID}, {"err", roots.error()}});
        // One library's failure leaves everything unchanged, including root_counts_.
        return;
      }
      existing.insert(lib.ID);
      counts[lib.ID] = static_cast<int64_t>(roots->size());
      for (auto& r : *roots) listed.emplace_back(std::move(r), lib.ID);
    }
    root_counts_ = std::move(counts);
    std::map<std::string, int64_t> listed_map;
    for (const auto& [root, id] : listed) listed_map.emplace(root, id);

    std::set<int64_t> changed;
    std::vector<std::string> gone;
    for (auto it = roots_.begin(); it != roots_.end();) {
      auto l = listed_map.find(it->first);
      if (l != listed_map.end()) {
        // A folder moved to another library changes the status of both libraries.
        if (l->second != it->second) {
          changed.insert(it->second);
          changed.insert(l->second);
          it->second = l->second;
        }
        ++it;
        continue;
      }
      std::string root = it->first;
      int64_t lib = it->second;
      Forget(root);
      // Watched folders nested below a forgotten root but kept by no other root.
      it = roots_.erase(it);
      unwatched_.erase(root);
      lost_.erase(root);
      gone.push_back(root);
      changed.insert(lib);
    }

    for (const auto& [root, lib] : listed) {
      auto known = roots_.find(root);
      if (known != roots_.end()) {
        // A known root is watched again only when some of its folders were left unwatched and
        // watching is not blocked.
        int64_t left = unwatched_[root];
        if (left == 0) continue;
        if (blocked_) continue;
      }
      changed.insert(lib);
      if (!IsDir(root)) {
        // A listed folder that is missing is remembered in lost_ and counted in the library's
        // status.
        lost_[root] = lib;
        continue;
      }
      lost_.erase(root);
      const bool is_new = known == roots_.end();
      roots_[root] = lib;
      // The count restarts at zero and AddTree counts again the folders it can't watch.
      unwatched_[root] = 0;
      AddTree(root, root, /*follow_start=*/true);
      if (is_new) {
        log_.Info("watching library", {{"library", lib},
                                        {"path", root},
                                        {"dirs", CountUnder(root)},
                                        {"unwatched", unwatched_[root]}});
        // A root added after the first read gets a scan for what it already holds.
        if (!initial) host_.Request(lib);
      }
    }
    // Libraries that are no longer listed get no status; each published library gets the full list
    // of gone roots.
    for (int64_t lib : changed)
      if (existing.contains(lib)) Publish(lib, gone);
  }

  // Library folders that went away (deleted, or their disk unmounted) or
  // that were not there when last read are watched again as soon as they
  // hold something, and so are folders that a scan found reachable again;
  // a scan of the library then finds what arrived while they were away.
  void Recheck() {
    std::map<std::string, int64_t> back;
    // Folders that a scan found reachable again are taken from both known and lost roots.
    for (auto& root : host_.TakeReachableAgain()) {
      auto known = roots_.find(root);
      if (known != roots_.end()) back[root] = known->second;
      else if (auto l = lost_.find(root); l != lost_.end()) back[root] = l->second;
    }
    for (const auto& [root, lib] : lost_) {
      // An empty folder is what an unmounted disk leaves behind.
      if (!back.contains(root) && library::Unusable(root).empty()) back[root] = lib;
    }
    for (const auto& [root, lib] : back) {
      // Old watches are dropped first so the whole tree is watched fresh.
      Forget(root);
      lost_.erase(root);
      roots_[root] = lib;
      unwatched_[root] = 0;
      AddTree(root, root, /*follow_start=*/true);
      log_.Info("watching library",
                {{"library", lib}, {"path", root}, {"dirs", CountUnder(root)}, {"unwatched", unwatched_[root]}});
      // A scan finds what changed while the folder was away.
      host_.Request(lib);
      Publish(lib, {});
    }
  }

  // Goes through every watched folder, so its cost grows with the number of watches.
  int64_t CountUnder(const std::string& root) const {
    int64_t n = 0;
    for (const auto& [dir, w] : watched_dirs_)
      if (w.root == root) ++n;
    return n;
  }

  void Publish(int64_t lib, const std::vector<std::string>& gone) {
    std::vector<std::pair<std::string, WatchStatus>> per_root;
    WatchStatus total;
    int64_t known = 0;
    for (const auto& [root, id] : roots_) {
      if (id != lib) continue;
      ++known;
      WatchStatus s;
      s.Folders = CountUnder(root);
      auto u = unwatched_.find(root);
      s.Unwatched = u == unwatched_.end() ? 0 : u->second;
      // A root counts as "off" when no folder of it is watched and none is counted unwatched.
      s.State = s.Unwatched > 0 ? "partial" : s.Folders > 0 ? "watching" : "off";
      total.Folders += s.Folders;
      total.Unwatched += s.Unwatched;
      per_root.emplace_back(root, s);
    }
    auto count = root_counts_.find(lib);
    int64_t expected = count == root_counts_.end() ? 0 : count->second;
    if (total.Unwatched > 0) total.State = "partial";
    else if (total.Folders == 0) total.State = "off";
    else if (known < expected) total.State = "partial";
    else total.State = "watching";
    host_.StoreWatch(lib, total, per_root, gone);
  }

  WatchHost& host_;
  const core::Logger& log_;
  std::unique_ptr<Notifier> notifier_;
  int64_t budget_;
  bool blocked_ = false;
  bool warned_ = false;
  std::map<std::string, Watched> watched_dirs_;
  std::map<std::string, int64_t> roots_;
  std::map<std::string, int64_t> unwatched_;
  std::map<int64_t, int64_t> root_counts_;
  std::map<std::string, int64_t> lost_;  // listed library folders not watched because they went away
};

}  // namespace

void RunWatcher(const core::Context& ctx, WatchHost& host, const core::Logger& log, WatcherOptions opts) {
  // NewNotifier and Budget override the system notifier and the budget read from /proc.
  auto notifier = opts.NewNotifier ? opts.NewNotifier() : NewFolderWatcher();
  if (!notifier) {
    log.Error("filesystem watcher unavailable; relying on scheduled scans", {{"err", notifier.error()}});
    // Without a notifier nothing is watched; only scheduled scans find changes.
    return;
  }
  int64_t budget = opts.Budget ? *opts.Budget : WatchBudget(MaxUserWatches());
  Watcher w(host, log, std::move(*notifier), budget);
  w.Loop(ctx, opts);
}

}  // namespace pellucine::scanner
