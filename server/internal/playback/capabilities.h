// What the local FFmpeg can do, the software defaults that stand until a
// detection has finished, and the transcoder.json cache that lets a restarted
// server use the last result at once while it detects again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/context.h"
#include "core/log.h"

namespace pellucine::ffexec {
class Tracker;
}

namespace pellucine::playback {

// Which audio filters FFmpeg lacks; each member is left out of JSON when false.
struct AudioFilters {
  bool NoDialogueEnhance = false;  // no dialoguenhance
  bool NoCompressor = false;       // no acompressor
  bool NoLimiter = false;          // no alimiter

  bool operator==(const AudioFilters&) const = default;
};

// One probe step's result.
struct HardwareDiagnostic {
  std::string Encoder;  // an encoder, "ffmpeg", "libx264"/"libx265" or a backend
  std::string Stage;    // "device", "encoders", "filters", "encode", "fixture", ...
  bool OK = false;
  std::optional<int64_t> Device;  // the explicit adapter the detection ran with
  std::string Detail;             // cleaned failure text, at most 2000 characters
  double FPS = 0;                 // for the "4k-pipeline" step

  bool operator==(const HardwareDiagnostic&) const = default;
};

struct Capabilities {
  std::string FFmpeg;
  std::vector<std::string> Encoders;  // never null in JSON
  std::string Encoder;
  std::string HEVCEncoder;
  std::string HWAccel;
  int MaxHeight = 0;
  double Speed4K = 0;
  std::optional<int64_t> Device;
  std::vector<HardwareDiagnostic> Diagnostics;  // never in this record's JSON
  bool GPUFilters = false;
  bool ToneMap = false;
  bool LibASS = false;
  bool Overlay = false;
  core::TimePoint Detected{};  // zero: never
  bool DoviToneMap = false;

  // Internal: travel only in the cache file under keys of their own.
  bool zscale = false;      // zscale and tonemap both exist
  bool gpuToneMap = false;  // the selected GPU pipeline tone-maps
  bool doviStrip = false;   // the dovi_rpu bitstream filter exists
  AudioFilters audio;

  bool operator==(const Capabilities&) const = default;
};

void to_json(nlohmann::ordered_json& j, const AudioFilters& f);
void from_json(const nlohmann::ordered_json& j, AudioFilters& f);
void to_json(nlohmann::ordered_json& j, const HardwareDiagnostic& d);
void from_json(const nlohmann::ordered_json& j, HardwareDiagnostic& d);
// The record's own JSON: no diagnostics, no internal fields.
void to_json(nlohmann::ordered_json& j, const Capabilities& c);
// Reads the record's own JSON (the internal fields stay as they are).
void from_json(const nlohmann::ordered_json& j, Capabilities& c);

// Go's RFC 3339 form with fractional seconds and the zone offset, in local time;
// the zero time reads "0001-01-01T00:00:00Z".
std::string FormatTime(core::TimePoint t);
std::optional<core::TimePoint> ParseTime(std::string_view text);

// The software defaults: libx264, software, 1080 lines.
Capabilities defaultCaps();

// The cache key of one detection.
struct capsKey {
  int64_t Revision = 0;
  int64_t Device = 0;
  std::string Path;
  int64_t Size = 0;
  int64_t ModTime = 0;  // nanoseconds since the Unix epoch
  std::string Version;
  std::string Pref;

  bool operator==(const capsKey&) const = default;
  // All fields empty or zero: never looked up, never written.
  bool None() const { return *this == capsKey{}; }
};

inline constexpr int64_t kCapsRevision = 5;

// Resolves a bare name on PATH as a shell would; a path with a separator is
// used unchanged. Empty when nothing executable is found.
std::string lookPath(std::string_view name);

// The key for an FFmpeg path, a backend preference and an adapter; the "no
// key" value when anything fails.
// The FFmpeg run is recorded with tracking when given.
capsKey capsKeyForDevice(const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                         std::optional<int64_t> device, const ffexec::Tracker* tracking = nullptr);

// The cached record when the file matches the key in every field.
std::optional<Capabilities> loadCaps(const std::string& path, const capsKey& key);

// Writes the cache through a private temporary file renamed over the target;
// failures are silent.
void storeCaps(const std::string& path, const capsKey& key, const Capabilities& caps);

// Writes one info line describing the capabilities.
void logCaps(const core::Logger& log, std::string_view message, const Capabilities& caps);

}  // namespace pellucine::playback
