// The notifier on Linux inotify: one watch per folder, a reader thread that
// turns the kernel's records into create, write, remove and rename events, and
// the queue overflow record into kErrOverflow.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "library/paths.h"
#include "scanner/notifier.h"
#include "core/path.h"

namespace pellucine::scanner {

core::Error SyscallError(std::string_view call, int err) {
  return core::Error::Typed(SysErrno{err}, std::string(call) + ": " + std::strerror(err));
}

core::Error PathError(std::string_view op, std::string_view path, int err) {
  return core::Error::Typed(SysErrno{err},
                            std::string(op) + " " + std::string(path) + ": " + std::strerror(err));
}

int ErrnoOf(const core::Error& err) {
  const SysErrno* e = err.As<SysErrno>();
  return e ? e->Errno : 0;
}

namespace {

// Directory changes we listen for. Writes are reported when a writer closes
// the file or its attributes (the modification time among them) change, not
// for every write call, so a long copy is one event rather than thousands.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// How many messages may wait for the consumer before the reader waits too;
// while it waits the kernel queues, and past its limit reports an overflow.
constexpr size_t kQueueLimit = 1024;

int IgnoringEINTR(auto fn) {
  for (;;) {
    int r = fn();
    if (r >= 0 || errno != EINTR) return r;
  }
}

class FolderWatcher final : public Notifier {
 public:
  FolderWatcher(int in_fd, int wake_fd) : in_fd_(in_fd), wake_fd_(wake_fd) {
    reader_ = std::jthread([this] { Read(); });
  }

  ~FolderWatcher() override { (void)Close(); }

  core::Status Add(std::string_view raw) override {
    std::string path = core::CleanPath(raw);
    std::lock_guard lock(mu_);
    if (closed_) return core::Fail(kErrNotifierClosed);
    if (by_path_.contains(path)) return {};
    int wd = ::inotify_add_watch(in_fd_, path.c_str(), kMask);
    if (wd < 0) return core::Fail(PathError("inotify_add_watch", path, errno));
    struct stat st;
    Folder f{wd, 0, 0};
    if (::stat(path.c_str(), &st) == 0) {
      f.dev = st.st_dev;
      f.ino = st.st_ino;
    }
    // Two paths may name one folder (a link to it): they share the kernel's
    // watch, which goes only when the last of them is removed.
    by_wd_[wd].insert(path);
    by_path_[path] = f;
    return {};
  }

  core::Status Remove(std::string_view raw) override {
    std::string path = core::CleanPath(raw);
    std::lock_guard lock(mu_);
    auto it = by_path_.find(path);
    if (it == by_path_.end()) return core::Fail(kErrNotWatched);
    DropLocked(path, /*kernel_has_it=*/true);
    return {};
  }

  core::Status Close() override {
    {
      std::lock_guard lock(mu_);
      if (closed_) return {};
      closed_ = true;
      by_path_.clear();
      by_wd_.clear();
      queue_.clear();
    }
    queue_cv_.notify_all();
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    ::close(in_fd_);  // drops every watch with it
    ::close(wake_fd_);
    return {};
  }

  std::optional<Message> Next(std::chrono::steady_clock::time_point deadline, std::stop_token st) override {
    std::unique_lock lock(mu_);
    auto ready = [&] { return closed_ || !queue_.empty(); };
    if (deadline == std::chrono::steady_clock::time_point::max()) queue_cv_.wait(lock, st, ready);
    else queue_cv_.wait_until(lock, st, deadline, ready);
    if (closed_ || queue_.empty()) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    queue_cv_.notify_all();  // room for the reader
    return m;
  }

 private:
  struct Folder {
    int wd;
    dev_t dev;
    ino_t ino;
  };

  // Forgets a path; the kernel's watch goes with the last path on it unless
  // the kernel has already dropped it.
  void DropLocked(const std::string& path, bool kernel_has_it) {
    auto it = by_path_.find(path);
    if (it == by_path_.end()) return;
    int wd = it->second.wd;
    by_path_.erase(it);
    auto w = by_wd_.find(wd);
    if (w == by_wd_.end()) return;
    w->second.erase(path);
    if (w->second.empty()) {
      by_wd_.erase(w);
      if (kernel_has_it) ::inotify_rm_watch(in_fd_, wd);
    }
  }

  // The folder path is still the folder that was watched.
  bool StillThere(const std::string& path, const Folder& f) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_dev == f.dev && st.st_ino == f.ino;
  }

  // Waits for room in the queue, then appends; false once closed.
  bool Push(Message m) {
    std::unique_lock lock(mu_);
    queue_cv_.wait(lock, [&] { return closed_ || queue_.size() < kQueueLimit; });
    if (closed_) return false;
    queue_.push_back(std::move(m));
    queue_cv_.notify_all();
    return true;
  }

  // What one kernel record means, as zero or more messages.
  std::vector<Message> Translate(const inotify_event& ev) {
    std::vector<Message> out;
    if (ev.mask & IN_Q_OVERFLOW) {
      out.emplace_back(core::Error(kErrOverflow));
      return out;
    }
    std::lock_guard lock(mu_);
    auto w = by_wd_.find(ev.wd);
    if (w == by_wd_.end()) return out;
    std::vector<std::string> paths(w->second.begin(), w->second.end());

    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      const bool gone_from_kernel = ev.mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED);
      for (const auto& path : paths) {
        auto it = by_path_.find(path);
        if (it == by_path_.end()) continue;
        // A folder moved back in place, or a stale record, changes nothing.
        if (!gone_from_kernel && StillThere(path, it->second)) continue;
        DropLocked(path, !gone_from_kernel);
        if (ev.mask & IN_IGNORED) continue;  // after one of the above, already told
        out.emplace_back(NotifyEvent{path, (ev.mask & IN_MOVE_SELF) ? kOpRename : kOpRemove});
      }
      return out;
    }
    if (ev.len == 0) return out;
    std::string name(ev.name, ::strnlen(ev.name, ev.len));
    uint32_t op = 0;
    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) op = kOpCreate;
    else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) op = kOpRemove;
    else if (ev.mask & (IN_CLOSE_WRITE | IN_ATTRIB)) op = kOpWrite;
    if (op == 0) return out;
    for (const auto& path : paths) out.emplace_back(NotifyEvent{path == "/" ? "/" + name : path + "/" + name, op});
    return out;
  }

  void Read() {
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      int n = IgnoringEINTR([&] { return ::poll(fds, 2, -1); });
      if (n < 0) {
        if (!Push(SyscallError("poll", errno))) return;
        continue;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t len = ::read(in_fd_, buf, sizeof buf);
      if (len < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        if (!Push(SyscallError("read", errno))) return;
        continue;
      }
      for (ssize_t off = 0; off < len;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        for (auto& m : Translate(*ev))
          if (!Push(std::move(m))) return;
      }
    }
  }

  const int in_fd_;
  const int wake_fd_;
  std::mutex mu_;
  std::condition_variable_any queue_cv_;
  bool closed_ = false;
  std::map<std::string, Folder> by_path_;
  std::map<int, std::set<std::string>> by_wd_;
  std::deque<Message> queue_;
  std::jthread reader_;
};

}  // namespace

core::Result<std::unique_ptr<Notifier>> NewFolderWatcher() {
  int in_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in_fd < 0) return core::Fail(SyscallError("inotify_init1", errno));
  int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) {
    int err = errno;
    ::close(in_fd);
    return core::Fail(SyscallError("eventfd", err));
  }
  return std::unique_ptr<Notifier>(new FolderWatcher(in_fd, wake_fd));
}

}  // namespace pellucine::scanner
