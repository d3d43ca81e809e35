// Helpers of the playback endpoints' tests: the status and detail of a
// failed call's problem, and probed media records of a 720p H.264 film with
// the audio and subtitle streams a test names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/problem.h"
#include "core/error.h"
#include "probe/media_info.h"

namespace pellucine::api {

// {0, ""} for a success; -1 and the text for an error that is no problem.
template <class T>
std::pair<int, std::string> problemOf(const core::Result<T>& r) {
  if (r) return {0, ""};
  const APIError* e = AsAPIError(r.error());
  if (!e) return {-1, r.error().message()};
  return {e->status, e->detail};
}

inline probe::AudioStream Audio(int index, std::string lang, bool def = false) {
  probe::AudioStream a;
  a.Index = index;
  a.Codec = "aac";
  a.Channels = 2;
  a.Language = std::move(lang);
  a.Default = def;
  return a;
}

inline probe::SubtitleStream Sub(int index, std::string codec, std::string lang, bool image = false) {
  probe::SubtitleStream s;
  s.Index = index;
  s.Codec = std::move(codec);
  s.Language = std::move(lang);
  s.Image = image;
  return s;
}

inline probe::MediaInfo Film(std::vector<probe::AudioStream> audio, std::vector<probe::SubtitleStream> subs = {}) {
  probe::MediaInfo m;
  m.DurationMs = 60000;
  probe::VideoStream v;
  v.Codec = "h264";
  v.Width = 1280;
  v.Height = 720;
  m.Video = {v};
  m.Audio = std::move(audio);
  m.Subtitles = std::move(subs);
  return m;
}

}  // namespace pellucine::api
