// Media files for tests, made with ffmpeg's lavfi sources: a few seconds at a
// tiny resolution, with the streams, tags, chapters and cover art a test asks for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pellucine::testsupport {

struct AudioTrack {
  std::string codec = "aac";  // an ffmpeg encoder: aac, ac3, eac3, flac, ...
  int channels = 2;
  std::string language;
  std::string title;  // any bytes, invalid UTF-8 included
  bool is_default = false;
  bool commentary = false;
  bool descriptive = false;  // audio description
};

struct SubtitleTrack {
  std::string codec = "srt";  // an ffmpeg text subtitle encoder: srt, ass, webvtt, mov_text
  std::string language;
  std::string title;
  bool is_default = false;
  bool forced = false;
};

struct ChapterMark {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string title;
};

struct ClipSpec {
  double seconds = 2;
  // Video; an empty codec means no video stream.
  std::string video_codec = "libx264";  // libx264, libx265, mpeg4, ...
  int width = 64;
  int height = 36;
  int fps = 25;
  int gop = 0;                 // frames between keyframes; 0 leaves the encoder's default
  std::string pix_fmt;         // e.g. yuv420p10le
  std::string color_transfer;  // e.g. smpte2084 (HDR10) or arib-std-b67 (HLG), with BT.2020 colours
  bool interlaced = false;     // top field first (libx264)
  std::string video_tag;       // e.g. hvc1
  std::vector<AudioTrack> audio;
  std::vector<SubtitleTrack> subtitles;
  std::vector<ChapterMark> chapters;
  bool cover_art = false;  // an attached picture (mkv attachment or mp4 cover)
  std::vector<std::pair<std::string, std::string>> tags;  // container tags
};

// Runs ffmpeg (found on PATH) to write dir/name; the extension picks the
// container. Throws std::runtime_error carrying ffmpeg's error output.
std::filesystem::path MakeClip(const std::filesystem::path& dir, const std::string& name, const ClipSpec& spec);

// Runs ffmpeg with the given arguments (after -nostdin -hide_banner -loglevel
// error -y); throws std::runtime_error with its error output on failure.
void RunFFmpeg(const std::vector<std::string>& args);

}  // namespace pellucine::testsupport
