/*
 * Tests audio stream choice, the conversion targets and the FFmpeg audio arguments. Small helpers
 * build streams and profiles, and table cases trace audioTarget through its FLAC, E-AC-3/AC-3 and
 * AAC branches.
 */
#include "playback/audio.h"

#include <gtest/gtest.h>

#include "playback/language.h"

namespace pellucine::playback {
namespace {

using V = std::vector<std::string>;

// Every stream gets a 48000 Hz sample rate, the rate used in the FLAC bitrate estimates below.
probe::AudioStream A(int index, std::string codec, int channels, std::string lang, bool def = false,
                     std::string title = "") {
  probe::AudioStream a;
  a.Index = index;
  a.Codec = std::move(codec);
  a.Channels = channels;
  a.Language = std::move(lang);
  a.Default = def;
  a.Title = std::move(title);
  a.SampleRate = 48000;
  return a;
}

// A profile that sets only the list of codecs it decodes and leaves its other fields at their
// defaults.
Profile Decodes(V codecs) {
  Profile p;
  p.audioCodecs = std::move(codecs);
  return p;
}

TEST(AudioTest, PreferredAudio) {
  std::vector<probe::AudioStream> s = {A(1, "aac", 6, "eng", true), A(2, "aac", 2, "eng", false, "Commentary"),
                                       A(3, "aac", 2, "ger")};
  Profile aac = Decodes({"aac"});
  // "ger" matches the first language, "de", so stream 3 wins over the 6-channel English default.
  EXPECT_EQ(PreferredAudio(s, {"de", "en"}, aac), 3);
  // Stream 2 is left out by its Commentary title, so stream 1 is the only English choice.
  EXPECT_EQ(PreferredAudio(s, {"en"}, aac), 1);
  EXPECT_EQ(PreferredAudio(s, {"fr"}, aac), std::nullopt);
  EXPECT_EQ(PreferredAudio(s, {}, aac), std::nullopt);

  std::vector<probe::AudioStream> two = {A(1, "ac3", 6, "en"), A(2, "aac", 2, "en")};
  // With only AAC decodable, the copyable stereo AAC beats the 6-channel AC-3.
  EXPECT_EQ(PreferredAudio(two, {"en"}, aac), 2);                     // copyable beats channels
  EXPECT_EQ(PreferredAudio(two, {"en"}, Decodes({"aac", "ac3"})), 1);  // then more channels
  // An exact tag beats a base-language match; description tracks are never chosen.
  std::vector<probe::AudioStream> tags = {A(1, "aac", 2, "en-US"), A(2, "aac", 2, "eng"),
                                          A(3, "aac", 2, "en", false, "Audio Description")};
  // "eng" scores 2 against 1 for "en-US", and stream 3 is left out by its "Audio Description"
  // title.
  EXPECT_EQ(PreferredAudio(tags, {"en"}, aac), 2);
  EXPECT_EQ(AudioLanguageMatch("eng", "en"), 2);
  EXPECT_EQ(AudioLanguageMatch("en-US", "en"), 1);
  EXPECT_EQ(AudioLanguageMatch("und", "en"), 0);
}

TEST(AudioTest, UnderstoodAudio) {
  // Expected results only: "und" passes, "jpn" fails with just "en" in the first list, and passes
  // with "ja" in the second list or with both lists empty.
  EXPECT_TRUE(UnderstoodAudio("und", {"en"}, {}));
  EXPECT_FALSE(UnderstoodAudio("jpn", {"en"}, {}));
  EXPECT_TRUE(UnderstoodAudio("jpn", {}, {"ja"}));
  EXPECT_TRUE(UnderstoodAudio("jpn", {}, {}));
}

TEST(AudioTest, Targets) {
  probe::AudioStream truehd = A(1, "truehd", 8, "en");
  Profile p = Decodes({"aac", "flac"});
  struct Case {
    std::string name;
    bool video_copied, barred;
    probe::AudioStream stream;
    Profile profile;
    std::string codec;
    int channels;
    int64_t bitrate;
    std::string reason;
  };
  Profile pcm6 = p;
  // A limit of 6 PCM channels turns the 8-channel TrueHD into a 6-channel FLAC at 6 × 48000 × 144
  // / 10 = 4147200.
  pcm6.maxPcmChannels = 6;
  Profile pcm2 = p;
  // A limit of 2 gives a 2-channel FLAC, which is rejected, so the track falls to E-AC-3 where the
  // profile has it, or else to stereo AAC.
  pcm2.maxPcmChannels = 2;
  Profile pcm2_eac3 = pcm2;
  pcm2_eac3.audioCodecs.push_back("eac3");
  Profile capped = Decodes({"aac", "ac3"});
  // 3 Mb/s is below the 4 Mb/s surround threshold, so a 6-channel AC-3 becomes stereo AAC at
  // 192000.
  capped.maxBitrate = 3000000;
  probe::AudioStream dts_ma = A(1, "dts", 6, "en");
  dts_ma.Profile = "DTS-HD MA";
  probe::AudioStream dts = A(1, "dts", 6, "en");
  dts.Profile = "DTS";
  // More traces: without copied video, or with FLAC barred, TrueHD becomes 6-channel AAC at 6 ×
  // 64000 = 384000. Plain DTS is not lossless, so with AC-3 available it becomes AC-3 5.1. A
  // 7-channel DTS is cut to 6 channels of AAC.
  Case cases[] = {
      {"truehd 7.1 to flac", true, false, truehd, p, "flac", 8, 8 * 48000 * 144 / 10,
       "audio converted to FLAC 7.1, which keeps it lossless"},
      {"pcm limit 6", true, false, truehd, pcm6, "flac", 6, 4147200, "audio converted to FLAC 5.1, which keeps it lossless"},
      {"pcm limit 2 with eac3", true, false, truehd, pcm2_eac3, "eac3", 6, 640000,
       "audio converted to EAC3 5.1, which keeps it surround"},
      {"pcm limit 2", true, false, truehd, pcm2, "aac", 2, 192000, ""},
      {"never flac in a transcode", false, false, truehd, p, "aac", 6, 384000, ""},
      {"flac barred", true, true, truehd, p, "aac", 6, 384000, ""},
      {"dts-hd ma is lossless", true, false, dts_ma, p, "flac", 6, 4147200,
       "audio converted to FLAC 5.1, which keeps it lossless"},
      {"plain dts is not", true, false, dts, Decodes({"aac", "flac", "ac3"}), "ac3", 6, 640000,
       "audio converted to AC3 5.1, which keeps it surround"},
      {"bitrate cap keeps stereo", true, false, A(1, "ac3", 6, ""), capped, "aac", 2, 192000, ""},
      {"6.1 to aac", true, false, A(1, "dts", 7, ""), Decodes({"aac"}), "aac", 6, 384000, ""},
      {"mono", true, false, A(1, "mp2", 1, ""), Decodes({"aac"}), "aac", 1, 192000, ""},
  };
  for (const auto& c : cases) {
    AudioPlan plan = audioTarget(c.video_copied, c.barred, c.stream, c.profile);
    EXPECT_EQ(plan.codec, c.codec) << c.name;
    EXPECT_EQ(plan.channels, c.channels) << c.name;
    EXPECT_EQ(plan.Bitrate, c.bitrate) << c.name;
    // No planned target is ever a copy.
    EXPECT_FALSE(plan.copy) << c.name;
    EXPECT_EQ(audioReason(plan), c.reason) << c.name;
  }
}

TEST(AudioTest, EncodeArgs) {
  AudioPlan mono = audioTarget(true, false, A(1, "mp2", 1, ""), Decodes({"aac"}));
  // A mono AAC plan writes 192k and "-ac 1".
  EXPECT_EQ(audioEncodeArgs(mono), (V{"-c:a", "aac", "-b:a", "192k", "-ac", "1"}));
  AudioPlan flac;
  flac.codec = "flac";
  flac.channels = 6;
  // FFmpeg 5.1 writes FLAC into MP4 only with -strict -2.
  EXPECT_EQ(audioEncodeArgs(flac), (V{"-c:a", "flac", "-strict", "-2", "-ac", "6"}));
  EXPECT_EQ(mp4AudioStrictArgs("flac"), (V{"-strict", "-2"}));
  EXPECT_TRUE(mp4AudioStrictArgs("aac").empty());
  AudioPlan eac3;
  eac3.codec = "eac3";
  eac3.channels = 6;
  // The second effects field is the loudness setting; "medium" produces the compressor and limiter
  // chain expected below.
  eac3.effects = {"", "medium"};
  eac3.sourceChannels = 6;
  eac3.sourceLayout = "5.1";
  EXPECT_EQ(audioEncodeArgs(eac3),
            (V{"-af",
               "acompressor=threshold=-28dB:ratio=4:attack=5:release=250:makeup=8dB:link=maximum,"
               "alimiter=limit=-1dB:level=false",
               "-c:a", "eac3", "-b:a", "640k", "-ac", "6"}));
  AudioPlan aac = eac3.AsAAC(2);
  EXPECT_EQ(aac.codec, "aac");
  EXPECT_EQ(aac.Bitrate, 0);
  EXPECT_EQ(aac.effects.loudness, "medium");
  // AsAAC keeps the effects but clears the bitrate, so the arguments fall back to 192k; index 5
  // holds it because "-af" and its chain come first.
  EXPECT_EQ(audioEncodeArgs(aac)[5], "192k");
}

}  // namespace
}  // namespace pellucine::playback
