/*
 * Finds keyframes near a stream-relative time by asking ffprobe, through the prober, for video
 * packets in a bounded stretch around the target and converting the chosen packet back to
 * start-relative time. The stream start time is probed once, lazily, under a mutex. eventStartPlan
 * runs both look-ups at once under a timeout and combines them into a start point and the end of
 * the first window.
 */
#include "playback/keyframe_finder.h"

#include <algorithm>
#include <thread>

namespace pellucine::playback {

namespace {

// A keyframe before the target counts only within 12 s. The after look-up reads at most 20 s
// ahead, and the before look-up reads just 1 ms past the target.
constexpr int64_t kBeforeReachUs = 12'000'000;
constexpr int64_t kAfterReachUs = 20'000'000;
constexpr int64_t kBeforeWindowUs = 1000;

std::optional<int64_t> Sum(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// a - b, saturated: packet times come from ffprobe's text and may be anything.
int64_t Diff(int64_t a, int64_t b) {
  int64_t out = 0;
  // When b is negative, a - b can only overflow upward, so it saturates to INT64_MAX; otherwise it
  // saturates to INT64_MIN.
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? INT64_MAX : INT64_MIN;
  return out;
}

core::Error OutOfRange() { return core::Error(kErrNoKeyframeNear); }

// The absolute target of a look-up and the end of the stretch it reads.
core::Result<std::pair<int64_t, int64_t>> Stretch(int64_t start, int64_t us, int64_t reach) {
  // Either overflow, whether in the target or in the end of the stretch, is reported as no
  // keyframe near.
  const auto target = Sum(us, start);
  const auto end = target ? Sum(*target, reach) : std::nullopt;
  if (!end) return core::Fail(OutOfRange());
  return std::pair{*target, *end};
}

Keyframe At(const probe::Packet& p, int64_t start) {
  // Gives the time relative to the stream start, and the PTS-DTS gap clamped at 0: PTS 2,080,000
  // with DTS 2,000,000 gives 80,000.
  return Keyframe{Diff(p.PtsUs, start), std::max<int64_t>(0, Diff(p.PtsUs, p.DtsUs))};
}

}  // namespace

// A start that is given is used as is, and no probe is ever run for it.
probeFinder::probeFinder(probe::Prober prober, std::string path, std::optional<int64_t> start)
    : probe_(std::move(prober)), path_(std::move(path)), start_(start.value_or(0)), started_(start.has_value()) {}

std::shared_ptr<KeyframeFinder> NewKeyframeFinder(probe::Prober prober, std::string path,
                                                  std::optional<int64_t> start) {
  return std::make_shared<probeFinder>(std::move(prober), std::move(path), start);
}

core::Result<int64_t> probeFinder::startTime(const core::Context& ctx) {
  std::lock_guard lock(mu_);
  // The lock is held across the probe, so the two concurrent look-ups in eventStartPlan probe only
  // once. A failure leaves started_ false, so the next call tries again.
  if (!started_) {
    start_ = TRY(probe_.StartTime(ctx, path_));
    started_ = true;
  }
  return start_;
}

core::Result<Keyframe> probeFinder::AtOrBefore(const core::Context& ctx, int64_t us) {
  const int64_t start = TRY(startTime(ctx));
  const auto [target, end] = TRY(Stretch(start, us, kBeforeWindowUs));
  std::optional<probe::Packet> best;
  TRY(probe_.VideoPackets(ctx, path_, target, end, [&](const probe::Packet& p) {
    // Keeps the latest key packet at or before the target, and reads on while decode time has not
    // passed the target.
    if (p.Key && p.PtsUs <= target) best = p;
    return p.DtsUs <= target;
  }));
  if (!best || Diff(target, best->PtsUs) > kBeforeReachUs) return core::Fail(OutOfRange());
  return At(*best, start);
}

core::Result<Keyframe> probeFinder::AtOrAfter(const core::Context& ctx, int64_t us) {
  const int64_t start = TRY(startTime(ctx));
  const auto [target, end] = TRY(Stretch(start, us, kAfterReachUs));
  std::optional<probe::Packet> found;
  TRY(probe_.VideoPackets(ctx, path_, target, end, [&](const probe::Packet& p) {
    // Returning false after the first key packet at or after the target ends the read there.
    if (p.Key && p.PtsUs >= target) found = p;
    return !found;
  }));
  if (!found) return core::Fail(OutOfRange());
  return At(*found, start);
}

EventStartPlan eventStartPlan(const core::Context& ctx, KeyframeFinder& finder, int64_t start_ms,
                              core::Duration look_ahead, core::Duration wait) {
  auto [limited, cancel] = core::Context::WithTimeout(ctx, wait);
  // A request far out of range saturates; the look-ups then find nothing.
  int64_t target = 0;
  // Milliseconds are turned into microseconds, saturating on overflow. The after look-up starts
  // look_ahead past the requested time, not past the snapped start.
  if (__builtin_mul_overflow(start_ms, 1000, &target)) target = start_ms > 0 ? INT64_MAX : INT64_MIN;
  const auto ahead_us = std::chrono::duration_cast<std::chrono::microseconds>(look_ahead).count();
  int64_t ahead = 0;
  if (__builtin_add_overflow(target, ahead_us, &ahead)) ahead = ahead_us > 0 ? INT64_MAX : INT64_MIN;

  std::optional<core::Result<Keyframe>> before;
  std::jthread lookup;
  if (start_ms > 0) {
    // The before look-up runs only for a non-zero start, on its own thread beside the after
    // look-up. An exception from it becomes an error result instead of escaping the thread.
    lookup = std::jthread([&] {
      try {
        before = finder.AtOrBefore(limited, target);
      } catch (const std::exception& e) {
        before = core::Result<Keyframe>(std::unexpected(core::Error(e.what())));
      }
    });
  }
  core::Result<Keyframe> after = finder.AtOrAfter(limited, ahead);
  if (lookup.joinable()) lookup.join();
  cancel();

  EventStartPlan plan;
  plan.StartUs = target;
  if (start_ms > 0) {
    // With no keyframe before a non-zero start, the plan stays not Ok and StartUs keeps the raw
    // target. Otherwise it snaps, for example from 70,000,000 back to a keyframe at 66,000,000.
    if (!*before) return plan;
    plan.StartUs = (*before)->Us;
  }
  // A missing after keyframe leaves End unset but the plan still Ok.
  if (after) plan.End = *after;
  plan.Ok = true;
  return plan;
}

}  // namespace pellucine::playback
