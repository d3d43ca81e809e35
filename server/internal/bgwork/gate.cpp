/*
 * Runs background jobs only while a gate is open: the gate is closed by a Check error, by Busy
 * reporting true, or by free disk space below MinFree. Wait polls Blocked until the gate opens.
 * Run then starts the job on its own thread under a child context. It re-checks the gate once a
 * second and cancels the child with kErrForegroundWork when the gate closes. Any outcome that
 * carries kErrForegroundWork sends Run back to Wait for a fresh attempt; every other outcome is
 * returned.
 */
#include "bgwork/gate.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace pellucine::bgwork {

namespace {

// A null clock falls back to the process-wide system clock.
const core::WaitClock& ClockOf(const core::WaitClock* c) { return c ? *c : core::SystemWaitClock::Instance(); }

// free is only filled in when the disk check closed the gate.
struct State {
  std::string reason;  // empty: open
  uint64_t free = 0;
};

core::Result<struct statvfs> StatFS(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return core::Fail(std::strerror(errno));
  return st;
}

}  // namespace

// The context is checked both before and after the clock's Sleep, so an already-ended context
// never reaches the clock. An interrupted sleep with no context error still reports kCanceled.
core::Status Sleep(const core::Context& ctx, core::Duration d, const core::WaitClock* clock) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (ClockOf(clock).Sleep(d, ctx.StopToken())) return {};
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return core::Fail(core::kCanceled);
}

core::Result<uint64_t> FreeBytes(const std::string& path) {
  auto st = TRY(StatFS(path));
  // Available blocks times fragment size, e.g. 1000 blocks of 4096 bytes gives 4096000.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

core::Result<uint64_t> TotalBytes(const std::string& path) {
  auto st = TRY(StatFS(path));
  return static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
}

namespace {

// Order matters: a Check error wins over everything, Busy wins over low disk, and the disk is
// measured only when both Dir and MinFree are set.
core::Result<State> Blocked(const Gate& g) {
  if (g.Check) TRY(g.Check());
  if (g.Busy && g.Busy()) return State{kReasonPlaying, 0};
  if (!g.Dir.empty() && g.MinFree > 0) {
    uint64_t free = TRY(g.Free ? g.Free(g.Dir) : FreeBytes(g.Dir));
    if (free < g.MinFree) return State{kReasonLowDisk, free};
  }
  return State{};
}

}  // namespace

core::Status Gate::Wait(const core::Context& ctx) const {
  const core::Duration poll = Poll > core::Duration::zero() ? Poll : std::chrono::seconds(1);
  for (;;) {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    State s = TRY(Blocked(*this));
    // Pause also hears the final open check as ("", 0).
    if (Pause) Pause(s.reason, s.free);
    if (s.reason.empty()) return {};
    TRY(Sleep(ctx, poll, Clock));
  }
}

core::Status Gate::Run(const core::Context& ctx, const Job& job) const {
  const core::WaitClock& clock = ClockOf(Clock);
  for (;;) {
    TRY(Wait(ctx));
    auto [child, cancel] = core::Context::WithCancel(ctx);
    std::stop_source job_done;
    std::mutex mu;
    std::optional<core::Status> result;
    // The worker captures these locals by reference, so every path out of the inner loop joins it
    // first.
    std::jthread worker([&, child = child] {
      core::Status r = job(child);
      {
        std::lock_guard lock(mu);
        result = std::move(r);
      }
      job_done.request_stop();
    });

    core::Status outcome;
    for (;;) {
      std::stop_source wake;
      {
        // Either the caller's context ending or the job finishing cuts the one-second sleep short.
        // The callbacks are scoped so they deregister before wake is destroyed.
        std::stop_callback on_ctx(ctx.StopToken(), [&] { wake.request_stop(); });
        std::stop_callback on_job(job_done.get_token(), [&] { wake.request_stop(); });
        clock.Sleep(std::chrono::seconds(1), wake.get_token());
      }
      // The caller's end wins over a job that returned because of it.
      if (auto err = ctx.Err()) {
        cancel(*err);
        worker.join();
        outcome = std::unexpected(*err);
        break;
      }
      // result is written under mu before job_done is signalled, and the join makes it visible
      // here.
      if (job_done.stop_requested()) {
        worker.join();
        outcome = std::move(*result);
        break;
      }
      // A gate check that fails or finds the gate closed interrupts the job the same way. A
      // persistent Check or Free error then surfaces from the next Wait.
      auto s = Blocked(*this);
      if (!s || !s->reason.empty()) {
        cancel(core::Error(kErrForegroundWork));
        worker.join();
        outcome = core::Fail(kErrForegroundWork);
        break;
      }
    }
    cancel();
    // A job that itself returns an error wrapping kErrForegroundWork is restarted as well.
    if (outcome || !outcome.error().Is(kErrForegroundWork)) return outcome;
  }
}

}  // namespace pellucine::bgwork
