// Single keyframe questions for an event-mode start: which keyframe lies at or
// before a time, and which at or after it, answered by reading a short stretch
// of the file's video packets with ffprobe; and the start plan of an event
// session's first run built from both.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "probe/probe.h"

namespace pellucine::playback {

inline constexpr core::Code kErrNoKeyframeNear{"no keyframe near that time"};

// How long an event start waits for its keyframe lookups.
inline constexpr std::chrono::milliseconds keyframeLookupWait{300};

struct Keyframe {
  int64_t Us = 0;      // presentation time from the start of the media
  int64_t LeadUs = 0;  // presentation minus decoding time, never negative
};

class KeyframeFinder {
 public:
  virtual ~KeyframeFinder() = default;
  // Times are microseconds from the start of the media.
  virtual core::Result<Keyframe> AtOrAfter(const core::Context& ctx, int64_t us) = 0;
  virtual core::Result<Keyframe> AtOrBefore(const core::Context& ctx, int64_t us) = 0;
};

// Asks ffprobe for the packets around a time. One start-time look-up is shared
// by every call, concurrent ones included.
class probeFinder final : public KeyframeFinder {
 public:
  probeFinder(probe::Prober prober, std::string path, std::optional<int64_t> start);
  // Reaches 12 s back from the time.
  core::Result<Keyframe> AtOrBefore(const core::Context& ctx, int64_t us) override;
  // Reaches 20 s ahead of the time.
  core::Result<Keyframe> AtOrAfter(const core::Context& ctx, int64_t us) override;

 private:
  core::Result<int64_t> startTime(const core::Context& ctx);

  probe::Prober probe_;
  std::string path_;
  std::mutex mu_;  // held across the start-time look-up
  int64_t start_ = 0;
  bool started_ = false;
};

// start: the container's start time in microseconds, when known.
std::shared_ptr<KeyframeFinder> NewKeyframeFinder(probe::Prober prober, std::string path,
                                                  std::optional<int64_t> start);

// Where the first run of an event session starts and ends.
struct EventStartPlan {
  int64_t StartUs = 0;          // the keyframe at or before the request, or the request itself
  std::optional<Keyframe> End;  // the first keyframe a look-ahead later, when found
  bool Ok = false;              // false when no keyframe lies near enough before the request
};

// Both look-ups run at once and share one time limit, wait.
EventStartPlan eventStartPlan(const core::Context& ctx, KeyframeFinder& finder, int64_t start_ms,
                              core::Duration look_ahead, core::Duration wait);

}  // namespace pellucine::playback
