// Runs ffmpeg and ffprobe (or any tool) as child processes: each child in a
// process group of its own, killed as a group when its context ends, with the
// end of its standard error kept for error messages and every started process
// recorded for the leftover tracker.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "ffexec/io.h"
#include "ffexec/leftovers.h"
#include "ffexec/tail.h"

namespace pellucine::ffexec {

// How a child ended unsuccessfully: an exit code, or the signal that ended it.
// Its error reads "exit status 1" or "signal: killed".
struct ExitStatus {
  int Code = -1;  // -1 when a signal ended the child
  int Signal = 0;
  bool CoreDumped = false;
};

// A tool run that ended unsuccessfully. The error carrying it reads
// "<name> exited: <status>[: <tail>]".
struct ExitError {
  std::string Name;  // the tool's base name
  core::Error Err;   // the underlying wait error, carrying an ExitStatus
  std::string Tail;  // the last 2000 bytes of standard error, trimmed
};

// The ExitStatus behind err (directly or through an ExitError), if any.
std::optional<ExitStatus> ExitStatusOf(const core::Error& err);

// "-nostdin", "-hide_banner", "-loglevel", "error" followed by args. Every
// ffmpeg command line is built through it.
std::vector<std::string> FFmpegArgs(std::vector<std::string> args);

// Milliseconds as seconds with three decimals: 1500 -> "1.500".
std::string Seconds(int64_t ms);

// The text to hand to a tool for a local file path: absolute paths as they are,
// anything else behind the "file:" protocol, so that a name can never be read
// as an option ("-i") or as another protocol ("http:", "concat:").
std::string PathArg(std::string_view path);

// Whether a failed run actually ran on its input and failed because of it,
// rather than failing for a reason of the environment (a missing tool, no file
// handles left, a launcher that failed). stderr_tail is the tail's String().
bool RanOnFile(const core::Error& err, std::string_view stderr_tail);

// The parent's end of a child's standard output.
class ReadPipe final : public Reader {
 public:
  ~ReadPipe() override;
  // Returns 0 at the end of the output; an error once the pipe is closed.
  core::Result<size_t> Read(std::span<char> buf) override;
  void Close();

 private:
  friend class Cmd;
  ReadPipe(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  int fd_;
  int wake_fd_;
};

// The parent's end of a child's standard input; Close to send the end.
class WritePipe final : public Writer {
 public:
  ~WritePipe() override;
  core::Status Write(std::string_view piece) override;
  void Close();

 private:
  friend class Cmd;
  WritePipe(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}
  int fd_;
  int wake_fd_;
};

// One tool run: built, optionally given pipes, started once, waited for once.
// The fields below are read when the process is prepared (at the first of
// StdoutPipe, StdinPipe or Start); later changes have no effect. A Cmd is
// driven by one thread; its Tail may be read from any thread at any time.
class Cmd {
 public:
  // Nothing starts yet. bin is a path or a bare name looked up on PATH.
  Cmd(core::Context ctx, std::string bin, std::vector<std::string> args);
  // A started run that was never waited for is killed and reaped here.
  ~Cmd();
  Cmd(const Cmd&) = delete;
  Cmd& operator=(const Cmd&) = delete;

  std::string Dir;            // working directory; empty means the server's own
  Writer* Stdout = nullptr;   // not owned; nullptr discards (unless StdoutPipe)
  Reader* Stdin = nullptr;    // not owned; nullptr means an empty input
  bool LowPriority = false;   // run through nice and ionice
  bool Awaited = false;       // with LowPriority: someone waits, use the milder I/O class
  // How long Wait lets the output pipes drain after the child exited (or its
  // context ended) before closing them.
  std::chrono::milliseconds DrainBound{5000};
  // Where the running process is recorded for a later run to stop it; none
  // when nullptr. Not owned; outlives the run.
  const Tracker* Tracking = nullptr;

  // Owned by the Cmd. Read the output to its end before calling Wait.
  core::Result<ReadPipe*> StdoutPipe();
  // Owned by the Cmd; Wait closes it if the caller has not.
  core::Result<WritePipe*> StdinPipe();
  core::Status Start();
  core::Status Wait();
  core::Status Run();
  // Runs with standard output collected; the bytes gathered before a failure
  // come back too.
  std::pair<std::string, core::Status> Output();

  ffexec::Tail& Tail() { return tail_; }
  // The child's process id (also its process group id) once started, else 0.
  pid_t Pid() const;
  // The program and arguments actually started (after the low-priority rewrite).
  const std::vector<std::string>& Argv() const;

 private:
  struct Impl;
  core::Status Prepare();

  ffexec::Tail tail_;
  std::unique_ptr<Impl> impl_;
};

// A new Cmd bound to ctx; nothing starts yet.
std::unique_ptr<Cmd> Command(core::Context ctx, std::string bin, std::vector<std::string> args);

}  // namespace pellucine::ffexec
