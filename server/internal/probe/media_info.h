// What the server knows about the inside of a media file, and its stored JSON
// form (the probe column of a media file's row).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pellucine::probe {

struct VideoStream {
  int Index = 0;
  std::string Codec;
  std::string Profile;
  int Width = 0;
  int Height = 0;
  double FrameRate = 0;  // frames per second, three decimals
  std::string PixelFormat;
  int BitDepth = 0;
  std::string HDR;  // "hdr10", "hlg", "dolbyvision" or empty for SDR
  int DVProfile = 0;
  int64_t BitRate = 0;
  std::string Language;
  std::string Title;
  bool Default = false;
  // Known only when Detailed is set (a probe, or a stored form with its extension).
  int DVCompat = 0;
  int DVLevel = 0;
  std::string CodecTag;  // four characters, lower case, or empty
  bool Detailed = false;
  std::string FieldOrder;  // "progressive", "tt", ... or empty

  bool operator==(const VideoStream&) const = default;
};

struct AudioStream {
  int Index = 0;
  std::string Codec;
  std::string Profile;
  int Channels = 0;
  std::string ChannelLayout;
  int SampleRate = 0;
  int64_t BitRate = 0;
  std::string Language;
  std::string Title;
  bool Default = false;
  bool Commentary = false;
  bool Descriptive = false;  // audio description for the visually impaired

  bool operator==(const AudioStream&) const = default;
};

struct SubtitleStream {
  int Index = 0;
  std::string Codec;
  std::string Language;
  std::string Title;
  bool Default = false;
  bool Forced = false;
  bool Image = false;  // a bitmap subtitle that can't be turned into text

  bool operator==(const SubtitleStream&) const = default;
};

struct Chapter {
  int64_t StartMs = 0;
  int64_t EndMs = 0;
  std::string Title;

  bool operator==(const Chapter&) const = default;
};

struct MediaInfo {
  std::string Container;   // first name of the format list: matroska, mov, ...
  std::string FormatName;  // the whole comma-separated format list
  int64_t DurationMs = 0;
  int64_t BitRate = 0;
  int64_t Size = 0;
  std::vector<VideoStream> Video;
  std::vector<AudioStream> Audio;
  std::vector<SubtitleStream> Subtitles;
  int64_t StartUs = 0;  // the container's start time
  std::vector<Chapter> Chapters;
  // StartUs, Chapters and the streams' detail fields are known.
  bool Extended = false;

  bool operator==(const MediaInfo&) const = default;
};

// The stored form: the record's keys, then "extra" when Extended.
core::Result<std::string> Encode(const MediaInfo& info);
// Reads a stored form; keys it does not know are ignored.
core::Result<MediaInfo> Parse(std::string_view text);

}  // namespace pellucine::probe
