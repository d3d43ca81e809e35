#include "scanner/watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace pellucine::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(WatchBudget, FromKernelLimit) {
  EXPECT_EQ(WatchBudget(8192), 7168);
  EXPECT_EQ(WatchBudget(524288), 458752);
  EXPECT_EQ(WatchBudget(std::nullopt), 7168);
  EXPECT_EQ(WatchBudget(0), 7168);
}

TEST(Debouncer, QuietPeriodAndLongestDelay) {
  using TP = Debouncer::TimePoint;
  const TP t0{};
  {
    // Ten changes 1 s apart: one burst 5 s after the last.
    Debouncer d(5s, 60s);
    for (int i = 0; i < 10; ++i) {
      d.Add(1, "/m/f" + std::to_string(i), t0 + std::chrono::seconds(i));
      EXPECT_TRUE(d.TakeDue(t0 + std::chrono::seconds(i)).empty());
    }
    EXPECT_EQ(d.NextDue(), t0 + 14s);
    EXPECT_TRUE(d.TakeDue(t0 + 13s).empty());
    auto due = d.TakeDue(t0 + 14s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].first, 1);
    EXPECT_EQ(due[0].second.size(), 10u);
    EXPECT_FALSE(d.NextDue());
  }
  {
    // A change every 2 s for two minutes: a burst 60 s after the first change,
    // then a new burst starts.
    Debouncer d(5s, 60s);
    std::vector<std::pair<TP, size_t>> fired;
    for (int s = 0; s <= 120; s += 2) {
      TP now = t0 + std::chrono::seconds(s);
      for (auto& [lib, paths] : d.TakeDue(now)) fired.emplace_back(now, paths.size());
      d.Add(7, "/m/x" + std::to_string(s), now);
    }
    ASSERT_GE(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, t0 + 60s);
    EXPECT_EQ(fired[0].second, 30u);  // changes at 0, 2, ..., 58 s
    EXPECT_EQ(d.NextDue(), t0 + 125s);
  }
  {
    // Libraries are separate bursts; paths come out sorted and once.
    Debouncer d(5s, 60s);
    d.Add(2, "/b/z", t0);
    d.Add(1, "/a/y", t0 + 1s);
    d.Add(2, "/b/a", t0 + 500ms);
    d.Add(2, "/b/a", t0 + 500ms);
    auto due = d.TakeDue(t0 + 10s);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0], (std::pair<int64_t, Strings>{2, {"/b/a", "/b/z"}}));
    EXPECT_EQ(due[1], (std::pair<int64_t, Strings>{1, {"/a/y"}}));
  }
}

// A scanner stand-in that records what the watcher asks for.
class FakeHost : public WatchHost {
 public:
  std::map<int64_t, Strings> roots;  // library id -> folders

  core::Result<std::vector<db::Library>> WatchLibraries(const core::Context&) override {
    std::lock_guard lock(mu_);
    std::vector<db::Library> out;
    for (const auto& [id, r] : roots) {
      db::Library l;
      l.ID = id;
      out.push_back(l);
    }
    return out;
  }
  core::Result<Strings> WatchRoots(const core::Context&, const db::Library& lib) override {
    std::lock_guard lock(mu_);
    return roots.at(lib.ID);
  }
  void RequestPaths(int64_t lib, Strings paths) override {
    Record("paths " + std::to_string(lib), std::move(paths));
  }
  void RequestAll() override { Record("all", {}); }
  void Request(int64_t lib) override { Record("library " + std::to_string(lib), {}); }
  std::chrono::nanoseconds Interval() const override { return 15min; }
  void StoreWatch(int64_t lib, WatchStatus status, const std::vector<std::pair<std::string, WatchStatus>>& per_root,
                  const Strings& gone) override {
    std::lock_guard lock(mu_);
    library[lib] = status;
    for (const auto& g : gone) folder.erase(g);
    for (const auto& [root, s] : per_root) folder[root] = s;
    cv_.notify_all();
  }

  // Waits for the next request (of any kind) within a deadline.
  std::pair<std::string, Strings> NextRequest() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 5s, [&] { return !requests_.empty(); })) {
      ADD_FAILURE() << "no request within the deadline";
      return {};
    }
    auto r = requests_.front();
    requests_.pop_front();
    return r;
  }
  bool NoRequestFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    return !cv_.wait_for(lock, d, [&] { return !requests_.empty(); });
  }
  // Waits until the library's status satisfies pred.
  bool WaitStatus(int64_t lib, const std::function<bool(const WatchStatus&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return library.contains(lib) && pred(library[lib]); });
  }
  WatchStatus Folder(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = folder.find(path);
    return it == folder.end() ? WatchStatus{} : it->second;
  }
  void SetRoots(int64_t lib, Strings r) {
    std::lock_guard lock(mu_);
    roots[lib] = std::move(r);
  }
  // A scan found these library folders reachable again.
  void ReachableAgain(Strings r) {
    std::lock_guard lock(mu_);
    for (auto& p : r) reachable_again_.push_back(std::move(p));
  }
  Strings TakeReachableAgain() override {
    std::lock_guard lock(mu_);
    return std::exchange(reachable_again_, {});
  }

  std::map<int64_t, WatchStatus> library;
  std::map<std::string, WatchStatus> folder;

 private:
  void Record(std::string kind, Strings paths) {
    std::lock_guard lock(mu_);
    requests_.emplace_back(std::move(kind), std::move(paths));
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, Strings>> requests_;
  Strings reachable_again_;
};

// Runs the watcher on its own thread for the test's duration.
class Running {
 public:
  Running(FakeHost& host, WatcherOptions opts, core::Logger log = core::Logger()) : log_(std::move(log)) {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    cancel_ = cancel;
    thread_ = std::jthread([&host, ctx, opts, this] { RunWatcher(ctx, host, log_, opts); });
  }
  ~Running() {
    cancel_();
    thread_.join();
  }

 private:
  core::Logger log_;
  core::CancelFunc cancel_;
  std::jthread thread_;
};

WatcherOptions Fast() {
  WatcherOptions o;
  o.Debounce = 50ms;
  o.Reread = 1h;
  o.Recheck = 50ms;
  return o;
}

void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(Watcher, WatchesTreeAndQueuesChangedVideoPaths) {
  testsupport::TempDir dir;
  const std::string root = (dir.path() / "movies").string();
  fs::create_directories(root + "/Heat (1995)");
  fs::create_directories(root + "/.hidden/inner");
  fs::create_directories(root + "/Extras");
  FakeHost host;
  host.roots[1] = {root};
  Running run(host, Fast());

  // The root and the one visible folder are watched; hidden and extras folders are not.
  ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.State == "watching"; }));
  EXPECT_EQ(host.Folder(root), (WatchStatus{"watching", 2, 0}));

  // Folders and files the scan leaves out queue nothing; a video does.
  fs::create_directory(root + "/.new");
  fs::create_directory(root + "/Featurettes");
  Touch(root + "/notes.txt");
  Touch(root + "/Heat (1995)/Heat.mkv");
  auto r = host.NextRequest();
  EXPECT_EQ(r.first, "paths 1");
  EXPECT_EQ(r.second, Strings{root + "/Heat (1995)/Heat.mkv"});

  // A new folder is watched with its tree and queued.
  fs::create_directories(root + "/Alien (1979)/CD1");
  r = host.NextRequest();
  EXPECT_EQ(r.first, "paths 1");
  ASSERT_FALSE(r.second.empty());
  EXPECT_EQ(r.second.front(), root + "/Alien (1979)");
  ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.Folders == 4; }));
  Touch(root + "/Alien (1979)/CD1/a.mkv");
  r = host.NextRequest();
  EXPECT_EQ(r.second, Strings{root + "/Alien (1979)/CD1/a.mkv"});

  // Removing a watched folder drops its watches and those below, and queues it.
  // remove_all deletes the file first and the folders after it; on a busy machine the quiet period can end
  // between those, so the removal may arrive in more than one request, all under the removed folder.
  fs::remove_all(root + "/Alien (1979)");
  bool queued = false;
  for (int i = 0; i < 3 && !queued; ++i) {
    r = host.NextRequest();
    ASSERT_EQ(r.first, "paths 1");
    for (const auto& p : r.second) EXPECT_TRUE(p.starts_with(root + "/Alien (1979)")) << p;
    queued = std::find(r.second.begin(), r.second.end(), root + "/Alien (1979)") != r.second.end();
  }
  EXPECT_TRUE(queued);
  ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.Folders == 2; }));
  EXPECT_TRUE(host.NoRequestFor(200ms));
}

TEST(Watcher, UnreachableFolderIsPickedUpByTheReread) {
  testsupport::TempDir dir;
  const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
  fs::create_directory(a);
  FakeHost host;
  host.roots[3] = {a, b};
  WatcherOptions opts = Fast();
  opts.Reread = 100ms;
  Running run(host, opts);

  ASSERT_TRUE(host.WaitStatus(3, [](const WatchStatus& s) { return s.State == "partial"; }));
  EXPECT_EQ(host.Folder(a).State, "watching");
  EXPECT_EQ(host.Folder(b).State, "off");
  EXPECT_TRUE(host.NoRequestFor(250ms)) << "the first reading queues nothing";

  fs::create_directory(b);
  auto r = host.NextRequest();
  EXPECT_EQ(r.first, "library 3");
  ASSERT_TRUE(host.WaitStatus(3, [](const WatchStatus& s) { return s.State == "watching"; }));
  EXPECT_EQ(host.Folder(b), (WatchStatus{"watching", 1, 0}));

  // A folder dropped from the library loses its status.
  host.SetRoots(3, {a});
  ASSERT_TRUE(host.WaitStatus(3, [](const WatchStatus& s) { return s.Folders == 1; }));
  EXPECT_EQ(host.Folder(b).State, "off");
}

// A library folder deleted (or its disk unmounted) is watched again once it
// holds something, or once a scan finds it reachable, and its library scanned.
TEST(Watcher, FolderThatWentAwayIsWatchedAgain) {
  testsupport::TempDir dir;
  const std::string root = (dir.path() / "movies").string();
  fs::create_directories(root + "/Heat (1995)");
  FakeHost host;
  host.roots[1] = {root};
  Running run(host, Fast());
  ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.Folders == 2; }));

  fs::remove_all(root);
  ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.State == "off"; }));
  while (!host.NoRequestFor(300ms)) host.NextRequest();  // the partial scans of what went

  fs::create_directory(root);
  EXPECT_TRUE(host.NoRequestFor(300ms)) << "an empty folder is what an unmounted disk leaves behind";
  fs::create_directories(root + "/Alien (1979)");
  auto r = host.NextRequest();
  EXPECT_EQ(r.first, "library 1");
  ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.State == "watching" && s.Folders == 2; }));
  Touch(root + "/Alien (1979)/a.mkv");
  r = host.NextRequest();
  EXPECT_EQ(r, (std::pair<std::string, Strings>{"paths 1", {root + "/Alien (1979)/a.mkv"}}));
  EXPECT_TRUE(host.NoRequestFor(200ms));

  // A scan that finds the folder reachable again has its watches placed anew.
  host.ReachableAgain({root, (dir.path() / "elsewhere").string()});
  r = host.NextRequest();
  EXPECT_EQ(r.first, "library 1");
  EXPECT_TRUE(host.NoRequestFor(200ms));
  EXPECT_EQ(host.Folder(root), (WatchStatus{"watching", 2, 0}));
}

TEST(Watcher, SpentBudgetLeavesFoldersUnwatched) {
  testsupport::TempDir dir;
  const std::string root = (dir.path() / "tv").string();
  fs::create_directories(root + "/Show/Season 1");
  std::mutex log_mu;
  std::string logged;
  core::Logger log(core::level::kDebug, core::Logger::Format::kText, [&](std::string_view line) {
    std::lock_guard lock(log_mu);
    logged += std::string(line) + "\n";
  });
  FakeHost host;
  host.roots[1] = {root};
  WatcherOptions opts = Fast();
  opts.Budget = 1;
  {
    Running run(host, opts, log);
    ASSERT_TRUE(host.WaitStatus(1, [](const WatchStatus& s) { return s.State == "partial"; }));
    EXPECT_EQ(host.Folder(root), (WatchStatus{"partial", 1, 2}));
  }
  std::lock_guard lock(log_mu);
  EXPECT_NE(logged.find("cannot watch more folders"), std::string::npos) << logged;
  EXPECT_NE(logged.find("max_user_watches"), std::string::npos) << logged;
}

// A notifier that only says that events were lost.
class LossyNotifier : public Notifier {
 public:
  core::Status Add(std::string_view) override { return {}; }
  core::Status Close() override { return {}; }
  core::Status Remove(std::string_view) override { return {}; }
  std::optional<Message> Next(std::chrono::steady_clock::time_point deadline, std::stop_token st) override {
    if (!sent_) {
      sent_ = true;
      return core::Error(kErrOverflow);
    }
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, st, std::min(deadline, std::chrono::steady_clock::now() + 1h), [] { return false; });
    return std::nullopt;
  }
  bool sent_ = false;
};

TEST(Watcher, LostEventsScanEveryLibrary) {
  testsupport::TempDir dir;
  FakeHost host;
  host.roots[1] = {dir.path().string()};
  WatcherOptions opts = Fast();
  opts.NewNotifier = [] { return core::Result<std::unique_ptr<Notifier>>(std::make_unique<LossyNotifier>()); };
  Running run(host, opts);
  EXPECT_EQ(host.NextRequest().first, "all");
}

TEST(Watcher, NoNotifierMeansNoStatus) {
  FakeHost host;
  host.roots[1] = {"/nowhere"};
  WatcherOptions opts = Fast();
  opts.NewNotifier = [] { return core::Result<std::unique_ptr<Notifier>>(core::Fail("no inotify")); };
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  RunWatcher(ctx, host, core::Logger(), opts);  // returns at once
  EXPECT_TRUE(host.library.empty());
}

}  // namespace
}  // namespace pellucine::scanner
