// Asks ffprobe what a media file holds: the stream record, chapters, the
// container start time, keyframe times and video packets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "probe/media_info.h"

namespace pellucine::ffexec {
class Tracker;
}

namespace pellucine::probe {

// One video packet.
struct Packet {
  int64_t PtsUs = 0;
  int64_t DtsUs = 0;
  bool Key = false;
};

// What the scanner needs of a prober.
class Interface {
 public:
  virtual ~Interface() = default;
  virtual core::Result<MediaInfo> Probe(const core::Context& ctx, const std::string& path) const = 0;
};

// Runs ffprobe. Holds no mutable state: any number of probes may run at once.
class Prober : public Interface {
 public:
  std::string Path;           // the ffprobe executable; empty means "ffprobe" on PATH
  core::Duration Timeout{};   // one JSON probe run; zero means 60 s
  const ffexec::Tracker* Tracking = nullptr;  // records each run while it lives; not owned

  core::Result<MediaInfo> Probe(const core::Context& ctx, const std::string& path) const override;
  core::Result<std::vector<Chapter>> Chapters(const core::Context& ctx, const std::string& path) const;
  // The container start time in microseconds.
  core::Result<int64_t> StartTime(const core::Context& ctx, const std::string& path) const;
  // Keyframe times of the first video stream in microseconds from the container
  // start, in ffprobe's order. Bounded only by ctx.
  core::Result<std::vector<int64_t>> Keyframes(const core::Context& ctx, const std::string& path) const;
  // Feeds the first video stream's packets between start_us and end_us to fn
  // until the output ends or fn answers false.
  core::Status VideoPackets(const core::Context& ctx, const std::string& path, int64_t start_us, int64_t end_us,
                            const std::function<bool(const Packet&)>& fn) const;

 private:
  std::string Bin() const { return Path.empty() ? "ffprobe" : Path; }
  core::Result<std::string> RunJSON(const core::Context& ctx, std::vector<std::string> args) const;
};

// The error of a probe whose ffprobe ran but whose answer could not be read.
inline constexpr core::Code kErrBadOutput{"parse ffprobe output"};

// Whether a failed probe ran on the file and failed because of it (ffprobe
// read the file and rejected it, or answered what can't be read), rather than
// because of the machine: ffprobe missing or not runnable, no file handles
// left, the probe's own time limit, a process killed from outside, or the
// caller's cancellation. Failures of the machine say nothing of the file.
bool RanOnFile(const core::Error& err);

// "text" for subtitle codecs that are text, "image" for bitmap ones, else empty.
std::string_view SubtitleKind(std::string_view codec);

// Reduces ffprobe's JSON answer (-show_format -show_streams -show_chapters) to
// a record. Lenient: numbers may come as text, malformed numbers count as 0,
// invalid UTF-8 is replaced; only text that is no JSON object fails.
core::Result<MediaInfo> FromFFprobeJSON(std::string_view text);

}  // namespace pellucine::probe
