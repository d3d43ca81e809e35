// Every video encoder the server knows, its hardware backend, the codec it
// makes and how its rate-control arguments are written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucine::playback {

struct encoderInfo {
  std::string Name;
  std::string HWAccel;  // "software", "videotoolbox", "nvenc", "qsv", "vaapi", "amf"
  std::string Codec;    // "h264" or "hevc"
  // Rate-control arguments from bitrate, buffer size and profile.
  std::function<std::vector<std::string>(const std::string& bitrate, const std::string& bufsize,
                                          const std::string& profile)>
      Rate;
};

// The fixed table, in detection order.
const std::vector<encoderInfo>& encoderTable();

std::optional<encoderInfo> findEncoder(std::string_view name);
// The backend of an encoder name; names the table lacks map by their "_backend"
// suffix, everything else to "software".
std::string hwaccelOf(std::string_view name);
std::optional<encoderInfo> encoderOn(std::string_view backend, std::string_view codec);

// H.264 rate arguments with a buffer of twice the bitrate; empty for names that
// are not H.264 rows of the table.
std::vector<std::string> H264RateArgs(std::string_view encoder, int64_t bitrate);

// The encoder arguments of a transcode: a bitrate of 0 or less is chosen by the
// output height; table rows use their Rate with "main10" or "main".
std::vector<std::string> encoderArgs(std::string_view encoder, int64_t bitrate, int height, bool ten_bit);

}  // namespace pellucine::playback
