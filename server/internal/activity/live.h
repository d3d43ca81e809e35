// One running play, as the tracker keeps it under its lock. Private to the
// activity package.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "activity/tracker.h"

namespace pellucine::activity {

// Automatic quality's state of one play: what the player reported of its
// link and stalls, and the step the stream is at.
struct autoPlay {
  bool on = false;
  std::string step;
  bool floor = false;
  std::vector<AutoSwitch> switches;
  int64_t throughput = 0;
  int64_t stalls = 0;
  int64_t stallMs = 0;
  int64_t stallsBefore = 0;
  int64_t stallMsBefore = 0;
  int64_t startupMs = 0;
};

struct Tracker::live {
  std::string id;
  int64_t row = 0;
  int64_t userID = 0;
  std::string userName;
  activity::Device device;
  netguard::Addr ip;
  std::string network;
  int64_t fileID = 0;
  activity::Item item;
  activity::Stream stream;
  std::string state;
  core::TimePoint startedAt{}, lastSeen{}, stateAt{};
  int64_t playedMs = 0, pausedMs = 0, bufferingMs = 0;
  int64_t startPos = 0, pos = 0, maxPos = 0;
  int64_t bufferedMs = 0;
  int64_t durationMs = 0, watchedAtMs = 0;
  bool reported = false, completed = false;
  int64_t bytes = 0;
  core::TimePoint pacedUntil{};
  uint64_t paceGeneration = 0;
  struct bucket {
    int64_t second = std::numeric_limits<int64_t>::min();
    int64_t bytes = 0;
  };
  std::array<bucket, 32> rate{};
  autoPlay autoState;
  core::TimePoint lastWrite{}, lastPublish{};

  // Credits the time since the last report to the state it reported and
  // takes the new report; true when the state changed.
  bool apply(core::TimePoint t, const std::string& reported_state, int64_t position, int64_t buffered);
  // The position now, running on at most 20 s past the last report while
  // playing, never past a known duration.
  int64_t position(core::TimePoint t) const;
  // Bits per second over the last seconds, at most window of them, and at
  // most as many as the play has run.
  int64_t bitsPerSecond(core::TimePoint t, int64_t window) const;
  void addBytes(core::TimePoint t, int64_t n);
  PlayAuto playAuto() const;
};

}  // namespace pellucine::activity
