/*
 * Decodes play requests, client profiles and preferences from JSON, and encodes requests, plans
 * and playback decisions back to JSON. It uses nlohmann's ordered_json, so keys come out in the
 * order they are assigned. Decoders require a JSON object and treat absent and null keys alike as
 * defaults. The Profile and Request decoders reset the target first. Encoders mostly leave out
 * empty strings, zero numbers and unset optionals. Small helpers alongside check HDR support,
 * clamp the start time, filter audio effect levels and derive an AAC variant of an audio plan.
 */
#include "playback/profile.h"

#include <cctype>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "playback/effects.h"

namespace pellucine::playback {

using json = nlohmann::ordered_json;

namespace {

// A list that may be absent or null in the input: empty then.
std::vector<std::string> List(const json& j, const char* key) {
  // Each element goes through get<std::string>, which throws on a non-string element. When a
  // request is being decoded, ParseRequest catches that exception.
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return out;
  for (const auto& e : *it) out.push_back(e.get<std::string>());
  return out;
}

// The records below decode from JSON objects only.
void RequireObject(const json& j, const char* what) {
  // ParseRequest catches this std::invalid_argument and returns it as an invalid-input failure
  // that keeps the message.
  if (!j.is_object()) throw std::invalid_argument(std::string(what) + " must be a JSON object");
}

template <class T>
T Get(const json& j, const char* key, T def) {
  // Only absent or null keys fall back to def. A key that is present but of the wrong type makes
  // get<T> throw.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return def;
  return it->get<T>();
}

}  // namespace

bool Profile::shows(std::string_view kind) const {
  // An empty kind is always shown.
  if (kind.empty()) return true;
  // When no hdrTypes list was sent, the single hdr flag decides for every non-empty kind.
  if (!hdrTypes) return hdr;
  // Once hdrTypes is sent, even as an empty list, dolbyvision is always shown. Other kinds must
  // match an entry ignoring ASCII case. For example, ["HDR10"] shows hdr10 but not hlg, and []
  // with hdr true still rejects hdr10.
  if (kind == "dolbyvision") return true;
  for (const auto& t : *hdrTypes) {
    if (core::EqualFoldASCII(t, kind)) return true;
  }
  return false;
}

int64_t Request::Start() const {
  // An absent start and a negative start both give 0, so -500 gives 0.
  if (!startMs || *startMs < 0) return 0;
  return *startMs;
}

AudioEffects AudioPreferences::Effects() const {
  // Only medium and high are kept. off, which is the decoded default, and any other value become
  // empty.
  auto level = [](const std::string& v) { return v == "medium" || v == "high" ? v : std::string(); };
  return AudioEffects{level(dialogueBoost), level(reduceLoudSounds)};
}

std::string AudioPlan::effectsFilter() const {
  // A copied stream is never filtered, even when effects are set. Only the filter string from
  // EffectsFilter's pair is used.
  if (copy || !effects.On()) return "";
  return EffectsFilter(effects.dialogue, effects.loudness, sourceLayout, sourceChannels, channels, filters).first;
}

AudioPlan AudioPlan::AsAAC(int ch) const {
  // Starts from a full copy so every other member carries over. Only the codec, the copy flag and
  // channels change, and Bitrate is cleared to 0.
  AudioPlan p = *this;
  p.codec = "aac";
  p.copy = false;
  p.channels = ch;
  p.Bitrate = 0;
  return p;
}

core::Result<Request> ParseRequest(std::string_view body) {
  try {
    // JSON parse and type errors and RequireObject's exception all derive from std::exception.
    // Every decoding failure therefore becomes one kInvalid result with the decode play request
    // prefix.
    return json::parse(body).get<Request>();
  } catch (const std::exception& e) {
    return core::Fail(core::kInvalid, std::string("decode play request: ") + e.what());
  }
}

void to_json(json& j, const Client& v) {
  j = json::object();
  // deviceId is always written, even when empty. The other fields are written only when non-empty.
  j["deviceId"] = v.deviceId;
  if (!v.name.empty()) j["name"] = v.name;
  if (!v.product.empty()) j["product"] = v.product;
  if (!v.platform.empty()) j["platform"] = v.platform;
  if (!v.version.empty()) j["version"] = v.version;
  if (!v.model.empty()) j["model"] = v.model;
}

void from_json(const json& j, Client& v) {
  RequireObject(j, "client");
  v.deviceId = Get<std::string>(j, "deviceId", "");
  v.name = Get<std::string>(j, "name", "");
  v.product = Get<std::string>(j, "product", "");
  v.platform = Get<std::string>(j, "platform", "");
  v.version = Get<std::string>(j, "version", "");
  v.model = Get<std::string>(j, "model", "");
}

void to_json(json& j, const Profile& v) {
  j = json::object();
  if (!v.name.empty()) j["name"] = v.name;
  j["containers"] = v.containers;
  j["videoCodecs"] = v.videoCodecs;
  j["audioCodecs"] = v.audioCodecs;
  // Zero limits are left out, and from_json decodes a missing limit back to 0.
  if (v.maxWidth) j["maxWidth"] = v.maxWidth;
  if (v.maxHeight) j["maxHeight"] = v.maxHeight;
  if (v.maxBitrate) j["maxBitrate"] = v.maxBitrate;
  if (v.maxAudioChannels) j["maxAudioChannels"] = v.maxAudioChannels;
  if (v.maxPcmChannels) j["maxPcmChannels"] = v.maxPcmChannels;
  j["hdr"] = v.hdr;
  // hdrTypes is written only when it is set and non-empty.
  if (v.hdrTypes && !v.hdrTypes->empty()) j["hdrTypes"] = *v.hdrTypes;
  j["subtitleFormats"] = v.subtitleFormats;
  if (v.separateAudio) j["separateAudio"] = true;
  if (v.selectsAudioTrack) j["selectsAudioTrack"] = true;
}

void from_json(const json& j, Profile& v) {
  RequireObject(j, "profile");
  // Resetting first makes any absent key take the Profile default instead of a value left in v,
  // and it returns hdrTypes to unset.
  v = Profile{};
  v.name = Get<std::string>(j, "name", "");
  v.containers = List(j, "containers");
  v.videoCodecs = List(j, "videoCodecs");
  v.audioCodecs = List(j, "audioCodecs");
  v.maxWidth = Get<int>(j, "maxWidth", 0);
  v.maxHeight = Get<int>(j, "maxHeight", 0);
  v.maxBitrate = Get<int64_t>(j, "maxBitrate", 0);
  v.maxAudioChannels = Get<int>(j, "maxAudioChannels", 0);
  v.maxPcmChannels = Get<int>(j, "maxPcmChannels", 0);
  v.hdr = Get<bool>(j, "hdr", false);
  // Sent at all (even empty) is kept apart from not sent.
  if (auto it = j.find("hdrTypes"); it != j.end() && !it->is_null()) v.hdrTypes = List(j, "hdrTypes");
  v.subtitleFormats = List(j, "subtitleFormats");
  v.separateAudio = Get<bool>(j, "separateAudio", false);
  v.selectsAudioTrack = Get<bool>(j, "selectsAudioTrack", false);
}

void to_json(json& j, const AudioEffects& v) {
  j = json::object();
  if (!v.dialogue.empty()) j["dialogue"] = v.dialogue;
  if (!v.loudness.empty()) j["loudness"] = v.loudness;
}

void from_json(const json& j, AudioEffects& v) {
  RequireObject(j, "effects");
  v.dialogue = Get<std::string>(j, "dialogue", "");
  v.loudness = Get<std::string>(j, "loudness", "");
}

void to_json(json& j, const Request& v) {
  j = json::object();
  if (v.adaptive) j["adaptive"] = true;
  j["profile"] = v.profile;
  if (v.audioIndex) j["audioIndex"] = *v.audioIndex;
  if (!v.subtitleId.empty()) j["subtitleId"] = v.subtitleId;
  if (!v.subtitleMode.empty()) j["subtitleMode"] = v.subtitleMode;
  if (v.burnIn) j["burnIn"] = true;
  if (v.startMs) j["startMs"] = *v.startMs;
  if (!v.playId.empty()) j["playId"] = v.playId;
  if (v.client) j["client"] = *v.client;
  if (!v.quality.empty()) j["quality"] = v.quality;
  if (v.autoRecovery) j["autoRecovery"] = true;
  if (v.switchGeneration) j["switchGeneration"] = v.switchGeneration;
  if (!v.playlist.empty()) j["playlist"] = v.playlist;
}

void from_json(const json& j, Request& v) {
  RequireObject(j, "request");
  // Reset so that audioIndex, startMs and client stay unset when their keys are absent or null,
  // rather than keeping earlier values.
  v = Request{};
  v.adaptive = Get<bool>(j, "adaptive", false);
  // A missing or null profile keeps the default Profile.
  if (auto it = j.find("profile"); it != j.end() && !it->is_null()) v.profile = it->get<Profile>();
  if (auto it = j.find("audioIndex"); it != j.end() && !it->is_null()) v.audioIndex = it->get<int>();
  v.subtitleId = Get<std::string>(j, "subtitleId", "");
  v.subtitleMode = Get<std::string>(j, "subtitleMode", "");
  v.burnIn = Get<bool>(j, "burnIn", false);
  if (auto it = j.find("startMs"); it != j.end() && !it->is_null()) v.startMs = it->get<int64_t>();
  v.playId = Get<std::string>(j, "playId", "");
  if (auto it = j.find("client"); it != j.end() && !it->is_null()) v.client = it->get<Client>();
  v.quality = Get<std::string>(j, "quality", "");
  v.autoRecovery = Get<bool>(j, "autoRecovery", false);
  v.switchGeneration = Get<uint64_t>(j, "switchGeneration", 0);
  v.playlist = Get<std::string>(j, "playlist", "");
}

void to_json(json& j, const VideoPlan& v) {
  j = json::object();
  if (!v.codec.empty()) j["codec"] = v.codec;
  // copy is always written, even when false, while the other fields are left out when empty or
  // zero.
  j["copy"] = v.copy;
  if (v.width) j["width"] = v.width;
  if (v.height) j["height"] = v.height;
  if (!v.hdr.empty()) j["hdr"] = v.hdr;
  if (v.dvProfile) j["dvProfile"] = v.dvProfile;
  if (v.bitDepth) j["bitDepth"] = v.bitDepth;
  j["toneMap"] = v.toneMap;
  if (!v.encoder.empty()) j["encoder"] = v.encoder;
}

void to_json(json& j, const AudioPlan& v) {
  j = json::object();
  j["index"] = v.index;
  if (!v.codec.empty()) j["codec"] = v.codec;
  j["copy"] = v.copy;
  if (v.channels) j["channels"] = v.channels;
  // effects is written only when On() reports it set.
  if (v.effects.On()) j["effects"] = v.effects;
}

void to_json(json& j, const AudioTrack& v) {
  j = json::object();
  j["index"] = v.index;
  j["codec"] = v.codec;
  j["channels"] = v.channels;
  if (!v.language.empty()) j["language"] = v.language;
  if (!v.title.empty()) j["title"] = v.title;
  j["default"] = v.isDefault;
}

void to_json(json& j, const SubtitleTrack& v) {
  j = json::object();
  j["id"] = v.id;
  if (!v.language.empty()) j["language"] = v.language;
  if (!v.title.empty()) j["title"] = v.title;
  j["codec"] = v.codec;
  j["format"] = v.format;
  if (!v.url.empty()) j["url"] = v.url;
  j["forced"] = v.forced;
  j["default"] = v.isDefault;
  j["burnInOnly"] = v.burnInOnly;
  j["external"] = v.external;
  j["source"] = v.source;
  if (!v.release.empty()) j["release"] = v.release;
  j["hearingImpaired"] = v.hearingImpaired;
  if (v.timingMs) j["timingMs"] = v.timingMs;
  if (v.timingShared) j["timingShared"] = true;
  if (v.timingApplied) j["timingApplied"] = true;
}

void to_json(json& j, const Decision& v) {
  j = json::object();
  if (v.adaptive) {
    json renditions = json::array();
    for (const auto& r : v.adaptive->renditions) {
      json e = json::object();
      if (!r.sessionId.empty()) e["sessionId"] = r.sessionId;
      e["width"] = r.width;
      e["height"] = r.height;
      e["bitrate"] = r.bitrate;
      renditions.push_back(std::move(e));
    }
    // Each rendition leaves out sessionId when it is empty, but always carries width, height and
    // bitrate.
    j["adaptive"] = json{{"renditions", std::move(renditions)}};
  }
  j["mode"] = v.mode;
  j["reasons"] = v.reasons;
  j["protocol"] = v.protocol;
  if (!v.playlist.empty()) j["playlist"] = v.playlist;
  j["url"] = v.url;
  if (!v.mimeType.empty()) j["mimeType"] = v.mimeType;
  j["playId"] = v.playId;
  if (!v.sessionId.empty()) j["sessionId"] = v.sessionId;
  j["durationMs"] = v.durationMs;
  if (v.growing) {
    // Both bounds of a growing file are written as text through FormatTime.
    j["growing"] = json{{"startedAt", FormatTime(v.growing->startedAt)}, {"endsAt", FormatTime(v.growing->endsAt)}};
  }
  j["startMs"] = v.startMs;
  j["resumeMs"] = v.resumeMs;
  j["bitrate"] = v.bitrate;
  if (v.autoQuality) {
    json a = json::object();
    a["step"] = v.autoQuality->step;
    a["reason"] = v.autoQuality->reason;
    // Written under the key auto. generation is included only when it is nonzero.
    if (v.autoQuality->generation) a["generation"] = v.autoQuality->generation;
    j["auto"] = std::move(a);
  }
  j["video"] = v.video;
  j["audio"] = v.audio;
  // Each list starts as an empty array so that no elements still serialize as [], not as the null
  // that operator[] inserts.
  j["audioTracks"] = json::array();
  for (const auto& t : v.audioTracks) j["audioTracks"].push_back(t);
  j["subtitles"] = json::array();
  for (const auto& t : v.subtitles) j["subtitles"].push_back(t);
  if (!v.subtitleId.empty()) j["subtitleId"] = v.subtitleId;
  // burnIn is left out until it has been decided. After that its value is written, false included.
  if (v.burnIn) j["burnIn"] = *v.burnIn;
  j["segments"] = json::array();
  for (const auto& s : v.segments) j["segments"].push_back(s);
  j["creditsMs"] = v.creditsMs;
  j["watchedAtMs"] = v.watchedAtMs;
  j["upNextMs"] = v.upNextMs;
  if (v.nextEpisode) {
    const auto& n = *v.nextEpisode;
    json e = json::object();
    e["fileId"] = n.fileId;
    e["episodeId"] = n.episodeId;
    e["showId"] = n.showId;
    e["showTitle"] = n.showTitle;
    e["seasonNumber"] = n.seasonNumber;
    e["episodeNumber"] = n.episodeNumber;
    e["title"] = n.title;
    if (!n.stillPath.empty()) e["stillPath"] = n.stillPath;
    if (n.runtimeMin) e["runtimeMin"] = n.runtimeMin;
    e["seasonFinale"] = n.seasonFinale;
    j["nextEpisode"] = std::move(e);
  }
  if (v.trickplay) {
    const auto& t = *v.trickplay;
    json e = json::object();
    e["intervalMs"] = t.intervalMs;
    e["width"] = t.width;
    e["height"] = t.height;
    e["columns"] = t.columns;
    e["rows"] = t.rows;
    e["count"] = t.count;
    e["sheets"] = t.sheets;
    e["url"] = t.url;
    j["trickplay"] = std::move(e);
  }
  if (v.mediaToken) {
    json e = json::object();
    e["token"] = v.mediaToken->token;
    // The expiry is formatted as text through FormatTime, like the growing bounds.
    e["expiresAt"] = FormatTime(v.mediaToken->expiresAt);
    e["param"] = v.mediaToken->param;
    j["mediaToken"] = std::move(e);
  }
}

void to_json(json& j, const AudioPreferences& v) {
  j = json::object();
  j["languages"] = v.languages;
  j["dialogueBoost"] = v.dialogueBoost;
  j["reduceLoudSounds"] = v.reduceLoudSounds;
}

void from_json(const json& j, AudioPreferences& v) {
  RequireObject(j, "audio preferences");
  v.languages = List(j, "languages");
  // Missing levels default to off, which Effects() maps to an empty level.
  v.dialogueBoost = Get<std::string>(j, "dialogueBoost", "off");
  v.reduceLoudSounds = Get<std::string>(j, "reduceLoudSounds", "off");
}

void to_json(json& j, const SubtitlePreferences& v) {
  j = json::object();
  j["languages"] = v.languages;
  j["mode"] = v.mode;
  j["foreignAudio"] = v.foreignAudio;
  j["automaticDownload"] = v.automaticDownload;
  if (!v.size.empty()) j["size"] = v.size;
}

void from_json(const json& j, SubtitlePreferences& v) {
  RequireObject(j, "subtitle preferences");
  v.languages = List(j, "languages");
  // A missing mode decodes as empty, and a missing size as empty too, which to_json then leaves
  // out.
  v.mode = Get<std::string>(j, "mode", "");
  v.foreignAudio = Get<bool>(j, "foreignAudio", false);
  v.automaticDownload = Get<bool>(j, "automaticDownload", false);
  v.size = Get<std::string>(j, "size", "");
}

}  // namespace pellucine::playback
