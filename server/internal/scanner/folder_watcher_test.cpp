/*
 * Drives the folder watcher from NewFolderWatcher with real file changes in temporary folders and
 * checks what its Next reports. Each test makes changes first and then reads messages under
 * deadlines, so every event checked is already queued when it is read. NextMessage, NextEvent and
 * ExpectQuiet record a failure and still return, so one missing event does not end a test before
 * its later checks run.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "scanner/notifier.h"
#include "support/temp_dir.h"

namespace pellucine::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a started watcher; when that fails, the failure message carries the error text.
std::unique_ptr<Notifier> MustNotifier() {
  auto n = NewFolderWatcher();
  EXPECT_TRUE(n) << n.error().message();
  return std::move(*n);
}

// The next message within a generous deadline; a test that gets nothing fails.
Notifier::Message NextMessage(Notifier& n) {
  // An empty stop token means only the five-second deadline can end the wait.
  auto m = n.Next(std::chrono::steady_clock::now() + 5s, {});
  if (!m) {
    ADD_FAILURE() << "no message within the deadline";
    // Returns an error message so that the caller still gets a value after the failure is
    // recorded.
    return core::Error("none");
  }
  return *m;
}

NotifyEvent NextEvent(Notifier& n) {
  auto m = NextMessage(n);
  // An error is recorded as a failure, and the empty event returned then fails any comparison with
  // an expected event.
  if (auto* e = std::get_if<NotifyEvent>(&m)) return *e;
  ADD_FAILURE() << "error instead of event: " << std::get<core::Error>(m).message();
  return {};
}

// Nothing more arrives for a short while.
void ExpectQuiet(Notifier& n) {
  // A 150 ms window; any message in it fails, whether an event or an error.
  auto m = n.Next(std::chrono::steady_clock::now() + 150ms, {});
  if (m) {
    if (auto* e = std::get_if<NotifyEvent>(&*m)) ADD_FAILURE() << "unexpected event " << e->Name << " op " << e->Op;
    else ADD_FAILURE() << "unexpected error " << std::get<core::Error>(*m).message();
  }
}

void Touch(const fs::path& p, const std::string& content = "x") {
  // The temporary stream writes and closes before Touch returns, so both the create and the
  // write-on-close event are queued.
  std::ofstream(p) << content;
}

TEST(FolderWatcher, CreateWriteRenameRemove) {
  testsupport::TempDir dir;
  auto n = MustNotifier();
  // The trailing slash is cleaned away, so event paths are the directory path joined with the
  // entry name.
  ASSERT_TRUE(n->Add(dir.path().string() + "/"));
  const std::string a = (dir.path() / "a.mkv").string(), b = (dir.path() / "b.mkv").string();

  Touch(a);
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{a, kOpCreate}));
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{a, kOpWrite}));  // the writer closed it

  { std::ofstream(a, std::ios::app) << "more"; }
  // Appending to an existing file and closing it gives a single write event and no create.
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{a, kOpWrite}));

  fs::rename(a, b);
  // A rename inside the watched folder is reported as a remove of the old name followed by a
  // create of the new one.
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{a, kOpRemove}));
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{b, kOpCreate}));

  // A file replaced by a folder of the same name: remove, then create.
  fs::remove(b);
  fs::create_directory(b);
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{b, kOpRemove}));
  EXPECT_EQ(NextEvent(*n), (NotifyEvent{b, kOpCreate}));
  ExpectQuiet(*n);
}

TEST(FolderWatcher, WatchedFolderDeletedAndMoved) {
  testsupport::TempDir dir;
  auto n = MustNotifier();
  const fs::path sub = dir.path() / "Show", moved = dir.path() / "Other";
  fs::create_directory(sub);
  ASSERT_TRUE(n->Add(dir.path().string()));
  ASSERT_TRUE(n->Add(sub.string()));

  // Moved away: its own watch says rename, the parent says remove and create.
  fs::rename(sub, moved);
  // A multiset, because the test fixes no order among events coming from two different watches.
  std::multiset<std::pair<std::string, uint32_t>> got;
  for (int i = 0; i < 3; ++i) {
    auto e = NextEvent(*n);
    got.emplace(e.Name, e.Op);
  }
  EXPECT_EQ(got, (std::multiset<std::pair<std::string, uint32_t>>{
                     {sub.string(), kOpRename}, {sub.string(), kOpRemove}, {moved.string(), kOpCreate}}));
  // The moved folder's watch is gone: changes inside it are not reported.
  Touch(moved / "x.mkv");
  ExpectQuiet(*n);
  // The folder's own watch ended with the move, so removing it by its old path reports
  // kErrNotWatched.
  EXPECT_TRUE(n->Remove(sub.string()).error().Is(kErrNotWatched));

  // Deleted while watched: a remove from its own watch and one from the parent.
  fs::remove(moved / "x.mkv");
  ASSERT_TRUE(n->Add(moved.string()));
  fs::remove_all(moved);
  std::vector<NotifyEvent> removes;
  // One remove comes from the folder's own watch and one from the parent's watch; both name the
  // same path.
  for (int i = 0; i < 2; ++i) removes.push_back(NextEvent(*n));
  for (const auto& e : removes) {
    EXPECT_EQ(e.Name, moved.string());
    EXPECT_EQ(e.Op, kOpRemove);
  }
  ExpectQuiet(*n);
}

TEST(FolderWatcher, AddRemoveClose) {
  testsupport::TempDir dir;
  auto n = MustNotifier();
  auto file = dir.WriteFile("notes.txt", "x");

  // A regular file cannot be watched, and the error keeps the errno together with the "<op>
  // <path>: " message prefix.
  auto not_dir = n->Add(file.string());
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(ErrnoOf(not_dir.error()), ENOTDIR);
  EXPECT_TRUE(not_dir.error().message().starts_with("inotify_add_watch " + file.string() + ": "));
  auto missing = n->Add((dir.path() / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(ErrnoOf(missing.error()), ENOENT);

  ASSERT_TRUE(n->Add(dir.path().string()));
  // "/./" cleans to the same folder, so the watch already exists and the call succeeds without
  // changing anything.
  ASSERT_TRUE(n->Add(dir.path().string() + "/./"));  // already watched
  EXPECT_TRUE(n->Remove((dir.path() / "other").string()).error().Is(kErrNotWatched));
  ASSERT_TRUE(n->Remove(dir.path().string()));
  EXPECT_TRUE(n->Remove(dir.path().string()).error().Is(kErrNotWatched));
  Touch(dir.path() / "after-remove.mkv");
  ExpectQuiet(*n);

  ASSERT_TRUE(n->Add(dir.path().string()));
  ASSERT_TRUE(n->Close());
  // A second Close succeeds and does nothing.
  ASSERT_TRUE(n->Close());
  EXPECT_TRUE(n->Add(dir.path().string()).error().Is(kErrNotifierClosed));
  EXPECT_FALSE(n->Next(std::chrono::steady_clock::now() + 10ms, {}));
}

TEST(FolderWatcher, NextEndsAtStopAndDeadline) {
  auto n = MustNotifier();
  std::stop_source stop;
  stop.request_stop();
  // The stop was requested beforehand, so even an unbounded deadline returns nothing at once.
  EXPECT_FALSE(n->Next(std::chrono::steady_clock::time_point::max(), stop.get_token()));
  EXPECT_FALSE(n->Next(std::chrono::steady_clock::now(), {}));
}

TEST(FolderWatcher, DescriptorsAreCloseOnExec) {
  // Every descriptor the notifier opened carries FD_CLOEXEC.
  std::set<int> before;
  // Descriptors open before the watcher exists; only the ones opened later are checked.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) before.insert(std::stoi(e.path().filename()));
  auto n = MustNotifier();
  int fresh = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename());
    if (before.contains(fd)) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) continue;  // the iterator's own descriptor, already closed
    ++fresh;
    EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd;
  }
  EXPECT_GE(fresh, 2);
}

TEST(FolderWatcher, OverflowIsReported) {
  testsupport::TempDir dir;
  auto n = MustNotifier();
  ASSERT_TRUE(n->Add(dir.path().string()));
  // More changes than the kernel queue and ours hold together, unread.
  long limit = 16384;
  // The kernel's queue limit, with 16384 kept when the file can't be read; for example 16384 plus
  // 2048 gives 18432 files.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  const long files = limit + 2048;
  for (long i = 0; i < files; ++i) {
    int fd = ::open((dir.path() / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  bool overflow = false;
  // Each file gives about a create and a write event, so three messages per file bound the search
  // for the overflow error.
  for (long i = 0; i < 3 * files && !overflow; ++i) {
    auto m = n->Next(std::chrono::steady_clock::now() + 5s, {});
    ASSERT_TRUE(m) << "ran dry without an overflow";
    if (auto* e = std::get_if<core::Error>(&*m)) overflow = e->Is(kErrOverflow);
  }
  EXPECT_TRUE(overflow);
}

}  // namespace
}  // namespace pellucine::scanner
