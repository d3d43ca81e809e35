/*
 * Holds the fixed encoder table and the lookups over it. Each row pairs an FFmpeg encoder name
 * with its backend, codec and a Rate function that turns bitrate, buffer size and profile strings
 * into arguments. findEncoder, hwaccelOf and encoderOn scan rows in table order, while
 * H264RateArgs and encoderArgs supply Rate's inputs.
 */
#include "playback/encoders.h"

namespace pellucine::playback {

namespace {

using Args = std::vector<std::string>;

// H.264 rows ignore the profile argument; HEVC rows pass it on and tag the stream hvc1. libx264
// sets quality by CRF and uses the bitrate only as -maxrate.
std::vector<encoderInfo> BuildTable() {
  using S = const std::string&;
  return {
      {"libx264", "software", "h264",
       [](S b, S buf, S) -> Args {
         return {"-preset", "veryfast", "-crf", "22", "-maxrate", b, "-bufsize", buf, "-profile:v", "high"};
       }},
      {"h264_videotoolbox", "videotoolbox", "h264",
       [](S b, S buf, S) -> Args {
         return {"-b:v", b, "-maxrate", b, "-bufsize", buf, "-profile:v", "high", "-realtime", "true"};
       }},
      {"hevc_videotoolbox", "videotoolbox", "hevc",
       [](S b, S buf, S p) -> Args {
         return {"-b:v", b, "-maxrate", b, "-bufsize", buf, "-profile:v", p, "-tag:v", "hvc1", "-realtime", "true"};
       }},
      {"h264_nvenc", "nvenc", "h264",
       [](S b, S buf, S) -> Args {
         return {"-preset", "p4", "-rc", "vbr", "-b:v", b, "-maxrate", b, "-bufsize", buf, "-profile:v", "high"};
       }},
      {"hevc_nvenc", "nvenc", "hevc",
       [](S b, S buf, S p) -> Args {
         return {"-preset", "p4",     "-rc", "vbr", "-b:v",       b,     "-maxrate",
                 b,         "-bufsize", buf,  "-profile:v", p,  "-tag:v", "hvc1"};
       }},
      {"h264_qsv", "qsv", "h264",
       [](S b, S buf, S) -> Args { return {"-preset", "veryfast", "-b:v", b, "-maxrate", b, "-bufsize", buf}; }},
      {"hevc_qsv", "qsv", "hevc",
       [](S b, S buf, S p) -> Args {
         return {"-preset", "veryfast", "-b:v", b, "-maxrate", b, "-bufsize", buf, "-profile:v", p, "-tag:v", "hvc1"};
       }},
      {"h264_vaapi", "vaapi", "h264", [](S b, S buf, S) -> Args { return {"-b:v", b, "-maxrate", b, "-bufsize", buf}; }},
      {"hevc_vaapi", "vaapi", "hevc",
       [](S b, S buf, S p) -> Args {
         return {"-b:v", b, "-maxrate", b, "-bufsize", buf, "-profile:v", p, "-tag:v", "hvc1"};
       }},
      {"h264_amf", "amf", "h264",
       [](S b, S buf, S) -> Args {
         return {"-usage", "transcoding", "-quality", "speed", "-rc", "vbr_peak", "-b:v", b, "-maxrate", b,
                 "-bufsize", buf, "-profile:v", "high"};
       }},
      {"hevc_amf", "amf", "hevc",
       [](S b, S buf, S p) -> Args {
         return {"-usage",  "transcoding", "-quality", "speed", "-rc",        "vbr_peak", "-b:v",   b,
                 "-maxrate", b,            "-bufsize", buf,     "-profile:v", p,          "-tag:v", "hvc1"};
       }},
  };
}

}  // namespace

const std::vector<encoderInfo>& encoderTable() {
  // Built once on first use; C++ runs a function-local static's initialisation only once, even
  // with concurrent callers.
  static const std::vector<encoderInfo> table = BuildTable();
  return table;
}

// Exact name match; the row is returned by value, Rate included.
std::optional<encoderInfo> findEncoder(std::string_view name) {
  for (const auto& e : encoderTable()) {
    if (e.Name == name) return e;
  }
  return std::nullopt;
}

std::string hwaccelOf(std::string_view name) {
  if (auto e = findEncoder(name)) return e->HWAccel;
  for (const auto& e : encoderTable()) {
    if (e.HWAccel == "software") continue;
    std::string suffix = "_" + e.HWAccel;
    // A name missing from the table takes the backend whose "_" suffix it ends with, so
    // "av1_nvenc" gives nvenc, while "libx265" and "" fall through to software.
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return e.HWAccel;
  }
  return "software";
}

std::optional<encoderInfo> encoderOn(std::string_view backend, std::string_view codec) {
  for (const auto& e : encoderTable()) {
    // First row for the pair; no row is software HEVC, so ("software", "hevc") gives none.
    if (e.HWAccel == backend && e.Codec == codec) return e;
  }
  return std::nullopt;
}

std::vector<std::string> H264RateArgs(std::string_view encoder, int64_t bitrate) {
  auto e = findEncoder(encoder);
  if (!e || e->Codec != "h264") return {};
  // The buffer is twice the bitrate, so 8000000 gives "-bufsize 16000000"; every H.264 row ignores
  // the "high" passed here.
  return e->Rate(std::to_string(bitrate), std::to_string(bitrate * 2), "high");
}

std::vector<std::string> encoderArgs(std::string_view encoder, int64_t bitrate, int height, bool ten_bit) {
  // Defaults by height: 2000 and up 20 Mb/s, 1000 to 1999 8 Mb/s, 700 to 999 4 Mb/s, below 700 2
  // Mb/s.
  if (bitrate <= 0) {
    if (height >= 2000) bitrate = 20000000;
    else if (height >= 1000) bitrate = 8000000;
    else if (height < 700) bitrate = 2000000;
    else bitrate = 4000000;
  }
  if (auto e = findEncoder(encoder)) {
    return e->Rate(std::to_string(bitrate), std::to_string(bitrate * 2), ten_bit ? "main10" : "main");
  }
  // Encoders outside the table get only a target bitrate.
  return {"-b:v", std::to_string(bitrate)};
}

}  // namespace pellucine::playback
