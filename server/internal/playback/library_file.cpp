#include "playback/library_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/os_error.h"
#include "core/path.h"

namespace pellucine::playback {

namespace {

// The kernel reports a path that leaves the folder as EXDEV.
std::string ErrnoText(int err) { return err == EXDEV ? "path escapes from parent" : core::ErrnoText(err); }

core::Error OpenError(std::string_view op, std::string_view name, int err) {
  return core::Error(std::string(op) + " " + std::string(name) + ": " + ErrnoText(err));
}

// Relative path from base to target, both cleaned, or nullopt when one is
// absolute and the other is not, or base climbs above target's root.
std::optional<std::string> RelPath(std::string_view basepath, std::string_view targpath) {
  std::string base = core::CleanPath(basepath);
  std::string targ = core::CleanPath(targpath);
  if (targ == base) return ".";
  if (base == ".") base.clear();
  const bool base_abs = !base.empty() && base[0] == '/';
  const bool targ_abs = !targ.empty() && targ[0] == '/';
  if (base_abs != targ_abs) return std::nullopt;
  size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (base.compare(b0, bi - b0, "..") == 0) return std::nullopt;
  if (b0 != bl) {
    size_t seps = 0;
    for (size_t i = b0; i < bl; ++i) seps += base[i] == '/';
    std::string out = "..";
    for (size_t i = 0; i < seps; ++i) out += "/..";
    if (t0 != tl) out += "/" + targ.substr(t0);
    return out;
  }
  return targ.substr(t0);
}

// Not empty, not absolute, and not climbing out once cleaned.
bool IsLocal(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  std::string clean = core::CleanPath(rel);
  return !(clean == ".." || clean.starts_with("../"));
}

// realpath; nullopt with errno set on failure.
std::optional<std::string> Resolve(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

// Opens rel beneath root; every component, symbolic links included, must stay
// beneath it. Returns the descriptor or -errno.
int OpenBeneath(int root, const std::string& rel, int flags, bool walk_only) {
  open_how how{};
  // openat2 refuses flags that mean nothing for O_PATH.
  if (!(flags & O_PATH)) flags |= O_NOCTTY;
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = -1;
  errno = ENOSYS;
  if (!walk_only) {
    do {
      fd = static_cast<int>(::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EAGAIN);
  }
  if (fd >= 0) return fd;
  if (errno != ENOSYS && errno != EPERM) return -errno;

  // Kernels (or sandboxes) without openat2: walk the components one by one and
  // refuse every symbolic link; the relative path holds no "..".
  std::vector<std::string> parts;
  for (size_t i = 0; i <= rel.size();) {
    size_t slash = rel.find('/', i);
    if (slash == std::string::npos) slash = rel.size();
    std::string part = rel.substr(i, slash - i);
    if (!part.empty() && part != ".") {
      if (part == "..") return -EXDEV;
      parts.push_back(std::move(part));
    }
    i = slash + 1;
  }
  if (parts.empty()) {
    fd = ::openat(root, ".", flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }
  int dir = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) return -errno;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    ::close(dir);
    if (next < 0) return -err;
    dir = next;
  }
  fd = ::openat(dir, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  int err = errno;
  ::close(dir);
  return fd >= 0 ? fd : -err;
}

}  // namespace

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

namespace detail {

core::Result<std::string> LibraryRelative(std::string_view folder, std::string_view path) {
  auto rel = RelPath(folder, path);
  if (!rel || !IsLocal(*rel)) return core::Fail(kErrOutsideLibrary);
  return *rel;
}

}  // namespace detail

core::Status ValidateLibraryPath(const std::string& folder, const std::string& path) {
  TRY(detail::LibraryRelative(folder, path));
  auto real_folder = Resolve(folder);
  if (!real_folder) {
    if (errno == ENOENT) return {};
    return core::Fail(OpenError("lstat", folder, errno));
  }
  auto real_path = Resolve(path);
  if (!real_path) {
    if (errno == ENOENT) return {};
    return core::Fail(OpenError("lstat", path, errno));
  }
  TRY(detail::LibraryRelative(*real_folder, *real_path));
  return {};
}

core::Result<File> OpenLibraryFile(const std::string& folder, const std::string& path, const OpenOptions& opts) {
  std::string rel = TRY(detail::LibraryRelative(folder, path));
  File root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return core::Fail(OpenError("open", folder, errno));

  // Look at the entry before reading it, so that a named pipe or a device is
  // never opened for reading (a pipe would block, a device could react).
  int probe = OpenBeneath(root.fd(), rel, O_PATH, opts.ComponentWalk);
  if (probe < 0) return core::Fail(OpenError("openat", rel, -probe));
  File entry(probe);
  struct stat before;
  if (::fstat(entry.fd(), &before) != 0 || !S_ISREG(before.st_mode)) return core::Fail(kErrNotRegularFile);

  int fd = OpenBeneath(root.fd(), rel, O_RDONLY | O_NONBLOCK, opts.ComponentWalk);
  if (fd < 0) return core::Fail(OpenError("openat", rel, -fd));
  File file(fd);
  struct stat after;
  if (::fstat(file.fd(), &after) != 0 || !S_ISREG(after.st_mode) || after.st_dev != before.st_dev ||
      after.st_ino != before.st_ino) {
    return core::Fail(kErrNotRegularFile);
  }
  ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

}  // namespace pellucine::playback
