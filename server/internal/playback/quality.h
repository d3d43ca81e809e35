// The quality ladder: steps that cap picture size and bit rate, the step a play
// in automatic quality starts at, and how it moves between steps while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "playback/profile.h"

namespace pellucine::playback {

struct Step {
  std::string ID;
  int MaxWidth = 0;
  int MaxHeight = 0;
  int64_t MaxBitrate = 0;

  // The profile with each limit the tighter of its own and the step's.
  Profile Cap(const Profile& profile) const;
  bool operator==(const Step&) const = default;
};

// "original", "2160", "1080", "720", "480", "360": highest first.
const std::vector<Step>& Steps();
// The step with that ID, or "original".
const Step& StepByID(std::string_view id);
// The step to start with and why.
std::pair<Step, std::string> StartStep(bool local, int64_t measured_bps, int64_t proven_bps, int64_t file_bps);
bool fits(const Step& step, int64_t measured, int64_t proven, int64_t file_bps);
// "3.1 Mbps".
std::string mbps(int64_t bps);

// One client report during a play.
struct AutoSample {
  core::TimePoint At{};
  std::string State;  // "playing", "paused", "buffering"
  int64_t PositionMs = 0;
  int64_t BufferedMs = 0;
  int64_t DurationMs = 0;
  int64_t ThroughputBps = 0;
  std::optional<int64_t> ThroughputAgeMs;
  bool ServerPaced = false;
  int Stalls = -1;  // negative when the player does not count them
  int64_t DeliveredBps = 0;
  double TranscodeSpeed = 0;
};

struct StepChange {
  std::string From;
  std::string To;
  std::string Reason;
  int64_t NeedBps = 0;
  bool Server = false;
  bool operator==(const StepChange&) const = default;
};

// The state of one play in automatic quality. Zero times mean "never".
struct AutoState {
  std::string Step;
  int64_t StreamBps = 0;
  core::TimePoint DecidedAt{};
  int64_t Estimate = 0;
  bool Server = false;
  bool Floor = false;
  int64_t Proven = 0;
  int64_t OriginalBps = 0;
  bool PlayerABR = false;
  core::TimePoint firstFrame{};
  core::TimePoint switched{};
  int stalls = 0;
  core::TimePoint lastStall{};
  core::TimePoint openStall{};
  int draining = 0;
  std::optional<AutoSample> prev;
  int64_t latest = 0;
  core::TimePoint recoverySince{};
  std::array<core::TimePoint, 6> failedAt{};

  // The state for a stream that starts now at a step.
  AutoState NewStream(std::string_view step, int64_t stream_bps, core::TimePoint at) const;
  // A switch to a step failed.
  AutoState MarkFailure(std::string_view step, core::TimePoint at) const;
};

using StepResult = std::pair<AutoState, std::optional<StepChange>>;

// Steps down only.
StepResult NextStep(AutoState state, const AutoSample& sample);
// NextStep, then the step-up rule with a buffer window of 20 s.
StepResult NextStepWithRecovery(AutoState state, const AutoSample& sample);
// The same for live TV, with a window from the segment length.
StepResult NextLiveStepWithRecovery(int64_t segment_ms, AutoState state, const AutoSample& sample);

}  // namespace pellucine::playback
