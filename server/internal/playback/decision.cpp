/*
 * Chooses how one probed file reaches one client. Decide reads the first video stream through
 * classify and copyable, picks an audio stream, lists embedded and sidecar subtitles, then settles
 * on direct play, remux, audio conversion or transcode. After the first checks, each later step
 * can only demote what earlier steps allowed. Every obstacle is appended to reasons in the order
 * it is met, and callers see that order. Once the mode is known, copied video takes the class's
 * HDR and Dolby Vision flags, while transcoded video and converted audio get new targets from
 * transcodeSize, transcodeBitrate and audioTarget.
 */
#include "playback/decision.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "playback/audio.h"
#include "playback/effects.h"
#include "playback/sidecars.h"
#include "probe/probe.h"

namespace pellucine::playback {

namespace {

// Matches names ignoring ASCII case, so a profile listing "ASS" or "HEVC" still matches the
// lower-case keys used here.
bool has(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return core::EqualFoldASCII(e, name); });
}

// HEVC above 8 bits gets its own key, "hevc10", so a profile must list it apart from 8-bit "hevc";
// every other codec keeps its probed name.
std::string videoKey(const probe::VideoStream& v) {
  if (v.Codec == "hevc" && v.BitDepth > 8) return "hevc10";
  return v.Codec;
}

// Builds keys such as "dovi8"; copyable drops the first four characters to name the profile in its
// reason.
std::string doviKey(const probe::VideoStream& v) { return "dovi" + std::to_string(v.DVProfile); }

// Gives the HDR kind of a Dolby Vision stream's base layer, or "dolbyvision" when no compatible
// one is known. Profile 7 is always HDR10. Compatibility is read only from detailed probes, and
// profile 8 with none or 0 is treated as 1. For example, profile 8 compat 2 gives "" (SDR), while
// profile 5 compat 0 hits the default and stays "dolbyvision".
std::string baseLayer(const probe::VideoStream& v) {
  if (v.HDR != "dolbyvision") return v.HDR;
  if (v.DVProfile == 7) return "hdr10";
  int compat = v.Detailed ? v.DVCompat : 0;
  if (v.DVProfile == 8 && (!v.Detailed || compat == 0)) compat = 1;
  switch (compat) {
    case 1:
    case 6: return "hdr10";
    case 2: return "";
    case 4: return "hlg";
    default: return "dolbyvision";
  }
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Estimates the sent bitrate. Audio counts the source rate when copied, else the plan's target.
// Transcoded video uses the client's cap, else the size band: 1920x1080 gives 8000000, plus 192000
// copied audio. With both copied, the file's overall rate is used. With only video copied, the
// first video rate plus audio is used, or the file rate when the video rate is below 1.
int64_t streamBitrate(const probe::MediaInfo& info, const probe::AudioStream* a, int64_t max_bitrate,
                      const Decision& d) {
  int64_t audio = 0;
  if (a) audio = d.audio.copy ? a->BitRate : d.audio.Bitrate;
  if (!d.video.copy) {
    int64_t video = max_bitrate > 0 ? max_bitrate : transcodeBitrate(d.video.width, d.video.height);
    return video + audio;
  }
  if (d.audio.copy && info.BitRate >= 1) return info.BitRate;
  if (!info.Video.empty() && info.Video[0].BitRate >= 1) return info.Video[0].BitRate + audio;
  return info.BitRate;
}

}  // namespace

// Unknown kinds are returned unchanged so reasons still name them.
std::string hdrName(std::string_view kind) {
  if (kind.empty()) return "SDR";
  if (kind == "hlg") return "HLG";
  if (kind == "hdr10") return "HDR10";
  if (kind == "dolbyvision") return "Dolby Vision";
  return std::string(kind);
}

// The Dolby Vision path runs only when the profile sent HDR types at all; otherwise the stream is
// keyed by codec with hdr left as probed. Dolby Vision is kept only for HEVC profiles 5, 7 or 8
// that the client lists by dovi key; anything else is classed by its base layer.
videoClass classify(const probe::VideoStream& v, const Profile& p) {
  if (v.HDR == "dolbyvision" && p.hdrTypes) {
    std::string name = doviKey(v);
    bool keepable = v.DVProfile == 5 || v.DVProfile == 7 || v.DVProfile == 8;
    if (v.Codec == "hevc" && keepable && has(p.videoCodecs, name)) {
      videoClass c;
      c.codecName = name;
      c.hdr = "dolbyvision";
      c.keepDV = true;
      // Profile 7 is kept only while direct play holds; Decide rebuilds the class with baseClass
      // otherwise.
      c.baseFallback = v.DVProfile == 7;
      return c;
    }
    return baseClass(v);
  }
  videoClass c;
  c.codecName = videoKey(v);
  c.hdr = v.HDR;
  return c;
}

// When the base layer is itself "dolbyvision", the dovi key is kept and nothing is stripped, so
// copyable demands the client list it. Otherwise the Dolby Vision data is marked for stripping.
// Profile 7, or a dvh1/dvhe tag, also needs a remux, with the reason Decide reports.
videoClass baseClass(const probe::VideoStream& v) {
  videoClass c;
  c.hdr = v.HDR == "dolbyvision" ? baseLayer(v) : v.HDR;
  if (c.hdr == "dolbyvision") {
    c.codecName = doviKey(v);
    return c;
  }
  c.codecName = videoKey(v);
  c.stripDV = true;
  if (v.DVProfile == 7 || v.CodecTag == "dvh1" || v.CodecTag == "dvhe") {
    c.needsRemux = true;
    c.reason = "Dolby Vision " + std::to_string(v.DVProfile) + " is sent as its " + hdrName(c.hdr) +
               " base layer, which needs a remux";
  }
  return c;
}

// Returns one reason per failed check, codec support first and then the screen's HDR support; both
// can fail at once.
std::pair<bool, std::vector<std::string>> copyable(const videoClass& c, const Profile& p) {
  std::vector<std::string> reasons;
  if (!has(p.videoCodecs, c.codecName)) {
    if (c.codecName.starts_with("dovi")) {
      reasons.push_back("client cannot play Dolby Vision " + c.codecName.substr(4));
    } else {
      reasons.push_back("client cannot decode " + c.codecName + " video");
    }
  }
  if (!p.shows(c.hdr)) reasons.push_back("the screen cannot show " + hdrName(c.hdr));
  return {reasons.empty(), reasons};
}

// Fits the source into a box max_height tall (1080 when unset) and 16/9 of that wide, each
// narrowed by the client's limits. It scales by width first and then by height, keeping aspect.
// Sizes below 1 are returned untouched. Sides are rounded down to even: 1920x1088 under 1080 gives
// 1920*1080/1088 = 1905, then 1904x1080.
std::pair<int, int> transcodeSize(int w, int h, int max_height, const Profile& p) {
  if (w < 1 || h < 1) return {w, h};
  int64_t hcap = max_height < 1 ? 1080 : max_height;
  int64_t wcap = hcap * 16 / 9;
  if (p.maxWidth > 0 && p.maxWidth < wcap) wcap = p.maxWidth;
  if (p.maxHeight > 0 && p.maxHeight < hcap) hcap = p.maxHeight;
  int64_t W = w, H = h;
  if (W > wcap) {
    H = H * wcap / W;
    W = wcap;
  }
  if (H > hcap) {
    W = W * hcap / H;
    H = hcap;
  }
  W -= W % 2;
  H -= H % 2;
  // Keeps a side of 1 from becoming 0 after the even rounding.
  if (W < 1) W = 2;
  if (H < 1) H = 2;
  return {static_cast<int>(W), static_cast<int>(H)};
}

// Ranks by the larger of the height and the width's 16:9 height, so 1920x800 counts as 1080 lines
// and gets 8000000, while 1280x720 gets 4000000.
int64_t transcodeBitrate(int width, int height) {
  int64_t h = std::max<int64_t>(height, int64_t{width} * 9 / 16);
  if (h < 700) return 2000000;
  if (h < 1000) return 4000000;
  if (h < 2000) return 8000000;
  return 20000000;
}

int DefaultAudioIndex(const std::vector<probe::AudioStream>& streams) {
  for (const auto& s : streams) {
    if (s.Default) return s.Index;
  }
  return streams.empty() ? -1 : streams.front().Index;
}

// Only these four two-field orders count; progressive or unknown orders give false.
bool Interlaced(std::string_view f) { return f == "tt" || f == "bb" || f == "tb" || f == "bt"; }

Decision Decide(const probe::MediaInfo& info, std::string_view ext, const std::vector<Sidecar>& sidecars,
                const Request& req, const Capabilities& caps) {
  const Profile& p = req.profile;
  Decision d;
  d.Caps = caps;
  d.durationMs = info.DurationMs;
  // The start is kept for streamed modes and reset to 0 for direct play below.
  d.startMs = req.Start();

  // Video.
  const probe::VideoStream* v = info.Video.empty() ? nullptr : &info.Video.front();
  videoClass cls;
  bool video_ok = false;
  // Video starts as copied; later checks only clear video_ok, and the mode step sets copy false
  // for transcodes.
  if (v) {
    d.video.codec = v->Codec;
    d.video.copy = true;
    d.video.width = v->Width;
    d.video.height = v->Height;
    d.video.hdr = v->HDR;
    d.video.bitDepth = v->BitDepth;
    cls = classify(*v, p);
    auto [ok, reasons] = copyable(cls, p);
    Append(d.reasons, reasons);
    video_ok = ok;
    // Frame-size and whole-file bitrate limits force a transcode even when codec and HDR would
    // copy; a limit of 0 means none.
    if ((p.maxWidth > 0 && p.maxWidth < v->Width) || (p.maxHeight > 0 && p.maxHeight < v->Height)) {
      d.reasons.push_back(std::to_string(v->Width) + "x" + std::to_string(v->Height) + " exceeds the client's " +
                          std::to_string(p.maxWidth) + "x" + std::to_string(p.maxHeight));
      video_ok = false;
    }
    if (p.maxBitrate > 0 && p.maxBitrate < info.BitRate) {
      d.reasons.push_back("bitrate " + std::to_string(info.BitRate / 1000) + " kb/s exceeds the client's " +
                          std::to_string(p.maxBitrate / 1000) + " kb/s");
      video_ok = false;
    }
  } else {
    // Without video, video_ok stays false, so the mode is always transcode.
    d.reasons.push_back("no video stream");
  }

  // Audio tracks and the audio stream.
  for (const auto& s : info.Audio) {
    // Every audio stream is listed for the client, whichever one plays.
    d.audioTracks.push_back(AudioTrack{s.Index, s.Codec, s.Channels, s.Language, s.Title, s.Default});
  }
  const probe::AudioStream* a = nullptr;
  // An explicit index that names no stream leaves a null with no fallback, and the audio becomes a
  // bare AAC plan below.
  if (req.audioIndex) {
    for (const auto& s : info.Audio) {
      if (s.Index == *req.audioIndex) {
        a = &s;
        break;
      }
    }
  } else {
    // Without a request, the first default stream plays, else the first stream, the same pick as
    // DefaultAudioIndex.
    for (const auto& s : info.Audio) {
      if (s.Default) {
        a = &s;
        break;
      }
    }
    if (!a && !info.Audio.empty()) a = &info.Audio.front();
  }
  bool audio_ok = true;
  if (a) {
    d.audio.index = a->Index;
    d.audio.codec = a->Codec;
    d.audio.copy = true;
    d.audio.channels = a->Channels;
    // Lookups go through audioKey, so pcm_s16le is checked against "pcm", as the PCM tests expect.
    if (!has(p.audioCodecs, audioKey(a->Codec))) {
      d.reasons.push_back("client cannot decode " + audioKey(a->Codec) + " audio");
      audio_ok = false;
    }
    if (p.maxAudioChannels > 0 && p.maxAudioChannels < a->Channels) {
      d.reasons.push_back(std::to_string(a->Channels) + " audio channels exceed the client's " +
                          std::to_string(p.maxAudioChannels));
      audio_ok = false;
    }
  }

  // Subtitles.
  bool draws_ass = has(p.subtitleFormats, "ass");
  // Embedded tracks get "s" plus their stream index. Image tracks, and any codec SubtitleKind does
  // not call text, can only be burned in. Text tracks stay ASS only when both the codec and the
  // client allow it, else they become WebVTT.
  for (const auto& s : info.Subtitles) {
    SubtitleTrack t;
    t.id = "s" + std::to_string(s.Index);
    t.source = "embedded";
    t.language = s.Language;
    t.title = s.Title;
    t.codec = s.Codec;
    t.forced = s.Forced;
    t.isDefault = s.Default;
    bool text = probe::SubtitleKind(s.Codec) == "text";
    if (s.Image || !text) {
      t.format = "image";
      t.burnInOnly = true;
    } else {
      t.format = (s.Codec == "ass" || s.Codec == "ssa") && draws_ass ? "ass" : "webvtt";
    }
    d.subtitles.push_back(std::move(t));
  }
  // Sidecars get "x" plus their position in the list. Only "ass", not "ssa", sidecars may stay
  // ASS.
  for (size_t i = 0; i < sidecars.size(); ++i) {
    const Sidecar& s = sidecars[i];
    SubtitleTrack t;
    t.id = "x" + std::to_string(i);
    t.source = "sidecar";
    t.external = true;
    t.language = s.Language;
    t.codec = s.Codec;
    t.forced = s.Forced;
    t.format = s.Codec == "ass" && draws_ass ? "ass" : "webvtt";
    d.subtitles.push_back(std::move(t));
  }

  // Burn-in.
  bool burn = false;
  // Burn-in happens when the chosen track can only be burned in or the request asks for it. A text
  // track chosen without burnIn is left to the client, and an unmatched id is ignored.
  if (!req.subtitleId.empty()) {
    for (const auto& t : d.subtitles) {
      if (t.id == req.subtitleId && (t.burnInOnly || req.burnIn)) {
        d.burnIn = t;
        d.reasons.push_back("subtitle burn-in requested");
        burn = true;
        break;
      }
    }
  }

  // Sound settings.
  AudioEffects fx;
  // Sound settings apply only to played audio, never downloads. Within keeps what the server's
  // filters support and explains any drop; effects still on force audio conversion.
  if (a && !req.Download && req.Effects.On()) {
    auto [kept, why] = req.Effects.Within(caps.audio);
    if (!why.empty()) d.reasons.push_back(why);
    fx = kept;
    if (fx.On()) audio_ok = false;
  }

  // Container and direct play.
  std::string container = containerOf(ext);
  bool listed = has(p.containers, container);
  bool direct_ok = listed;
  // A non-default track picked by index bars direct play unless the player switches tracks itself.
  // Picking the default, or a one-track file, stays direct.
  if (req.audioIndex && a && info.Audio.size() > 1 && direct_ok && !p.selectsAudioTrack &&
      DefaultAudioIndex(info.Audio) != a->Index) {
    d.reasons.push_back("selected audio track requires a remux");
    direct_ok = false;
  }
  // Added only when video and audio are otherwise fine, so a conversion already needed is not
  // blamed on the container.
  if (!listed && video_ok && audio_ok) d.reasons.push_back("client cannot play the " + container + " container");

  // Dolby Vision 7 falls back to its base layer off direct play.
  if (cls.baseFallback && video_ok && !burn && (!direct_ok || !audio_ok)) {
    cls = baseClass(*v);
    if (!cls.reason.empty()) d.reasons.push_back(cls.reason);
    auto [ok, reasons] = copyable(cls, p);
    Append(d.reasons, reasons);
    video_ok = ok;
  }

  // Direct play barred by the video.
  if (cls.needsRemux && direct_ok && video_ok && audio_ok && !burn) {
    d.reasons.push_back(cls.reason);
    direct_ok = false;
  }

  // PCM.
  if (audio_ok && a && audioKey(a->Codec) == "pcm" && !(video_ok && !burn && direct_ok && container == "mkv")) {
    d.reasons.push_back("PCM audio is copied only in direct play of Matroska");
    audio_ok = false;
  }

  // Mode.
  if (!video_ok || burn) {
    d.mode = mode::kTranscode;
    d.protocol = "hls";
    d.video.copy = false;
    d.audio.copy = d.audio.copy && audio_ok;
  } else if (audio_ok && direct_ok) {
    d.mode = mode::kDirect;
    d.protocol = "file";
    d.mimeType = MimeType(ext);
    // Direct play serves the whole file, so the requested start is dropped.
    d.startMs = 0;
  } else if (audio_ok) {
    d.mode = mode::kRemux;
    d.protocol = "hls";
  } else {
    d.mode = mode::kAudio;
    d.protocol = "hls";
    d.audio.copy = false;
  }

  if (d.video.copy && v) {
    d.video.hdr = cls.hdr;
    d.video.KeepDV = cls.keepDV;
    // Dolby Vision data is stripped only on HLS output, never in direct play. dvProfile is set
    // only while the sent HDR is still Dolby Vision.
    d.video.StripDV = cls.stripDV && d.protocol == "hls";
    if (d.video.hdr == "dolbyvision") d.video.dvProfile = v->DVProfile;
  }

  if (!d.video.copy) {
    // Transcodes target the base layer's HDR kind. HEVC is chosen when the server has an HEVC
    // encoder and the client lists hevc; otherwise H.264 with the default encoder is used.
    d.video.hdr = v ? baseLayer(*v) : "";
    d.video.codec = "h264";
    d.video.encoder = caps.Encoder;
    if (!caps.HEVCEncoder.empty() && has(p.videoCodecs, "hevc")) {
      d.video.codec = "hevc";
      d.video.encoder = caps.HEVCEncoder;
    }
    const std::string& hdr = d.video.hdr;
    // HDR survives only as HEVC to a client that lists hevc10 and shows that kind; Dolby Vision
    // never survives, so any other HDR is tone mapped.
    bool survives = d.video.codec == "hevc" && !hdr.empty() && hdr != "dolbyvision" && p.shows(hdr) &&
                    has(p.videoCodecs, "hevc10");
    d.video.toneMap = !hdr.empty() && !survives;
    // hdr can be "dolbyvision" only when a video stream exists, so v is set here.
    if (hdr == "dolbyvision" && !caps.DoviToneMap) {
      d.reasons.push_back("the server cannot convert Dolby Vision " + std::to_string(v->DVProfile) +
                          "'s colours, so they will be off");
    }
    // With no video, the size is 0x0 and the bitrate estimate falls to the lowest band.
    auto [w, h] = v ? transcodeSize(v->Width, v->Height, caps.MaxHeight, p) : std::pair<int, int>{0, 0};
    d.video.width = w;
    d.video.height = h;
    d.video.Deinterlace = v && Interlaced(v->FieldOrder);
  }

  if (!d.audio.copy) {
    if (a) {
      // FLAC is ruled out for downloads and for audio carrying effects.
      bool flac_barred = req.Download || fx.On();
      d.audio = audioTarget(d.video.copy, flac_barred, *a, p);
      if (fx.On()) {
        d.audio.effects = fx;
        d.audio.sourceLayout = a->ChannelLayout;
        d.audio.sourceChannels = a->Channels;
        d.audio.filters = caps.audio;
        Append(d.reasons, fx.Reasons());
        // Only the notes, the second element of EffectsFilter's result, are kept here.
        auto notes = EffectsFilter(fx.dialogue, fx.loudness, a->ChannelLayout, a->Channels, d.audio.channels,
                                   caps.audio)
                         .second;
        Append(d.reasons, notes);
      }
      // Adds the plan's own explanation when it has one, such as the FLAC note the tests expect.
      if (std::string why = audioReason(d.audio); !why.empty()) d.reasons.push_back(why);
    } else {
      d.audio = AudioPlan{};
      d.audio.codec = "aac";
    }
  }

  d.bitrate = streamBitrate(info, a, p.maxBitrate, d);
  return d;
}

}  // namespace pellucine::playback
