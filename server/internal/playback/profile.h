// The records that cross the HTTP API when a client asks how to play a file:
// the request with the client's profile, and the decision with its plans and
// tracks. Plain values; the decision owns its lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/error.h"
#include "playback/capabilities.h"
#include "playback/segments.h"

namespace pellucine::playback {

// How a file plays, from cheapest to dearest.
namespace mode {
inline constexpr std::string_view kDirect = "direct";
inline constexpr std::string_view kRemux = "remux";
inline constexpr std::string_view kAudio = "audio";
inline constexpr std::string_view kTranscode = "transcode";
}  // namespace mode

struct Client {
  std::string deviceId;
  std::string name;
  std::string product;
  std::string platform;
  std::string version;
  std::string model;
};

// What the device plays. Codec and container names compare without case.
struct Profile {
  std::string name;
  std::vector<std::string> containers;
  std::vector<std::string> videoCodecs;
  std::vector<std::string> audioCodecs;
  int maxWidth = 0;
  int maxHeight = 0;
  int64_t maxBitrate = 0;
  int maxAudioChannels = 0;
  int maxPcmChannels = 0;
  bool hdr = false;
  // Absent when the key was not sent; sent empty is a different answer.
  std::optional<std::vector<std::string>> hdrTypes;
  std::vector<std::string> subtitleFormats;
  bool separateAudio = false;
  bool selectsAudioTrack = false;

  // Whether the screen shows an HDR kind ("" for SDR, "hdr10", "hlg", "dolbyvision").
  bool shows(std::string_view kind) const;
};

// The person's sound settings: "medium", "high" or empty (off).
struct AudioEffects {
  std::string dialogue;
  std::string loudness;

  bool On() const { return !dialogue.empty() || !loudness.empty(); }
  // The settings the server's FFmpeg can apply, and a sentence for what was
  // dropped (empty when nothing was).
  std::pair<AudioEffects, std::string> Within(const AudioFilters& missing) const;
  std::vector<std::string> Reasons() const;
  bool operator==(const AudioEffects&) const = default;
};

struct Request {
  bool adaptive = false;
  Profile profile;
  std::optional<int> audioIndex;
  std::string subtitleId;
  std::string subtitleMode;
  bool burnIn = false;
  std::optional<int64_t> startMs;
  std::string playId;
  std::optional<Client> client;
  std::string quality;
  bool autoRecovery = false;
  uint64_t switchGeneration = 0;
  std::string playlist;
  // Server only.
  bool Download = false;
  AudioEffects Effects;

  // The start position in ms: startMs, negatives as 0, 0 when absent.
  int64_t Start() const;
};

struct VideoPlan {
  std::string codec;
  bool copy = false;
  int width = 0;
  int height = 0;
  std::string hdr;
  int dvProfile = 0;
  int bitDepth = 0;
  bool toneMap = false;
  std::string encoder;
  // Server only.
  bool KeepDV = false;
  bool StripDV = false;
  bool Deinterlace = false;
};

struct AudioPlan {
  int index = 0;
  std::string codec;
  bool copy = false;
  int channels = 0;
  AudioEffects effects;
  // Server only.
  int64_t Bitrate = 0;
  std::string sourceLayout;
  int sourceChannels = 0;
  AudioFilters filters;

  // The sound-settings filter chain for "-af", empty when none applies.
  std::string effectsFilter() const;
  // The same plan as AAC with the given channels and the encoder's default rate.
  AudioPlan AsAAC(int channels) const;
};

struct AudioTrack {
  int index = 0;
  std::string codec;
  int channels = 0;
  std::string language;
  std::string title;
  bool isDefault = false;  // "default"
};

struct SubtitleTrack {
  std::string id;
  std::string language;
  std::string title;
  std::string codec;
  std::string format;  // "webvtt", "ass" or "image"
  std::string url;
  bool forced = false;
  bool isDefault = false;  // "default"
  bool burnInOnly = false;
  bool external = false;
  std::string source;  // "embedded", "sidecar" or "opensubtitles"
  std::string release;
  bool hearingImpaired = false;
  int64_t timingMs = 0;
  bool timingShared = false;
  bool timingApplied = false;
};

struct Rendition {
  std::string sessionId;
  int width = 0;
  int height = 0;
  int64_t bitrate = 0;
};

struct AdaptiveFamily {
  std::vector<Rendition> renditions;
};

struct Growing {
  core::TimePoint startedAt{};
  core::TimePoint endsAt{};
};

struct AutoQuality {
  std::string step;
  std::string reason;
  uint64_t generation = 0;
};

struct NextEpisode {
  int64_t fileId = 0;
  int64_t episodeId = 0;
  int64_t showId = 0;
  std::string showTitle;
  int seasonNumber = 0;
  int episodeNumber = 0;
  std::string title;
  std::string stillPath;
  int runtimeMin = 0;
  bool seasonFinale = false;
};

struct Trickplay {
  int64_t intervalMs = 0;
  int width = 0;
  int height = 0;
  int columns = 0;
  int rows = 0;
  int count = 0;
  int sheets = 0;
  std::string url;
};

struct MediaToken {
  std::string token;
  core::TimePoint expiresAt{};
  std::string param;
};

// How one client plays one file.
struct Decision {
  std::optional<AdaptiveFamily> adaptive;
  std::string mode;
  std::vector<std::string> reasons;
  std::string protocol;  // "file" or "hls"
  std::string playlist;
  std::string url;
  std::string mimeType;
  std::string playId;
  std::string sessionId;
  int64_t durationMs = 0;
  std::optional<Growing> growing;
  int64_t startMs = 0;
  int64_t resumeMs = 0;
  int64_t bitrate = 0;
  std::optional<AutoQuality> autoQuality;  // "auto"
  VideoPlan video;
  AudioPlan audio;
  std::vector<AudioTrack> audioTracks;
  std::vector<SubtitleTrack> subtitles;
  std::string subtitleId;
  std::optional<SubtitleTrack> burnIn;
  std::vector<Segment> segments;
  int64_t creditsMs = 0;
  int64_t watchedAtMs = 0;
  int64_t upNextMs = 0;
  std::optional<NextEpisode> nextEpisode;
  std::optional<Trickplay> trickplay;
  std::optional<MediaToken> mediaToken;
  // Server only: the transcoder facts the decision was made with.
  Capabilities Caps;
};

// One person's audio settings.
struct AudioPreferences {
  std::vector<std::string> languages;
  std::string dialogueBoost = "off";
  std::string reduceLoudSounds = "off";

  AudioEffects Effects() const;
};

struct SubtitlePreferences {
  std::vector<std::string> languages;
  std::string mode;  // "off", "forced" or "on"
  bool foreignAudio = false;
  bool automaticDownload = false;
  std::string size;
};

// A subtitle file beside a video.
struct Sidecar {
  std::string Path;
  std::string Language;  // canonical BCP 47 tag, empty when unknown
  std::string Codec;     // "subrip", "ass" or "webvtt"
  bool Forced = false;
  bool operator==(const Sidecar&) const = default;
};

// Decodes a play request body; JSON errors come back as kInvalid errors.
core::Result<Request> ParseRequest(std::string_view body);

void to_json(nlohmann::ordered_json& j, const Client& v);
void from_json(const nlohmann::ordered_json& j, Client& v);
void to_json(nlohmann::ordered_json& j, const Profile& v);
void from_json(const nlohmann::ordered_json& j, Profile& v);
void to_json(nlohmann::ordered_json& j, const AudioEffects& v);
void from_json(const nlohmann::ordered_json& j, AudioEffects& v);
void to_json(nlohmann::ordered_json& j, const Request& v);
void from_json(const nlohmann::ordered_json& j, Request& v);
void to_json(nlohmann::ordered_json& j, const VideoPlan& v);
void to_json(nlohmann::ordered_json& j, const AudioPlan& v);
void to_json(nlohmann::ordered_json& j, const AudioTrack& v);
void to_json(nlohmann::ordered_json& j, const SubtitleTrack& v);
void to_json(nlohmann::ordered_json& j, const Decision& v);
void to_json(nlohmann::ordered_json& j, const AudioPreferences& v);
void from_json(const nlohmann::ordered_json& j, AudioPreferences& v);
void to_json(nlohmann::ordered_json& j, const SubtitlePreferences& v);
void from_json(const nlohmann::ordered_json& j, SubtitlePreferences& v);

}  // namespace pellucine::playback
