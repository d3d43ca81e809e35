/*
 * Reads library folders from disk for scans and the watcher. The skip rules come from the parser
 * and are applied to root-relative paths. ReadDir gives one sorted listing, which the watcher uses
 * to build its folder tree. Walker walks a folder depth-first by file descriptors, opening each
 * subfolder relative to its parent without following links. It collects video files as Entry
 * records and notes the subfolders it could not read. Collect starts a walk, and CollectPaths
 * reads one listed path at a time, walking folders and taking files as they are.
 */
#include "scanner/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "library/paths.h"
#include "parser/parser.h"
#include "scanner/notifier.h"
#include "core/path.h"

namespace pellucine::scanner {

namespace {

// A name with no slash lies in ".", the root itself.
std::string_view ParentDir(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : rel.substr(0, slash);
}
}  // namespace

bool SkipDirUnder(std::string_view root, std::string_view folder) {
  auto [rel, ok] = library::Below(root, folder);
  // Outside the root there is no relative path, so only the folder's own name is tested.
  if (!ok) return parser::IgnoreDir(core::BaseName(folder));
  return parser::SkipDir(rel);
}

bool InIgnoredDir(std::string_view rel) {
  // "Movie/Trailers/x.mkv" tests "Movie/Trailers"; a file directly in the root gives "." and is
  // never left out.
  std::string clean = core::CleanPath(ParentDir(core::CleanPath(rel)));
  if (clean == ".") return false;
  return parser::SkipDir(clean);
}

core::Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return core::Fail(PathError("open", path, errno));
  DIR* dir = ::fdopendir(fd);
  // fdopendir did not take over fd, so it has to be closed here.
  if (dir == nullptr) {
    int err = errno;
    ::close(fd);
    return core::Fail(PathError("open", path, err));
  }
  std::vector<DirEntry> out;
  for (;;) {
    // readdir returns null both at the end and on error; only a reset errno can tell them apart.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) {
        int err = errno;
        ::closedir(dir);
        return core::Fail(PathError("readdirent", path, err));
      }
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), false, false};
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      // When the file system gives no type, lstat-style fstatat supplies one; if that also fails
      // the entry counts as neither folder nor link.
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Anything that is neither a folder nor a link is treated as a regular file.
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
    }
    entry.dir = type == DT_DIR;
    entry.symlink = type == DT_LNK;
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  // Sorted by plain byte comparison of the names.
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace pellucine::scanner

namespace pellucine::scanner {

namespace {

core::TimePoint MtimeOf(const struct stat& st) {
  return core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Falls back to kCanceled when a finished context reports no error of its own.
core::Error CtxError(const core::Context& ctx) { return ctx.Err().value_or(core::Error(core::kCanceled)); }

class Walker {
 public:
  Walker(const core::Context& ctx, const core::Logger& log, const std::string& root, Collected& out)
      : ctx_(ctx), log_(log), root_(root), out_(out) {}

  // Walks the folder open at fd (taken over and closed).
  core::Status Dir(int fd, const std::string& dir) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      ::close(fd);
      return core::Fail(PathError("open", dir, errno));
    }
    struct Item {
      std::string name;
      unsigned char type;
    };
    std::vector<Item> items;
    int read_err = 0;
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (e == nullptr) {
        // A read error is kept for later: the names read before it are still handled, and then Dir
        // fails.
        read_err = errno;
        break;
      }
      if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
      items.push_back({e->d_name, e->d_type});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    const int dfd = ::dirfd(d);
    for (auto& item : items) {
      // Cancellation is checked before each entry, so a long folder stops promptly.
      if (ctx_.Done()) {
        ::closedir(d);
        return core::Fail(CtxError(ctx_));
      }
      struct stat st;
      bool have_stat = false;
      if (item.type == DT_UNKNOWN) {
        // An entry that can't be stat'ed, for instance because it vanished, is passed over without
        // a warning.
        if (::fstatat(dfd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        have_stat = true;
        item.type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      std::string path = core::ChildPath(dir, item.name);
      if (item.type == DT_DIR) {
        // The skip rules get the full path so they can judge it relative to the root.
        if (SkipDirUnder(root_, path)) continue;
        // O_NOFOLLOW means a link that replaced the folder after listing fails to open and is
        // noted as unreadable, not entered.
        int sub = ::openat(dfd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          Unreadable(path, PathError("open", path, errno));
          continue;
        }
        auto st2 = Dir(sub, path);
        if (!st2) {
          // Cancellation ends the whole walk; any other failure below only marks that subfolder
          // unreadable and the walk goes on.
          if (ctx_.Done()) {
            ::closedir(d);
            return st2;
          }
          Unreadable(path, st2.error());
        }
        continue;
      }
      // Links to files are not taken, just as links to folders are not entered.
      if (item.type == DT_LNK) continue;
      // The name tests come first so that files of other kinds cost no stat.
      if (!parser::IsVideo(item.name) || parser::SkipFile(item.name)) continue;
      if (!have_stat && ::fstatat(dfd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // The stat may show a type other than the one the listing gave, for instance after the entry
      // was replaced.
      if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) continue;
      auto [rel, ok] = library::Below(root_, path);
      // A folder outside the root still yields entries, with the file name as the relative path.
      if (!ok) rel = item.name;
      out_.entries.push_back(NewEntry(std::move(path), std::move(rel), st.st_size, MtimeOf(st)));
    }
    ::closedir(d);
    // Files found before a read error stay in out even though the walk fails.
    if (read_err != 0) return core::Fail(PathError("readdirent", dir, read_err));
    return {};
  }

  void Unreadable(const std::string& path, const core::Error& err) {
    log_.Warn("scan: cannot read", {{"path", path}, {"err", err}});
    out_.unreadable.push_back(path);
  }

 private:
  const core::Context& ctx_;
  const core::Logger& log_;
  const std::string& root_;
  Collected& out_;
};

}  // namespace

Entry NewEntry(std::string path, std::string rel, int64_t size, core::TimePoint mtime) {
  Entry e{std::move(path), std::move(rel), size, mtime, ""};
  // The extra kind comes from the relative path, so folder names such as Trailers count.
  if (auto extra = parser::ParseExtra(e.rel)) e.extra = extra->Kind;
  return e;
}

core::Status Collect(const core::Context& ctx, const core::Logger& log, const std::string& root,
                     const std::string& folder, Collected& out) {
  if (ctx.Done()) return core::Fail(CtxError(ctx));
  // Without O_NOFOLLOW the walked folder itself may be a link.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return core::Fail(PathError("open", folder, errno));
  Walker w(ctx, log, root, out);
  return w.Dir(fd, folder);
}

core::Result<std::vector<std::string>> CollectPaths(const core::Context& ctx, const core::Logger& log,
                                                    const std::string& root,
                                                    const std::vector<std::string>& paths, Collected& out) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    if (ctx.Done()) return core::Fail(CtxError(ctx));
    struct stat st;
    // lstat keeps a link in the list from being followed.
    if (::lstat(path.c_str(), &st) != 0) {
      int err = errno;
      // A path that is gone, or whose parent is no longer a folder, is kept so the rows below it
      // can be found missing.
      if (err == ENOENT || err == ENOTDIR) {
        kept.push_back(path);
      } else {
        log.Warn("scan: cannot read", {{"path", path}, {"err", PathError("lstat", path, err)}});
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // A left-out folder is neither walked nor kept.
      if (SkipDirUnder(root, path)) continue;
      auto walked = Collect(ctx, log, root, path, out);
      if (!walked) {
        if (ctx.Done()) return core::Fail(CtxError(ctx));
        // A folder that vanished between lstat and open is kept like a missing path; other read
        // errors drop it after a warning.
        if (ErrnoOf(walked.error()) != ENOENT) {
          log.Warn("scan: cannot read", {{"path", path}, {"err", walked.error()}});
          continue;
        }
      }
      kept.push_back(path);
      continue;
    }
    // Links, and non-video files, are kept in the returned list but add no entry.
    if (!S_ISLNK(st.st_mode)) {
      // If the path has no slash, npos + 1 wraps to 0 and the whole path is the name.
      std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
      if (parser::IsVideo(name) && !parser::SkipFile(name)) {
        auto [rel, ok] = library::Below(root, path);
        out.entries.push_back(NewEntry(path, ok ? rel : std::string(name), st.st_size, MtimeOf(st)));
      }
    }
    kept.push_back(path);
  }
  return kept;
}

}  // namespace pellucine::scanner
