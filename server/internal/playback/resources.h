// Temporary storage of the playback engine: the limits that keep the session
// folders within a total cap, a per-session cap and a reserve of free space
// on their volume, and the measurement of what those folders hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

namespace pellucine::playback {

// A byte limit of zero turns its check off.
struct ResourceLimits {
  int64_t MaxCacheBytes = 0;    // all session folders together
  int64_t MaxSessionBytes = 0;  // one playback session's folder
  int64_t MinFreeBytes = 0;     // free space kept on the volume of the sessions root
  core::Duration EventAhead{0};
  core::Duration EventKeepBehind{0};
  // Free bytes of the volume holding a path; absent: bgwork::FreeBytes.
  std::function<core::Result<uint64_t>(const std::string& path)> Free;
};

// 4 GiB, 512 MiB, 1 GiB, 32 s, 32 s, no free-space function.
ResourceLimits DefaultResourceLimits();

// What one folder holds: "file" for a playback session's folder, "live" for
// one of live TV's.
struct SessionResources {
  std::string Kind;
  std::string ID;
  int64_t Bytes = 0;
  int Files = 0;
};

// One measurement.
struct ResourceSnapshot {
  core::TimePoint At{};  // when the measurement began
  int64_t TemporaryBytes = 0;
  int TemporaryFiles = 0;
  std::optional<uint64_t> FreeBytes;  // absent when the measurement failed at or before it
  bool ScanComplete = false;
  int64_t MaxCacheBytes = 0;
  int64_t MaxSessionBytes = 0;
  int64_t MinFreeBytes = 0;
  int64_t EventAheadMs = 0;
  int64_t EventKeepBehindMs = 0;
  std::vector<SessionResources> Sessions;  // by Kind, then ID
};

// Keys kind, id, bytes, files.
void to_json(nlohmann::ordered_json& j, const SessionResources& r);
// Keys at, temporaryBytes, temporaryFiles, freeBytes (null when unknown),
// scanComplete, maxCacheBytes, maxSessionBytes, minFreeBytes, eventAheadMs,
// eventKeepBehindMs, sessions (never null).
void to_json(nlohmann::ordered_json& j, const ResourceSnapshot& r);

// The last reading: the snapshot and the error it ended with, if any.
struct resourceReading {
  ResourceSnapshot r;
  std::optional<core::Error> err;
};

}  // namespace pellucine::playback
