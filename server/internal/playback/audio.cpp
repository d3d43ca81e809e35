/*
 * Chooses which audio stream to play and plans what a converted track becomes. PreferredAudio goes
 * through the person's languages in order, leaves out commentary and description tracks, and ranks
 * the streams that match with betterAudio. audioTarget then picks FLAC, E-AC-3/AC-3 or AAC from
 * the profile's codecs, channel limits and bitrate cap. audioReason and audioEncodeArgs turn that
 * plan into a message and FFmpeg arguments.
 */
#include "playback/audio.h"

#include <algorithm>
#include <cctype>

#include "core/text.h"
#include "playback/effects.h"
#include "playback/language.h"

namespace pellucine::playback {

namespace {

// Case-insensitive membership: both the name and each entry are lowered to ASCII before comparing.
bool Has(const std::vector<std::string>& list, std::string_view name) {
  std::string n = core::AsciiLower(name);
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return core::AsciiLower(e) == n; });
}

// Any pcm_ codec and the listed codecs count as lossless; DTS counts only when its profile starts
// with "DTS-HD MA".
bool lossless(const probe::AudioStream& s) {
  const std::string& c = s.Codec;
  if (c.starts_with("pcm_")) return true;
  for (const char* l : {"flac", "alac", "truehd", "mlp", "ape", "tta", "wavpack"}) {
    if (c == l) return true;
  }
  return c == "dts" && s.Profile.starts_with("DTS-HD MA");
}

struct Candidate {
  const probe::AudioStream* stream;
  int score;
};

// Orders two streams that match one language: higher match score first, then a stream the profile
// can copy, then the default flag, then more channels, and last the lower index, so no two streams
// tie.
bool betterAudio(const Candidate& a, const Candidate& b, const Profile& profile) {
  if (a.score != b.score) return a.score > b.score;
  bool ca = copyableAudio(*a.stream, profile), cb = copyableAudio(*b.stream, profile);
  if (ca != cb) return ca;
  if (a.stream->Default != b.stream->Default) return a.stream->Default;
  if (a.stream->Channels != b.stream->Channels) return a.stream->Channels > b.stream->Channels;
  return a.stream->Index < b.stream->Index;
}

}  // namespace

std::string audioKey(std::string_view codec) {
  if (codec.starts_with("pcm_")) return "pcm";
  return std::string(codec);
}

bool SecondaryAudio(const probe::AudioStream& s) {
  if (s.Commentary || s.Descriptive) return true;
  std::string title = core::AsciiLower(s.Title);
  for (const char* w : {"commentary", "description", "descriptive", "described"}) {
    if (title.find(w) != std::string::npos) return true;
  }
  return false;
}

bool copyableAudio(const probe::AudioStream& s, const Profile& p) {
  // A maxAudioChannels of 0 sets no channel limit.
  return Has(p.audioCodecs, audioKey(s.Codec)) && (p.maxAudioChannels == 0 || p.maxAudioChannels >= s.Channels);
}

std::optional<int> PreferredAudio(const std::vector<probe::AudioStream>& streams,
                                  const std::vector<std::string>& languages, const Profile& profile) {
  // The first language with any matching stream decides, even when a later language has a stream
  // that is easier to copy; a score of 0, such as "und", never matches.
  for (const auto& lang : languages) {
    std::optional<Candidate> best;
    for (const auto& s : streams) {
      if (SecondaryAudio(s)) continue;
      int score = AudioLanguageMatch(s.Language, lang);
      if (score <= 0) continue;
      Candidate c{&s, score};
      if (!best || betterAudio(c, *best, profile)) best = c;
    }
    if (best) return best->stream->Index;
  }
  return std::nullopt;
}

AudioPlan audioTarget(bool video_copied, bool flac_barred, const probe::AudioStream& s, const Profile& p) {
  AudioPlan plan;
  plan.index = s.Index;
  plan.copy = false;
  // An unknown channel count, below 1, is planned as stereo.
  int n = s.Channels < 1 ? 2 : s.Channels;
  // maxPcmChannels is used when it is set and tighter than maxAudioChannels (or audio has no
  // limit); otherwise maxAudioChannels applies. For example, maxPcm 6 with maxAudio 0 gives 6.
  int pcm_limit = p.maxPcmChannels > 0 && (p.maxAudioChannels == 0 || p.maxAudioChannels > p.maxPcmChannels)
                      ? p.maxPcmChannels
                      : p.maxAudioChannels;
  // FLAC is only chosen for a lossless source when the video is copied, there is no bitrate cap
  // and the caller has not barred it.
  if (lossless(s) && Has(p.audioCodecs, "flac") && video_copied && p.maxBitrate == 0 && !flac_barred) {
    int m = std::min(n, 8);
    if (pcm_limit > 0) m = std::min(m, pcm_limit);
    // A FLAC downmix is accepted only if it keeps every channel or at least six; 8 channels under
    // a limit of 2 give m = 2, which is rejected and falls through to E-AC-3/AC-3 or AAC.
    if (m == n || m >= 6) {
      plan.codec = "flac";
      plan.channels = m;
      int rate = s.SampleRate < 1 ? 48000 : s.SampleRate;
      // The source bitrate is reused only when the channel count is unchanged; otherwise the
      // estimate is m × rate × 144 / 10, so 6 × 48000 × 144 / 10 = 4147200.
      plan.Bitrate = s.BitRate > 0 && s.Channels == m ? s.BitRate : int64_t{m} * rate * 144 / 10;
      return plan;
    }
  }
  // A bitrate cap below 4 Mb/s rules out surround output.
  bool surround = p.maxBitrate == 0 || p.maxBitrate >= 4000000;
  if (n > 2 && surround && (p.maxAudioChannels == 0 || p.maxAudioChannels >= 6)) {
    // E-AC-3 is tried before AC-3; either gets at most 6 channels at a fixed 640000 bit/s.
    for (const char* codec : {"eac3", "ac3"}) {
      if (!Has(p.audioCodecs, codec)) continue;
      int ch = std::min(n, 6);
      if (p.maxAudioChannels > 0) ch = std::min(ch, p.maxAudioChannels);
      plan.codec = codec;
      plan.channels = ch;
      plan.Bitrate = 640000;
      return plan;
    }
  }
  int ch = std::min(n, 6);
  if (pcm_limit > 0) ch = std::min(ch, pcm_limit);
  if (!surround) ch = std::min(ch, 2);
  plan.codec = "aac";
  plan.channels = ch;
  // AAC gets 192000 bit/s for up to two channels and 64000 per channel above that, so 6 channels
  // give 384000.
  plan.Bitrate = ch <= 2 ? 192000 : int64_t{64000} * ch;
  return plan;
}

std::string audioReason(const AudioPlan& plan) {
  if (plan.codec == "eac3" || plan.codec == "ac3") {
    return "audio converted to " + std::string(plan.codec == "eac3" ? "EAC3" : "AC3") + " " +
           channelLayout(plan.channels) + ", which keeps it surround";
  }
  if (plan.codec == "flac") return "audio converted to FLAC " + channelLayout(plan.channels) + ", which keeps it lossless";
  // AAC earns no sentence.
  return "";
}

std::vector<std::string> mp4AudioStrictArgs(std::string_view codec) {
  if (codec == "flac") return {"-strict", "-2"};
  return {};
}

std::vector<std::string> audioEncodeArgs(const AudioPlan& plan) {
  std::vector<std::string> a;
  // The effects filter chain, if any, comes before the codec arguments.
  if (std::string chain = plan.effectsFilter(); !chain.empty()) {
    a.push_back("-af");
    a.push_back(chain);
  }
  if (plan.codec == "ac3" || plan.codec == "eac3") {
    // AC-3 and E-AC-3 are always encoded at 640k, whatever plan.Bitrate holds.
    a.insert(a.end(), {"-c:a", plan.codec, "-b:a", "640k"});
  } else if (plan.codec == "flac") {
    a.insert(a.end(), {"-c:a", "flac"});
    auto strict = mp4AudioStrictArgs("flac");
    a.insert(a.end(), strict.begin(), strict.end());
  } else {
    // A missing bitrate falls back to 192k; otherwise it is written in kbit/s, so 384000 becomes
    // "384k".
    int64_t rate = plan.Bitrate < 1 ? 192000 : plan.Bitrate;
    a.insert(a.end(), {"-c:a", "aac", "-b:a", std::to_string(rate / 1000) + "k"});
  }
  // -ac is added only when a channel count is planned.
  if (plan.channels > 0) a.insert(a.end(), {"-ac", std::to_string(plan.channels)});
  return a;
}

}  // namespace pellucine::playback
