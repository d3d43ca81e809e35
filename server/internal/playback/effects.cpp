/*
 * Builds the comma-joined FFmpeg audio filter string for the sound settings. EffectsFilter first
 * trims the requested levels with AudioEffects::Within. It then resolves the source's channel
 * names through sourceChannels and the Layouts table and clamps the target so channels are never
 * added. One dialogue path follows: centreDialogue when a front-centre channel exists,
 * dialogueStereo for two-channel work, or a bare equaliser. A compressor is added when loudness is
 * set, the limiter always closes a non-empty chain, and the returned notes come only from the
 * dialogueStereo fallback.
 */
#include "playback/effects.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/text.h"
#include "playback/profile.h"

namespace pellucine::playback {

namespace {

using Strings = std::vector<std::string>;

// Maps layout names to their '+'-joined channel lists; std::less<> allows lookup by string_view,
// and as a std::map it iterates names in byte order.
const std::map<std::string, std::string, std::less<>>& Layouts() {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"mono", "FC"},
      {"stereo", "FL+FR"},
      {"2.1", "FL+FR+LFE"},
      {"3.0", "FL+FR+FC"},
      {"3.0(back)", "FL+FR+BC"},
      {"4.0", "FL+FR+FC+BC"},
      {"quad", "FL+FR+BL+BR"},
      {"quad(side)", "FL+FR+SL+SR"},
      {"3.1", "FL+FR+FC+LFE"},
      {"5.0", "FL+FR+FC+BL+BR"},
      {"5.0(side)", "FL+FR+FC+SL+SR"},
      {"4.1", "FL+FR+FC+LFE+BC"},
      {"5.1", "FL+FR+FC+LFE+BL+BR"},
      {"5.1(side)", "FL+FR+FC+LFE+SL+SR"},
      {"6.0", "FL+FR+FC+BC+SL+SR"},
      {"6.0(front)", "FL+FR+FLC+FRC+SL+SR"},
      {"3.1.2", "FL+FR+FC+LFE+TFL+TFR"},
      {"hexagonal", "FL+FR+FC+BL+BR+BC"},
      {"6.1", "FL+FR+FC+LFE+BC+SL+SR"},
      {"6.1(back)", "FL+FR+FC+LFE+BL+BR+BC"},
      {"6.1(front)", "FL+FR+LFE+FLC+FRC+SL+SR"},
      {"7.0", "FL+FR+FC+BL+BR+SL+SR"},
      {"7.0(front)", "FL+FR+FC+FLC+FRC+SL+SR"},
      {"7.1", "FL+FR+FC+LFE+BL+BR+SL+SR"},
      {"7.1(wide)", "FL+FR+FC+LFE+BL+BR+FLC+FRC"},
      {"7.1(wide-side)", "FL+FR+FC+LFE+FLC+FRC+SL+SR"},
      {"5.1.2", "FL+FR+FC+LFE+SL+SR+TFL+TFR"},
      {"5.1.2(back)", "FL+FR+FC+LFE+BL+BR+TFL+TFR"},
      {"octagonal", "FL+FR+FC+BL+BR+BC+SL+SR"},
      {"7.1.2", "FL+FR+FC+LFE+BL+BR+SL+SR+TFL+TFR"},
      {"5.1.4", "FL+FR+FC+LFE+SL+SR+TFL+TFR+TBL+TBR"},
      {"7.1.4", "FL+FR+FC+LFE+BL+BR+SL+SR+TFL+TFR+TBL+TBR"},
  };
  return table;
}

// One level's tuning: centre_gain and other_gain scale FC and every other channel when surround is
// kept; front, centre and surround weight a stereo downmix; enhance, enhance_centre and own_side
// feed dialogueStereo.
struct Level {
  const char* equaliser;
  const char* compressor;
  double centre_gain, other_gain;
  double front, centre, surround;
  int enhance;
  double enhance_centre;
  double own_side;
};

const Level& LevelOf(std::string_view level) {
  static const Level medium{"highpass=f=100,equalizer=f=2500:t=o:w=2:g=6",
                            "acompressor=threshold=-28dB:ratio=4:attack=5:release=250:makeup=8dB:link=maximum",
                            1.26,
                            0.79,
                            0.25,
                            0.55,
                            0.2,
                            2,
                            0.6,
                            0.7};
  static const Level high{"highpass=f=120,equalizer=f=2500:t=o:w=2:g=9",
                          "acompressor=threshold=-32dB:ratio=6:attack=5:release=250:makeup=10dB:link=maximum",
                          1.41,
                          0.63,
                          0.2,
                          0.65,
                          0.15,
                          3,
                          0.65,
                          0.6};
  // Anything other than "high", empty or unknown text included, gets the medium values.
  return level == "high" ? high : medium;
}

constexpr const char* kLimiter = "alimiter=limit=-1dB:level=false";
constexpr const char* kMonoFold = "pan=mono|c0=0.5*c0+0.5*c1";

// Always returns at least one piece: "" gives {""} and "a++b" gives {"a", "", "b"}.
Strings Split(std::string_view s, char sep) {
  Strings out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    out.emplace_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

// Tries a known layout name, then a literal list such as "FL+FR+FC", then the usual layout for 1,
// 2, 6 or 8 channels. Anything else, or a list whose length differs from a positive count, yields
// no names, so FC is not found later. A count of 0 skips the length check.
Strings sourceChannels(std::string_view layout, int count) {
  std::string list = layoutChannels(layout);
  if (list.empty() && layout.find('+') != std::string_view::npos) list = std::string(layout);
  if (list.empty()) {
    switch (count) {
      case 1: list = layoutChannels("mono"); break;
      case 2: list = layoutChannels("stereo"); break;
      case 6: list = layoutChannels("5.1"); break;
      case 8: list = layoutChannels("7.1"); break;
      default: return {};
    }
  }
  Strings names = Split(list, '+');
  if (count > 0 && static_cast<size_t>(count) != names.size()) return {};
  return names;
}

int Find(const Strings& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Callers pass names containing FC. Above two target channels each channel is scaled in place and
// an aformat shrinks the result when the target is smaller. At two or fewer, fronts, centre and
// surrounds are mixed into stereo, then folded to mono for one.
Strings centreDialogue(const Level& lv, const Strings& names, int t) {
  Strings out;
  int c = Find(names, "FC");
  if (t > 2) {
    Strings terms;
    for (size_t j = 0; j < names.size(); ++j) {
      double gain = static_cast<int>(j) == c ? lv.centre_gain : lv.other_gain;
      terms.push_back("c" + std::to_string(j) + "=" + coefficient(gain) + "*c" + std::to_string(j));
    }
    std::string joined = core::Join(names, "+");
    std::string layout;
    for (const auto& [name, list] : Layouts()) {  // byte order: the smallest matching name
      if (list == joined) {
        layout = name;
        break;
      }
    }
    // A list matching no table entry is named by its count, e.g. "4c".
    if (layout.empty()) layout = std::to_string(names.size()) + "c";
    out.push_back("pan=" + layout + "|" + core::Join(terms, "|"));
    if (static_cast<size_t>(t) < names.size()) out.push_back("aformat=channel_layouts=" + targetLayout(t));
    return out;
  }
  // At medium each side takes 0.25 of its front, 0.55 of FC and 0.2 split over its surrounds, so
  // 7.1 gives BL and SL 0.1 each; LFE is never mixed in.
  double f = lv.front, m = lv.centre, r = lv.surround;
  std::vector<int> left, right;
  for (const char* n : {"BL", "SL"}) {
    if (int i = Find(names, n); i >= 0) left.push_back(i);
  }
  for (const char* n : {"BR", "SR"}) {
    if (int i = Find(names, n); i >= 0) right.push_back(i);
  }
  int bc = Find(names, "BC");
  if (bc >= 0) {
    left.push_back(bc);
    right.push_back(bc);
  }
  // With no surrounds their weight moves to the fronts: 3.0 at medium gets 0.45 front and 0.55
  // centre.
  if (left.empty() && right.empty()) {
    f += r;
    r = 0;
  }
  auto side = [&](const char* front, const std::vector<int>& surround) {
    Strings terms;
    if (int i = Find(names, front); i >= 0) terms.push_back(coefficient(f) + "*c" + std::to_string(i));
    terms.push_back(coefficient(m) + "*c" + std::to_string(c));
    for (int i : surround) {
      terms.push_back(coefficient(r / static_cast<double>(surround.size())) + "*c" + std::to_string(i));
    }
    return core::Join(terms, "+");
  };
  out.push_back("pan=stereo|c0=" + side("FL", left) + "|c1=" + side("FR", right));
  if (t == 1) out.push_back(kMonoFold);
  return out;
}

// Input must already be two channels. Without dialoguenhance the sides are crossfed (own_side
// kept, the rest from the other side) and the medium equaliser is added whatever the level.
// Otherwise the pan reads c0, c1 and c2 of dialoguenhance's output, weighting c2 by
// enhance_centre.
std::pair<Strings, std::string> dialogueStereo(const Level& lv, int t, const AudioFilters& missing) {
  Strings out;
  if (missing.NoDialogueEnhance) {
    double a = lv.own_side;
    std::string x = coefficient(a), y = coefficient(1 - a);
    out.push_back("pan=stereo|c0=" + x + "*c0+" + y + "*c1|c1=" + y + "*c0+" + x + "*c1");
    out.push_back(LevelOf("medium").equaliser);
    if (t == 1) out.push_back(kMonoFold);
    return {out, "dialogue boosted without dialoguenhance, which the server's ffmpeg lacks"};
  }
  out.push_back("dialoguenhance=original=1:enhance=" + std::to_string(lv.enhance) + ":voice=8");
  double w = lv.enhance_centre;
  // At high, mono gives each side (1 - 0.65) / 2 = 0.175 and c2 0.65.
  if (t == 1) {
    std::string side = coefficient((1 - w) / 2);
    out.push_back("pan=mono|c0=" + side + "*c0+" + side + "*c1+" + coefficient(w) + "*c2");
  } else {
    std::string o = coefficient(1 - w), d = coefficient(w);
    out.push_back("pan=stereo|c0=" + o + "*c0+" + d + "*c2|c1=" + o + "*c1+" + d + "*c2");
  }
  return {out, ""};
}

}  // namespace

AudioFilters audioFiltersFrom(std::string_view text) {
  // A name counts only with a space on both sides, so "acompressorx" is not acompressor and a name
  // at the very start of the text is missed.
  auto has = [&](std::string_view name) { return text.find(" " + std::string(name) + " ") != std::string_view::npos; };
  AudioFilters f;
  f.NoDialogueEnhance = !has("dialoguenhance");
  f.NoCompressor = !has("acompressor");
  f.NoLimiter = !has("alimiter");
  return f;
}

std::string coefficient(double weight) {
  // Rounds to thousandths, then trims: 0.2 prints "0.200" and becomes "0.2", and 1.0 goes "1.000",
  // "1." and then "1".
  double rounded = std::floor(weight * 1000 + 0.5) / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", rounded);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::string layoutChannels(std::string_view name) {
  auto it = Layouts().find(name);
  return it == Layouts().end() ? "" : it->second;
}

std::string channelLayout(int channels) {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return std::to_string(channels) + " channels";
  }
}

std::string targetLayout(int channels) {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    case 6: return "5.1";
    case 8: return "7.1";
    default: return std::to_string(channels) + "c";
  }
}

std::pair<std::string, std::vector<std::string>> EffectsFilter(const std::string& dialogue,
                                                               const std::string& loudness,
                                                               const std::string& source_layout, int source_channels,
                                                               int target_channels, const AudioFilters& missing) {
  // Within's note is dropped here, so effects it empties come back as "" with no notes.
  AudioEffects fx = AudioEffects{dialogue, loudness}.Within(missing).first;
  if (!fx.On()) return {"", {}};
  Strings chain;
  std::vector<std::string> notes;
  int s = source_channels, t = target_channels;
  Strings names;
  // An unknown source count takes the target's count, or stereo if that is unknown too, and the
  // aformat forces that layout so later channel indexes hold.
  if (s < 1) {
    s = t >= 1 ? t : 2;
    chain.push_back("aformat=channel_layouts=" + targetLayout(s));
    names = sourceChannels(targetLayout(s), 0);
  } else {
    names = sourceChannels(source_layout, s);
  }
  // Never upmix: a target that is unknown or larger than the source keeps the source count, so
  // quad asked for 6 stays at 4.
  if (t < 1 || s < t) t = s;
  if (!fx.dialogue.empty()) {
    const Level& lv = LevelOf(fx.dialogue);
    auto stereo = [&]() {
      auto [filters, note] = dialogueStereo(lv, t, missing);
      chain.insert(chain.end(), filters.begin(), filters.end());
      if (!note.empty()) notes.push_back(note);
    };
    // Order matters: a known FC wins, mono gets only the equaliser, stereo goes to dialogueStereo,
    // other sources are reduced to stereo for targets of two or fewer, and wider targets keep
    // their channels.
    if (Find(names, "FC") >= 0 && s >= 3) {
      Strings f = centreDialogue(lv, names, t);
      chain.insert(chain.end(), f.begin(), f.end());
    } else if (s == 1) {
      chain.push_back(lv.equaliser);
    } else if (s == 2) {
      stereo();
    } else if (t <= 2) {
      chain.push_back("aformat=channel_layouts=stereo");
      stereo();
    } else {
      chain.push_back(lv.equaliser);
      if (t < s) chain.push_back("aformat=channel_layouts=" + targetLayout(t));
    }
  } else if (t < s) {
    chain.push_back("aformat=channel_layouts=" + targetLayout(t));
  }
  if (!fx.loudness.empty()) chain.push_back(LevelOf(fx.loudness).compressor);
  chain.push_back(kLimiter);
  return {core::Join(chain, ","), notes};
}

}  // namespace pellucine::playback

namespace pellucine::playback {

std::pair<AudioEffects, std::string> AudioEffects::Within(const AudioFilters& missing) const {
  if (missing.NoLimiter) {
    // With no limiter nothing is applied, and the note appears only if something had been asked
    // for.
    if (!On()) return {AudioEffects{}, ""};
    return {AudioEffects{}, "sound settings not applied: the server's ffmpeg has no alimiter filter"};
  }
  if (missing.NoCompressor && !loudness.empty()) {
    return {AudioEffects{dialogue, ""}, "loud sounds not reduced: the server's ffmpeg has no acompressor filter"};
  }
  return {*this, ""};
}

std::vector<std::string> AudioEffects::Reasons() const {
  std::vector<std::string> out;
  if (!dialogue.empty()) out.push_back("dialogue boosted (" + dialogue + ")");
  if (!loudness.empty()) out.push_back("loud sounds reduced (" + loudness + ")");
  return out;
}

}  // namespace pellucine::playback
