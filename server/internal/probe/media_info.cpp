/*
 * Converts a MediaInfo to and from its stored JSON text. Encode writes keys in a fixed order and
 * leaves out empty strings and zero numbers. Only when Extended is set does it add an "extra"
 * object holding StartUs, chapters and per-stream detail entries keyed by stream index. Parse
 * reads the keys back through Get and List, which keep defaults for absent or null keys and throw
 * on wrong types; every exception becomes a Fail result. Extra entries are matched to streams by
 * Index, so the main stream lists must be read before "extra".
 */
#include "probe/media_info.h"

#include <cmath>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace pellucine::probe {

namespace {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

// Whole frame rates are written as integers (25, not 25.0).
ordered_json Number(double v) {
  // The value is a whole number below about 2^53, where doubles hold every integer exactly, so it
  // is written as an int64. For example, 25.0 becomes 25, while 23.976 stays a double.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

// An empty string is left out, and Parse then keeps the field's empty default, so the record still
// round-trips.
void PutText(ordered_json& o, const char* key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}
template <class T>
void PutNonZero(ordered_json& o, const char* key, T v) {
  if (v != 0) o[key] = v;
}

// Only the top-level video fields go here. CodecTag, DVCompat, DVLevel and FieldOrder are written
// by Encode under "extra". Index, codec, width, height and default are always present.
ordered_json VideoJSON(const VideoStream& v) {
  ordered_json o = ordered_json::object();
  o["index"] = v.Index;
  o["codec"] = v.Codec;
  PutText(o, "profile", v.Profile);
  o["width"] = v.Width;
  o["height"] = v.Height;
  // A frame rate of 0 is treated as unknown and left out.
  if (v.FrameRate != 0) o["frameRate"] = Number(v.FrameRate);
  PutText(o, "pixelFormat", v.PixelFormat);
  PutNonZero(o, "bitDepth", v.BitDepth);
  PutText(o, "hdr", v.HDR);
  PutNonZero(o, "dvProfile", v.DVProfile);
  PutNonZero(o, "bitRate", v.BitRate);
  PutText(o, "language", v.Language);
  PutText(o, "title", v.Title);
  o["default"] = v.Default;
  return o;
}

// Commentary and Descriptive are not written here; Encode puts them under "extra".
ordered_json AudioJSON(const AudioStream& a) {
  ordered_json o = ordered_json::object();
  o["index"] = a.Index;
  o["codec"] = a.Codec;
  PutText(o, "profile", a.Profile);
  o["channels"] = a.Channels;
  PutText(o, "channelLayout", a.ChannelLayout);
  PutNonZero(o, "sampleRate", a.SampleRate);
  PutNonZero(o, "bitRate", a.BitRate);
  PutText(o, "language", a.Language);
  PutText(o, "title", a.Title);
  o["default"] = a.Default;
  return o;
}

// All three flags are always written, even when false.
ordered_json SubtitleJSON(const SubtitleStream& s) {
  ordered_json o = ordered_json::object();
  o["index"] = s.Index;
  o["codec"] = s.Codec;
  PutText(o, "language", s.Language);
  PutText(o, "title", s.Title);
  o["default"] = s.Default;
  o["forced"] = s.Forced;
  o["image"] = s.Image;
  return o;
}

// Both times are always written, so a chapter with endMs 0 keeps that key.
ordered_json ChapterJSON(const Chapter& c) {
  ordered_json o = ordered_json::object();
  o["startMs"] = c.StartMs;
  o["endMs"] = c.EndMs;
  PutText(o, "title", c.Title);
  return o;
}

// Reads key into out when present and not null; a value of the wrong type
// throws, which Parse reports as the decoder's error.
template <class T>
void Get(const json& o, const char* key, T& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    out = it->get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    out = it->get<bool>();
  } else if constexpr (std::is_floating_point_v<T>) {
    out = it->get<T>();
  } else {
    // The explicit check gives an error message that names the key.
    if (!it->is_number()) throw std::runtime_error(std::string(key) + " is not a number");
    // Integers written as floating point (by another writer) are truncated.
    out = it->is_number_float() ? static_cast<T>(it->get<double>()) : it->get<T>();
  }
}

// An absent or null key yields a shared static empty array, so callers' loops simply run zero
// times. A non-array throws, and Parse catches it.
const json& List(const json& o, const char* key) {
  static const json kEmpty = json::array();
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return kEmpty;
  if (!it->is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  return *it;
}

}  // namespace

// The three stream arrays are always written, even when empty. Optional scalars follow the PutText
// and PutNonZero rules.
core::Result<std::string> Encode(const MediaInfo& info) {
  ordered_json o = ordered_json::object();
  o["container"] = info.Container;
  o["formatName"] = info.FormatName;
  o["durationMs"] = info.DurationMs;
  PutNonZero(o, "bitRate", info.BitRate);
  PutNonZero(o, "size", info.Size);
  o["video"] = ordered_json::array();
  for (const auto& v : info.Video) o["video"].push_back(VideoJSON(v));
  o["audio"] = ordered_json::array();
  for (const auto& a : info.Audio) o["audio"].push_back(AudioJSON(a));
  o["subtitles"] = ordered_json::array();
  for (const auto& s : info.Subtitles) o["subtitles"].push_back(SubtitleJSON(s));

  // When Extended is set, "startUs" and "chapters" are always present. The "video" and "audio"
  // lists appear only if at least one stream qualifies.
  if (info.Extended) {
    ordered_json extra = ordered_json::object();
    extra["startUs"] = info.StartUs;
    extra["chapters"] = ordered_json::array();
    for (const auto& c : info.Chapters) extra["chapters"].push_back(ChapterJSON(c));
    ordered_json video = ordered_json::array();
    for (const auto& v : info.Video) {
      // Only Detailed streams get an entry. Parse sets Detailed on every stream an entry matches,
      // which keeps the flag across a round trip.
      if (!v.Detailed) continue;
      ordered_json e = ordered_json::object();
      e["index"] = v.Index;
      PutText(e, "codecTag", v.CodecTag);
      PutNonZero(e, "dvCompat", v.DVCompat);
      PutNonZero(e, "dvLevel", v.DVLevel);
      PutText(e, "fieldOrder", v.FieldOrder);
      video.push_back(std::move(e));
    }
    if (!video.empty()) extra["video"] = std::move(video);
    ordered_json audio = ordered_json::array();
    for (const auto& a : info.Audio) {
      // Only audio streams with a flag get an entry, and each flag is written only when true.
      if (!a.Commentary && !a.Descriptive) continue;
      ordered_json e = ordered_json::object();
      e["index"] = a.Index;
      if (a.Commentary) e["commentary"] = true;
      if (a.Descriptive) e["descriptive"] = true;
      audio.push_back(std::move(e));
    }
    if (!audio.empty()) extra["audio"] = std::move(audio);
    o["extra"] = std::move(extra);
  }
  try {
    // The call writes compact output. The replace handler turns each invalid UTF-8 byte into
    // U+FFFD instead of throwing.
    return o.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return core::Fail(std::string("encode probe record: ") + e.what());
  }
}

// Invalid UTF-8 is replaced before decoding. Empty or truncated text throws in json::parse, and
// "[]" or "null" fail the object check.
core::Result<MediaInfo> Parse(std::string_view text) {
  MediaInfo info;
  try {
    json o = json::parse(core::ValidUTF8(text));
    if (!o.is_object()) return core::Fail("parse probe record: not a JSON object");
    Get(o, "container", info.Container);
    Get(o, "formatName", info.FormatName);
    Get(o, "durationMs", info.DurationMs);
    Get(o, "bitRate", info.BitRate);
    Get(o, "size", info.Size);
    for (const auto& e : List(o, "video")) {
      VideoStream v;
      Get(e, "index", v.Index);
      Get(e, "codec", v.Codec);
      Get(e, "profile", v.Profile);
      Get(e, "width", v.Width);
      Get(e, "height", v.Height);
      Get(e, "frameRate", v.FrameRate);
      Get(e, "pixelFormat", v.PixelFormat);
      Get(e, "bitDepth", v.BitDepth);
      Get(e, "hdr", v.HDR);
      Get(e, "dvProfile", v.DVProfile);
      Get(e, "bitRate", v.BitRate);
      Get(e, "language", v.Language);
      Get(e, "title", v.Title);
      Get(e, "default", v.Default);
      info.Video.push_back(std::move(v));
    }
    for (const auto& e : List(o, "audio")) {
      AudioStream a;
      Get(e, "index", a.Index);
      Get(e, "codec", a.Codec);
      Get(e, "profile", a.Profile);
      Get(e, "channels", a.Channels);
      Get(e, "channelLayout", a.ChannelLayout);
      Get(e, "sampleRate", a.SampleRate);
      Get(e, "bitRate", a.BitRate);
      Get(e, "language", a.Language);
      Get(e, "title", a.Title);
      Get(e, "default", a.Default);
      info.Audio.push_back(std::move(a));
    }
    for (const auto& e : List(o, "subtitles")) {
      SubtitleStream s;
      Get(e, "index", s.Index);
      Get(e, "codec", s.Codec);
      Get(e, "language", s.Language);
      Get(e, "title", s.Title);
      Get(e, "default", s.Default);
      Get(e, "forced", s.Forced);
      Get(e, "image", s.Image);
      info.Subtitles.push_back(std::move(s));
    }
    // Any non-null "extra", even an empty object, makes the record Extended. A null or missing one
    // leaves Extended false and the detail fields at their defaults.
    auto extra = o.find("extra");
    if (extra != o.end() && !extra->is_null()) {
      if (!extra->is_object()) return core::Fail("parse probe record: extra is not an object");
      info.Extended = true;
      Get(*extra, "startUs", info.StartUs);
      for (const auto& e : List(*extra, "chapters")) {
        Chapter c;
        Get(e, "startMs", c.StartMs);
        Get(e, "endMs", c.EndMs);
        Get(e, "title", c.Title);
        info.Chapters.push_back(std::move(c));
      }
      // An entry without an index matches index 0. The inner loop does not break, so every stream
      // with that Index receives the fields. Entries matching no stream are ignored.
      for (const auto& e : List(*extra, "video")) {
        int index = 0;
        Get(e, "index", index);
        for (auto& v : info.Video) {
          if (v.Index != index) continue;
          Get(e, "codecTag", v.CodecTag);
          Get(e, "dvCompat", v.DVCompat);
          Get(e, "dvLevel", v.DVLevel);
          Get(e, "fieldOrder", v.FieldOrder);
          v.Detailed = true;
        }
      }
      for (const auto& e : List(*extra, "audio")) {
        int index = 0;
        Get(e, "index", index);
        for (auto& a : info.Audio) {
          if (a.Index != index) continue;
          Get(e, "commentary", a.Commentary);
          Get(e, "descriptive", a.Descriptive);
        }
      }
    }
  } catch (const std::exception& e) {
    // This catches parse errors, type errors from Get, and List's non-array error alike.
    return core::Fail(std::string("parse probe record: ") + e.what());
  }
  return info;
}

}  // namespace pellucine::probe
