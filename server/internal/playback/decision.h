// The playback decision: for one client and one file, the cheapest way to play
// it (direct, remux, audio conversion or full transcode), with its tracks, its
// video and audio plans and the reasons a cheaper way was not possible. A pure
// function of its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playback/capabilities.h"
#include "playback/profile.h"
#include "probe/media_info.h"

namespace pellucine::playback {

Decision Decide(const probe::MediaInfo& info, std::string_view ext, const std::vector<Sidecar>& sidecars,
                const Request& req, const Capabilities& caps);

// The decision's reading of the first video stream.
struct videoClass {
  std::string codecName;
  std::string hdr;
  bool keepDV = false;
  bool stripDV = false;
  bool needsRemux = false;
  bool baseFallback = false;
  std::string reason;
};

videoClass classify(const probe::VideoStream& stream, const Profile& profile);
videoClass baseClass(const probe::VideoStream& stream);
std::pair<bool, std::vector<std::string>> copyable(const videoClass& cls, const Profile& profile);
std::pair<int, int> transcodeSize(int width, int height, int max_height, const Profile& profile);
int64_t transcodeBitrate(int width, int height);
// The index of the first default stream, else of the first; -1 without audio.
int DefaultAudioIndex(const std::vector<probe::AudioStream>& streams);
bool Interlaced(std::string_view field_order);
// "SDR", "HDR10", "HLG", "Dolby Vision".
std::string hdrName(std::string_view kind);

}  // namespace pellucine::playback
