// Finds out, with short synthetic inputs and never with library files, which
// video encoders the local FFmpeg offers and which really encode, which filters
// it has, whether the chosen hardware backend decodes, scales and tone-maps on
// the device, and how fast a 4K HDR-to-SDR transcode runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "playback/capabilities.h"
#include "playback/pipelines.h"

namespace pellucine::playback {

// One FFmpeg run of a detection: standard output, the arrival time of each
// complete output line, and the run's error.
struct RunResult {
  std::string out;
  std::vector<std::chrono::nanoseconds> lines;
  core::Status status;
};
using probeRunnerFunc =
    std::function<RunResult(const core::Context& ctx, const std::vector<std::string>& args,
                            std::chrono::nanoseconds limit)>;

// A runner over the FFmpeg at path, optionally below normal priority, its runs
// recorded with tracking when given.
probeRunnerFunc probeRunner(const std::string& ffmpeg, bool low_priority, const ffexec::Tracker* tracking = nullptr);

// Whether a backend needs a render node on the system.
bool needsRenderNode(std::string_view backend, std::string_view os);

// The automatic backends tried in order when the preference is "" or "auto".
std::vector<std::string> autoBackends(std::string_view os);

// Detection with the real runners on the running system.
Capabilities DetectOnDevice(const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                            std::optional<int64_t> device, const core::Logger& log,
                            const ffexec::Tracker* tracking = nullptr);

// Detection with given runners, system name and render-node function.
Capabilities detectHardwareOn(const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                              std::optional<int64_t> device, const core::Logger& log, const probeRunnerFunc& run,
                              const probeRunnerFunc& run_low, std::string_view os,
                              const renderNodeFunc& render_node);

// The benchmark's frames per second from its -progress output and line times.
core::Result<double> pipelineFPS(std::string_view out, const std::vector<std::chrono::nanoseconds>& lines);

// The 4K benchmark's arguments for an input and the capabilities found so far.
std::vector<std::string> pipelineBenchmarkArgs(const std::string& input, const Capabilities& caps,
                                               std::string_view os, const renderNodeFunc& render_node);

}  // namespace pellucine::playback
