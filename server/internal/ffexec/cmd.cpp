#include "ffexec/cmd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "core/os_error.h"
#include "core/path.h"
#include "core/sigpipe.h"
#include "core/text.h"
#include "ffexec/leftovers.h"

extern char** environ;

namespace pellucine::ffexec {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the output pipes may stay open after the child exited or its
// context ended: a grandchild outside the group that holds them can't hold Wait.
constexpr size_t kChunk = 64 * 1024;

std::string SignalText(int sig) {
  const char* d = ::sigdescr_np(sig);
  if (!d) return fmt::format("signal {}", sig);
  std::string s = d;
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

core::Error ExitStatusError(const ExitStatus& st) {
  std::string msg = st.Signal ? "signal: " + SignalText(st.Signal) : fmt::format("exit status {}", st.Code);
  if (st.CoreDumped) msg += " (core dumped)";
  return core::Error::Typed(st, std::move(msg));
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void Signal(int wake_fd) {
  uint64_t one = 1;
  ssize_t n = ::write(wake_fd, &one, sizeof one);
  (void)n;
}

// True when fd is readable (or at its end); false once wake_fd fired.
bool WaitReadable(int fd, int wake_fd) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (p[1].revents) return false;
    if (r < 0 || p[0].revents) return true;
  }
}

// Writes all of data to a non-blocking pipe without letting a closed reader
// raise SIGPIPE in this process. Fails with EPIPE when the reader is gone.
core::Status WriteAll(int fd, int wake_fd, std::string_view data) {
  core::SigPipeGuard no_sigpipe;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return core::Fail("write |1: " + core::ErrnoText(errno));
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return core::Fail("write |1: " + core::ErrnoText(errno));
    if (p[1].revents) return core::Fail("write |1: file already closed");
  }
  return {};
}

// The first executable regular file named name in an absolute PATH entry.
// Relative entries are skipped: a tool is never taken from the working folder.
std::optional<std::string> LookPath(std::string_view name) {
  const char* env = ::getenv("PATH");
  std::string_view path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = path.find(':');
    std::string_view dir = path.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = fmt::format("{}/{}", dir, name);
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The low-priority launchers, looked up once per server process.
struct Launchers {
  std::optional<std::string> nice;
  std::optional<std::string> ionice;
};

const Launchers& GetLaunchers() {
  static const Launchers launchers = [] {
    Launchers l;
    l.nice = LookPath("nice");
    l.ionice = LookPath("ionice");
    if (!l.ionice && ::access("/usr/bin/ionice", X_OK) == 0) l.ionice = "/usr/bin/ionice";
    return l;
  }();
  return launchers;
}

// Lowest CPU priority through nice; through ionice the idle I/O class for
// background work, or the lowest best-effort level when someone waits for the
// result. "-t" keeps the tool running when the class cannot be set.
std::vector<std::string> LowPriorityPrefix(bool awaited) {
  const auto& l = GetLaunchers();
  std::vector<std::string> prefix;
  if (l.nice) prefix.insert(prefix.end(), {*l.nice, "-n", "15"});
  if (l.ionice) {
    if (awaited) {
      prefix.insert(prefix.end(), {*l.ionice, "-t", "-c", "2", "-n", "7"});
    } else {
      prefix.insert(prefix.end(), {*l.ionice, "-t", "-c", "3"});
    }
  }
  return prefix;
}

// The program's name as messages give it: no folder, no ".exe".
std::string ProgramName(std::string_view bin) {
  bin = core::BaseName(bin);
  if (bin.ends_with(".exe")) bin.remove_suffix(4);
  return std::string(bin);
}

}  // namespace

std::optional<ExitStatus> ExitStatusOf(const core::Error& err) {
  if (const auto* ee = err.As<ExitError>()) {
    if (const auto* st = ee->Err.As<ExitStatus>()) return *st;
  }
  if (const auto* st = err.As<ExitStatus>()) return *st;
  return std::nullopt;
}

std::vector<std::string> FFmpegArgs(std::vector<std::string> args) {
  std::vector<std::string> out{"-nostdin", "-hide_banner", "-loglevel", "error"};
  out.insert(out.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return out;
}

std::string Seconds(int64_t ms) {
  const char* sign = ms < 0 ? "-" : "";
  uint64_t abs = ms < 0 ? static_cast<uint64_t>(-(ms + 1)) + 1 : static_cast<uint64_t>(ms);
  return fmt::format("{}{}.{:03d}", sign, abs / 1000, abs % 1000);
}

std::string PathArg(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return fmt::format("file:{}", path);
}

bool RanOnFile(const core::Error& err, std::string_view stderr_tail) {
  auto st = ExitStatusOf(err);
  if (!st) return false;
  int code = st->Signal ? -1 : st->Code;
  if (code == 126 || code == 127) return false;
  if (stderr_tail.find("Too many open files") != std::string_view::npos) return false;
  // A launcher that failed on its own speaks first.
  for (std::string_view marker : {"nice: ", "ionice: "}) {
    if (stderr_tail.starts_with(marker)) return false;
  }
  return true;
}

// ---- pipes ----

ReadPipe::~ReadPipe() { Close(); }

void ReadPipe::Close() { CloseFd(fd_); }

core::Result<size_t> ReadPipe::Read(std::span<char> buf) {
  if (fd_ < 0 || !WaitReadable(fd_, wake_fd_)) return core::Fail("read |0: file already closed");
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (!WaitReadable(fd_, wake_fd_)) return core::Fail("read |0: file already closed");
      continue;
    }
    return core::Fail("read |0: " + core::ErrnoText(errno));
  }
}

WritePipe::~WritePipe() { Close(); }

void WritePipe::Close() { CloseFd(fd_); }

core::Status WritePipe::Write(std::string_view piece) {
  if (fd_ < 0) return core::Fail("write |1: file already closed");
  return WriteAll(fd_, wake_fd_, piece);
}

// ---- the run ----

// State shared between the driving thread, the I/O threads and the watcher.
struct RunState {
  std::mutex mu;
  std::condition_variable_any cv;
  pid_t pid = 0;
  bool reaped = false;  // once set, the pid may belong to someone else: no more signals
  bool waited = false;
  int io_running = 0;
  std::optional<SteadyClock::time_point> ctx_ended_at;
  std::optional<core::Error> kill_err;
  std::optional<core::Error> stdout_err;
  int wake_fd = -1;
  SteadyClock::duration drain_bound{};

  void IoDone() {
    std::lock_guard lock(mu);
    --io_running;
    cv.notify_all();
  }
};

struct Cmd::Impl {
  core::Context ctx;
  std::string bin;
  std::vector<std::string> args;

  bool prepared = false;
  bool started = false;
  bool waited = false;
  std::optional<core::Error> prepare_err;
  std::string program;  // what is executed
  std::vector<std::string> argv;
  std::string dir;
  Writer* stdout_sink = nullptr;
  Reader* stdin_source = nullptr;

  std::shared_ptr<RunState> state = std::make_shared<RunState>();
  const Tracker* tracking = nullptr;
  std::unique_ptr<ReadPipe> stdout_pipe;
  std::unique_ptr<WritePipe> stdin_pipe;
  int child_stdout = -1;  // the child's ends, closed in the parent after the spawn
  int child_stdin = -1;
  int copy_stdout = -1;   // the parent's ends read or written by our own threads
  int copy_stderr = -1;
  int copy_stdin = -1;
  std::jthread reader;
  std::jthread stdin_writer;
  std::jthread watcher;

  ~Impl() {
    CloseFd(child_stdout);
    CloseFd(child_stdin);
    CloseFd(copy_stdout);
    CloseFd(copy_stderr);
    CloseFd(copy_stdin);
    stdout_pipe.reset();
    stdin_pipe.reset();
    CloseFd(state->wake_fd);
  }
};

Cmd::Cmd(core::Context ctx, std::string bin, std::vector<std::string> args) : impl_(std::make_unique<Impl>()) {
  impl_->ctx = std::move(ctx);
  impl_->bin = std::move(bin);
  impl_->args = std::move(args);
}

std::unique_ptr<Cmd> Command(core::Context ctx, std::string bin, std::vector<std::string> args) {
  return std::make_unique<Cmd>(std::move(ctx), std::move(bin), std::move(args));
}

Cmd::~Cmd() {
  if (impl_->started && !impl_->waited) {
    {
      std::lock_guard lock(impl_->state->mu);
      if (!impl_->state->reaped) ::kill(-impl_->state->pid, SIGKILL);
    }
    (void)Wait();
  }
}

pid_t Cmd::Pid() const { return impl_->started ? impl_->state->pid : 0; }

const std::vector<std::string>& Cmd::Argv() const { return impl_->argv; }

core::Status Cmd::Prepare() {
  auto& m = *impl_;
  if (m.prepared) {
    if (m.prepare_err) return core::Fail(*m.prepare_err);
    return {};
  }
  m.prepared = true;
  m.dir = Dir;
  m.stdout_sink = Stdout;
  m.stdin_source = Stdin;

  std::string program = m.bin;
  std::vector<std::string> argv{m.bin};
  argv.insert(argv.end(), m.args.begin(), m.args.end());
  if (LowPriority) {
    auto prefix = LowPriorityPrefix(Awaited);
    if (!prefix.empty()) {
      program = prefix.front();
      prefix.insert(prefix.end(), argv.begin(), argv.end());
      argv = std::move(prefix);
    }
  }
  if (program.find('/') == std::string::npos) {
    auto found = LookPath(program);
    if (!found) {
      m.prepare_err = core::Error(fmt::format("exec: {}: executable file not found in $PATH", core::Quote(program)));
      return core::Fail(*m.prepare_err);
    }
    program = *found;
  }
  m.program = std::move(program);
  m.argv = std::move(argv);
  m.state->drain_bound = DrainBound;
  m.tracking = Tracking;

  m.state->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m.state->wake_fd < 0) {
    m.prepare_err = core::Error("eventfd: " + core::ErrnoText(errno));
    return core::Fail(*m.prepare_err);
  }
  return {};
}

core::Result<ReadPipe*> Cmd::StdoutPipe() {
  auto& m = *impl_;
  if (m.started) return core::Fail("exec: StdoutPipe after process started");
  TRY(Prepare());
  if (m.stdout_sink || m.stdout_pipe) return core::Fail("exec: Stdout already set");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::Fail("pipe: " + core::ErrnoText(errno));
  m.child_stdout = fds[1];
  m.stdout_pipe.reset(new ReadPipe(fds[0], m.state->wake_fd));
  return m.stdout_pipe.get();
}

core::Result<WritePipe*> Cmd::StdinPipe() {
  auto& m = *impl_;
  if (m.started) return core::Fail("exec: StdinPipe after process started");
  TRY(Prepare());
  if (m.stdin_source || m.stdin_pipe) return core::Fail("exec: Stdin already set");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::Fail("pipe: " + core::ErrnoText(errno));
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  m.child_stdin = fds[0];
  m.stdin_pipe.reset(new WritePipe(fds[1], m.state->wake_fd));
  return m.stdin_pipe.get();
}

namespace {

// Copies the child's standard output (when it goes to a Writer) and standard
// error (always, into the Tail) until both end or the pipes are closed.
void CopyOutput(std::shared_ptr<RunState> s, int out_fd, Writer* out, int err_fd, Tail* tail) {
  std::vector<char> buf(kChunk);
  bool out_open = out_fd >= 0, err_open = err_fd >= 0;
  while (out_open || err_open) {
    pollfd p[3] = {{out_open ? out_fd : -1, POLLIN, 0}, {err_open ? err_fd : -1, POLLIN, 0}, {s->wake_fd, POLLIN, 0}};
    int r = ::poll(p, 3, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[2].revents) break;
    auto pump = [&](int fd, bool& open, Writer* sink, bool is_stdout) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n <= 0) {
        open = false;
        return;
      }
      if (auto st = sink->Write(std::string_view(buf.data(), static_cast<size_t>(n))); !st) {
        std::lock_guard lock(s->mu);
        if (is_stdout && !s->stdout_err) s->stdout_err = st.error();
        open = false;
      }
    };
    if (out_open && p[0].revents) {
      pump(out_fd, out_open, out, true);
      // Closing our end at once lets a child whose output is refused see a broken pipe.
      if (!out_open) CloseFd(out_fd);
    }
    if (err_open && p[1].revents) pump(err_fd, err_open, tail, false);
  }
  CloseFd(out_fd);
  CloseFd(err_fd);
}

// Feeds the child's standard input from a Reader.
void CopyInput(std::shared_ptr<RunState> s, int in_fd, Reader* in) {
  std::vector<char> buf(kChunk);
  for (;;) {
    pollfd w{s->wake_fd, POLLIN, 0};
    if (::poll(&w, 1, 0) > 0) break;
    auto n = in->Read(buf);
    if (!n || *n == 0) break;
    if (!WriteAll(in_fd, s->wake_fd, std::string_view(buf.data(), *n))) break;
  }
  CloseFd(in_fd);  // the child reads the end of its input
}

// Kills the group when the context ends, and closes the pipes when the child
// still holds them the drain bound later.
// The context's deadline is watched here as well, so that a run ends on time
// even when the context learns of its deadline late.
void Watch(std::shared_ptr<RunState> s, std::stop_token ctx_stop,
           std::optional<core::Context::Clock::time_point> deadline) {
  std::unique_lock lock(s->mu);
  if (deadline) {
    s->cv.wait_until(lock, ctx_stop, *deadline, [&] { return s->waited; });
  } else {
    s->cv.wait(lock, ctx_stop, [&] { return s->waited; });
  }
  if (s->waited) return;
  s->ctx_ended_at = SteadyClock::now();
  if (!s->reaped && ::kill(-s->pid, SIGKILL) != 0 && errno != ESRCH) {
    s->kill_err = core::Error("exec: canceling Cmd: " + core::ErrnoText(errno));
  }
  s->cv.notify_all();
  if (!s->cv.wait_for(lock, s->drain_bound, [&] { return s->waited || s->io_running == 0; })) {
    Signal(s->wake_fd);
    if (!s->reaped) ::kill(s->pid, SIGKILL);
  }
}

}  // namespace

core::Status Cmd::Start() {
  auto& m = *impl_;
  if (m.started) return core::Fail("exec: already started");
  TRY(Prepare());
  if (m.ctx.Done()) return core::Fail(m.ctx.Err().value_or(core::Error(core::kCanceled)));
  if (auto d = m.ctx.Deadline(); d && *d <= core::Context::Clock::now()) return core::Fail(core::kDeadlineExceeded);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* fa;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(fa);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&fa, &attr};

  auto fail_errno = [](std::string_view what, int err) { return core::Fail(fmt::format("{}: {}", what, core::ErrnoText(err))); };

  // Standard input.
  if (m.stdin_pipe) {
    posix_spawn_file_actions_adddup2(&fa, m.child_stdin, 0);
  } else if (m.stdin_source) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail_errno("pipe", errno);
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    m.child_stdin = fds[0];
    m.copy_stdin = fds[1];
    posix_spawn_file_actions_adddup2(&fa, m.child_stdin, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  // Standard output.
  if (m.stdout_pipe) {
    posix_spawn_file_actions_adddup2(&fa, m.child_stdout, 1);
  } else if (m.stdout_sink) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail_errno("pipe", errno);
    m.copy_stdout = fds[0];
    m.child_stdout = fds[1];
    posix_spawn_file_actions_adddup2(&fa, m.child_stdout, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  // Standard error always goes to the tail.
  int err_fds[2];
  if (::pipe2(err_fds, O_CLOEXEC) != 0) return fail_errno("pipe", errno);
  m.copy_stderr = err_fds[0];
  int child_stderr = err_fds[1];
  posix_spawn_file_actions_adddup2(&fa, child_stderr, 2);
  // Nothing of the server beyond the three standard streams reaches the child,
  // even a descriptor some library opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!m.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, m.dir.c_str());

  // A process group of its own, default signal handling and an empty mask.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(m.argv.size() + 1);
  for (auto& a : m.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, m.program.c_str(), &fa, &attr, argv.data(), environ);
  ::close(child_stderr);
  CloseFd(m.child_stdin);
  CloseFd(m.child_stdout);
  if (rc != 0) {
    CloseFd(m.copy_stdin);
    CloseFd(m.copy_stdout);
    CloseFd(m.copy_stderr);
    if (!m.dir.empty() && rc == ENOENT && ::access(m.dir.c_str(), F_OK) != 0) {
      return core::Fail(fmt::format("chdir {}: {}", m.dir, core::ErrnoText(rc)));
    }
    return fail_errno(fmt::format("fork/exec {}", m.program), rc);
  }
  m.started = true;
  m.state->pid = pid;
  if (m.tracking) m.tracking->Started(pid);

  auto s = m.state;
  s->io_running = 1 + (m.copy_stdin >= 0 ? 1 : 0);
  const bool feed_stdin = m.copy_stdin >= 0;
  // The I/O threads own the parent's ends from here on and close them when done.
  m.reader = std::jthread([s, out_fd = std::exchange(m.copy_stdout, -1), out = m.stdout_sink,
                           err_fd = std::exchange(m.copy_stderr, -1), tail = &tail_] {
    CopyOutput(s, out_fd, out, err_fd, tail);
    s->IoDone();
  });
  if (feed_stdin) {
    m.stdin_writer = std::jthread([s, in_fd = std::exchange(m.copy_stdin, -1), in = m.stdin_source] {
      // A child that stops reading must not end the server with SIGPIPE.
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      ::pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
      CopyInput(s, in_fd, in);
      s->IoDone();
    });
  }
  m.watcher = std::jthread([s, stop = m.ctx.StopToken(), deadline = m.ctx.Deadline()] { Watch(s, stop, deadline); });
  return {};
}

core::Status Cmd::Wait() {
  auto& m = *impl_;
  if (!m.started) return core::Fail("exec: not started");
  if (m.waited) return core::Fail("exec: Wait was already called");
  m.waited = true;
  auto& s = *m.state;

  // Wait for the exit without reaping, so that the process id (and with it the
  // group id) stays ours while the watcher may still signal it.
  siginfo_t info{};
  int wrc;
  do {
    wrc = ::waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT);
  } while (wrc != 0 && errno == EINTR);
  std::optional<core::Error> wait_err;
  if (wrc != 0) wait_err = core::Error("wait: " + core::ErrnoText(errno));

  bool bound_hit = false;
  {
    std::unique_lock lock(s.mu);
    auto from = SteadyClock::now();
    if (s.ctx_ended_at && *s.ctx_ended_at < from) from = *s.ctx_ended_at;
    if (!s.cv.wait_until(lock, from + s.drain_bound, [&] { return s.io_running == 0; })) {
      bound_hit = true;
      Signal(s.wake_fd);
    }
  }
  if (m.reader.joinable()) m.reader.join();
  if (m.stdin_writer.joinable()) m.stdin_writer.join();
  m.stdin_pipe.reset();

  int status = 0;
  {
    std::lock_guard lock(s.mu);
    if (!wait_err) {
      pid_t r;
      do {
        r = ::waitpid(s.pid, &status, 0);
      } while (r < 0 && errno == EINTR);
      if (r < 0) wait_err = core::Error("wait: " + core::ErrnoText(errno));
    }
    s.reaped = true;
    s.waited = true;
    s.cv.notify_all();
  }
  if (m.watcher.joinable()) m.watcher.join();
  if (m.tracking) m.tracking->Exited(s.pid);
  // Reads of the caller's pipe end from here on report it closed.
  Signal(s.wake_fd);

  if (wait_err) return core::Fail(*wait_err);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (s.kill_err) return core::Fail(*s.kill_err);
    if (s.stdout_err) return core::Fail(*s.stdout_err);
    if (bound_hit) return core::Fail("exec: WaitDelay expired before I/O complete");
    return {};
  }
  ExitStatus st;
  if (WIFEXITED(status)) {
    st.Code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    st.Signal = WTERMSIG(status);
    st.CoreDumped = WCOREDUMP(status);
  }
  ExitError ee{ProgramName(m.bin), ExitStatusError(st), tail_.Last(2000)};
  std::string msg = ee.Tail.empty() ? fmt::format("{} exited: {}", ee.Name, ee.Err.message())
                                    : fmt::format("{} exited: {}: {}", ee.Name, ee.Err.message(), ee.Tail);
  return core::Fail(core::Error::Typed(std::move(ee), std::move(msg)));
}

core::Status Cmd::Run() {
  TRY(Start());
  return Wait();
}

std::pair<std::string, core::Status> Cmd::Output() {
  StringWriter buf;
  Stdout = &buf;
  auto st = Run();
  Stdout = nullptr;
  return {buf.Take(), std::move(st)};
}

}  // namespace pellucine::ffexec
