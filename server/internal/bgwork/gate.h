// Keeps heavy background jobs out of the way of what a user waits for: a Gate
// is closed while something plays or records and while the job's disk is
// nearly full. Run waits for the gate, runs the job, interrupts it when the
// gate closes and starts it afresh when the gate opens again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "core/wait_clock.h"

namespace pellucine::bgwork {

// The cause given to a job's context when the gate closes under it. A job may
// return an error wrapping it to ask to be started again later.
inline constexpr core::Code kErrForegroundWork{"foreground work started"};

inline constexpr const char* kReasonPlaying = "playing";
inline constexpr const char* kReasonLowDisk = "lowDisk";

using Job = std::function<core::Status(const core::Context&)>;

// Filled in by its user and passed by value.
struct Gate {
  std::function<bool()> Busy{};  // true while foreground work runs
  std::string Dir{};             // the job's file system; empty: no disk check
  uint64_t MinFree = 0;          // free bytes below which the gate closes; 0: no disk check
  std::function<core::Result<uint64_t>(const std::string& dir)> Free{};  // absent: FreeBytes
  core::Duration Poll{};  // wait between checks while closed; 0 or less: 1 s
  // Told the state ("", "playing", "lowDisk") and free bytes after every check
  // made while waiting.
  std::function<void(const std::string& reason, uint64_t free)> Pause{};
  std::function<core::Status()> Check{};  // a precondition; its error ends the wait
  const core::WaitClock* Clock = nullptr;  // absent: the system clock

  // Returns once the gate is open, or the context's error, or the error of
  // Check or Free.
  core::Status Wait(const core::Context& ctx) const;
  // Runs job while the gate stays open, restarting it after interruptions;
  // returns the job's own outcome or the context's error.
  core::Status Run(const core::Context& ctx, const Job& job) const;
};

// Waits for d; the context's error when it ends first.
core::Status Sleep(const core::Context& ctx, core::Duration d, const core::WaitClock* clock = nullptr);

// Bytes an unprivileged process may still use on the file system holding path.
core::Result<uint64_t> FreeBytes(const std::string& path);
// Total bytes of the file system holding path.
core::Result<uint64_t> TotalBytes(const std::string& path);

}  // namespace pellucine::bgwork
