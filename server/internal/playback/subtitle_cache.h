// The subtitle conversion cache as the delivery routes see it: a track's
// text in WebVTT or ASS, converted on first use and kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "playback/profile.h"

namespace pellucine::playback {

// The conversion queue is full; the caller may try again shortly.
inline constexpr core::Code ErrSubtitleConversions{"too many subtitle conversions; try again shortly"};

// One conversion to do ahead of the first fetch.
struct SubtitleJob {
  int Index = 0;       // the ffprobe stream index
  std::string Format;  // "webvtt" or "ass"
  bool operator==(const SubtitleJob&) const = default;
};

class Subtitles {
 public:
  virtual ~Subtitles() = default;
  // A text subtitle stream inside the file.
  virtual core::Result<std::string> Embedded(const core::Context& ctx, int64_t file_id, const std::string& path,
                                             int index, const std::string& format) = 0;
  // The sidecar at position n of the file's sidecar list.
  virtual core::Result<std::string> Sidecar(const core::Context& ctx, int64_t file_id, int64_t n,
                                            const std::string& format, const playback::Sidecar& sidecar) = 0;
  // A subtitle downloaded from the online provider, stored at path.
  virtual core::Result<std::string> Downloaded(const core::Context& ctx, int64_t id, const std::string& path,
                                               const std::string& format) = 0;
  // Writes a copy of a track's text (in format) with every cue moved by
  // offset_ms into the cache under name, reusing an identical copy, and
  // gives its path: the file a burn-in reads.
  virtual core::Result<std::string> Shifted(const std::string& name, const std::string& text,
                                            const std::string& format, int64_t offset_ms) = 0;
  // Queues the conversions not yet held and returns at once.
  virtual void Prepare(int64_t file_id, const std::string& path, const std::vector<SubtitleJob>& jobs) = 0;
};

}  // namespace pellucine::playback
