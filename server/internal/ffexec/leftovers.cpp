/*
 * Tracks tool processes with one small file per process, named by its pid and holding its start
 * time, so that a later server run can kill what an earlier one left running. StartTime builds
 * that time from field 22 of /proc/<pid>/stat plus the boot time in /proc/stat, so a pid reused by
 * another process gets a different value. Tracker::Started writes a record after a spawn and
 * Exited deletes it. KillLeftovers compares each record with the live process's current start time
 * before sending SIGKILL, and deletes every well-formed record either way.
 */
#include "ffexec/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ffexec/tail.h"
#include "core/text.h"
#include "core/os_error.h"

namespace pellucine::ffexec {

namespace {

// Reads a whole small file; nullopt on error.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the final component. O_NONBLOCK keeps open from blocking
  // when a FIFO sits where a regular file is expected.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried instead of failing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved across close because callers such as StartTime inspect it after a nullopt
      // to recognise a process that has finished.
      int err = errno;
      ::close(fd);
      errno = err;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The size is checked only after each append, so the result stays at or below 65536 + 4096
    // bytes.
    if (out.size() > 1 << 16) break;
  }
  ::close(fd);
  return out;
}

// Boot time in whole seconds since the epoch ("btime" of /proc/stat).
std::optional<int64_t> BootTime() {
  auto text = ReadSmallFile("/proc/stat");
  if (!text) return std::nullopt;
  // The leading newline makes the key match only at the start of a line. The 7 added below is the
  // length of this pattern.
  size_t at = text->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  const char* p = text->data() + at + 7;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(p, text->data() + text->size(), v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Creates every missing folder of path with mode 0755.
core::Status MkdirAll(const std::string& path) {
  struct stat st;
  // An existing path ends the recursion: a directory is success and anything else is an error.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return core::Fail(fmt::format("mkdir {}: not a directory", path));
  }
  size_t slash = path.find_last_of('/');
  // slash > 0 stops the recursion before it reaches an empty prefix, for example for "/a". A name
  // with no slash is created directly.
  if (slash != std::string::npos && slash > 0) {
    TRY(MkdirAll(path.substr(0, slash)));
  }
  // EEXIST is accepted because the folder may appear between the stat above and this mkdir.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return core::Fail(fmt::format("mkdir {}: {}", path, core::ErrnoText(errno)));
  }
  return {};
}

// A record's process id: decimal digits before ".pid"; nullopt for other names.
std::optional<pid_t> RecordPid(std::string_view name) {
  constexpr std::string_view kSuffix = ".pid";
  // The length check rejects a bare ".pid", which has no digits.
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - kSuffix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The end check rejects names with trailing characters, such as "12a.pid". A value too large for
  // pid_t also fails here.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

}  // namespace

std::string PidFile(const std::string& folder, pid_t pid) { return fmt::format("{}/{}.pid", folder, pid); }

core::Result<std::string> StartTime(pid_t pid) {
  // Non-positive ids do not name one process, so they are reported as finished without reading
  // /proc.
  if (pid <= 0) return core::Fail("os: process already finished");
  auto stat = ReadSmallFile(fmt::format("/proc/{}/stat", pid));
  if (!stat) {
    // A missing /proc entry means the process is gone, so it gets the same message as pid <= 0.
    if (errno == ENOENT || errno == ESRCH) return core::Fail("os: process already finished");
    return core::Fail(fmt::format("read process {} start time: {}", pid, core::ErrnoText(errno)));
  }
  // The command name sits in parentheses and may hold anything; the fields after
  // its closing parenthesis start with the state (field 3). The start time in
  // clock ticks since boot is field 22.
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return core::Fail(fmt::format("process {}: unreadable stat", pid));
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  std::string_view field;
  // The text after the last ')' starts with field 3, so index begins at 2. Each pass takes the
  // next field, and after 20 passes field holds field 22.
  int index = 2;
  while (index < 22) {
    size_t b = rest.find_first_not_of(' ');
    // A stat line with fewer than 22 fields is rejected.
    if (b == std::string_view::npos) return core::Fail(fmt::format("process {}: unreadable stat", pid));
    rest.remove_prefix(b);
    size_t e = rest.find(' ');
    field = rest.substr(0, e);
    rest.remove_prefix(e == std::string_view::npos ? rest.size() : e);
    ++index;
  }
  uint64_t ticks = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (ec != std::errc()) return core::Fail(fmt::format("process {}: unreadable stat", pid));
  auto boot = BootTime();
  long hz = ::sysconf(_SC_CLK_TCK);
  if (!boot || hz <= 0) return core::Fail("read boot time: unavailable");
  // With boot 1000, hz 100 and ticks 12345, secs is 1123 and micros is 45 * 1000000 / 100 =
  // 450000, which gives "1123.450000". The same process therefore yields the same text on every
  // call.
  int64_t secs = *boot + static_cast<int64_t>(ticks / static_cast<uint64_t>(hz));
  // ticks % hz is below hz, so micros is below 1000000 and always fits the six digits.
  int64_t micros = static_cast<int64_t>((ticks % static_cast<uint64_t>(hz)) * 1000000 / static_cast<uint64_t>(hz));
  return fmt::format("{}.{:06d}", secs, micros);
}

core::Result<Tracker> Tracker::Open(const std::string& folder) {
  // The constructor is private, so a Tracker exists only after its folder has been created.
  TRY(MkdirAll(folder));
  return Tracker(folder);
}

int KillLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  // A missing or unreadable folder means there is nothing to kill.
  if (!dir) return 0;
  std::vector<std::string> names;
  while (dirent* ent = ::readdir(dir)) names.emplace_back(ent->d_name);
  ::closedir(dir);

  const pid_t self = ::getpid();
  int killed = 0;
  for (const auto& name : names) {
    auto pid = RecordPid(name);
    // pid 1 and non-positive ids are skipped because kill(-1) would signal every process the
    // server may signal. The server's own pid is skipped as well.
    if (!pid || *pid <= 1 || *pid == self) continue;
    // Every record that passes the name check is deleted below, whether or not its process was
    // killed.
    std::string path = folder + "/" + name;
    // Trimming makes padding around the recorded time still match. An unreadable record becomes
    // empty and cannot match a formatted start time.
    std::string recorded(core::Trim(ReadSmallFile(path).value_or("")));
    auto now = StartTime(*pid);
    // A match means the pid still belongs to the recorded process. The first kill signals the
    // process group led by that pid and the second signals the process itself. A finished process
    // or a changed start time is left alone.
    if (now && *now == recorded) {
      ::kill(-*pid, SIGKILL);
      ::kill(*pid, SIGKILL);
      ++killed;
    }
    ::unlink(path.c_str());
  }
  return killed;
}

void Tracker::Started(pid_t pid) const {
  auto start = StartTime(pid);
  // A process that has already finished gets no record. Started reports no failure to its caller.
  if (!start) return;
  std::string path = PidFile(folder_, pid);
  // O_TRUNC replaces a stale record left for a reused pid. The 0600 given here applies only to a
  // new file after the umask, so the fchmod below sets 0600 in every case.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  std::string line = *start + "\n";
  // The result of the write is ignored.
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
}

// Deleting a record that does not exist is harmless, and its failure is ignored.
void Tracker::Exited(pid_t pid) const { ::unlink(PidFile(folder_, pid).c_str()); }

}  // namespace pellucine::ffexec
