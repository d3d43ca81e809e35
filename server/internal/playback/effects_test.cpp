/*
 * Tests EffectsFilter's exact chains and note counts, the parsing of FFmpeg's filter listing, and
 * AudioEffects trimming, reasons and coefficient formatting.
 */
#include "playback/effects.h"

#include <gtest/gtest.h>

#include "playback/profile.h"

namespace pellucine::playback {
namespace {

// Equals the limiter that ends every non-empty chain.
constexpr const char* kLim = "alimiter=limit=-1dB:level=false";

// Each case gives levels, source layout, source and target counts, missing filters as the case
// names say ({true, false, false} lacks dialoguenhance), the expected chain and the note count;
// "unknown source" passes 0 channels and "quad to 6" shows the target clamped.
TEST(EffectsTest, Chains) {
  struct Case {
    std::string name, dialogue, loudness, layout;
    int source, target;
    AudioFilters missing;
    std::string chain;
    size_t notes;
  } cases[] = {
      {"5.1 surround boost", "medium", "", "5.1", 6, 6, {},
       "pan=5.1|c0=0.79*c0|c1=0.79*c1|c2=1.26*c2|c3=0.79*c3|c4=0.79*c4|c5=0.79*c5," + std::string(kLim), 0},
      {"5.1 to stereo", "medium", "", "5.1", 6, 2, {},
       "pan=stereo|c0=0.25*c0+0.55*c2+0.2*c4|c1=0.25*c1+0.55*c2+0.2*c5," + std::string(kLim), 0},
      {"5.1 to stereo high", "high", "", "5.1", 6, 2, {},
       "pan=stereo|c0=0.2*c0+0.65*c2+0.15*c4|c1=0.2*c1+0.65*c2+0.15*c5," + std::string(kLim), 0},
      {"7.1 to stereo", "medium", "", "7.1", 8, 2, {},
       "pan=stereo|c0=0.25*c0+0.55*c2+0.1*c4+0.1*c6|c1=0.25*c1+0.55*c2+0.1*c5+0.1*c7," + std::string(kLim), 0},
      {"3.0 to stereo", "medium", "", "3.0", 3, 2, {},
       "pan=stereo|c0=0.45*c0+0.55*c2|c1=0.45*c1+0.55*c2," + std::string(kLim), 0},
      {"stereo high both", "high", "high", "stereo", 2, 2, {},
       "dialoguenhance=original=1:enhance=3:voice=8,pan=stereo|c0=0.35*c0+0.65*c2|c1=0.35*c1+0.65*c2,"
       "acompressor=threshold=-32dB:ratio=6:attack=5:release=250:makeup=10dB:link=maximum," +
           std::string(kLim),
       0},
      {"stereo to mono", "high", "", "stereo", 2, 1, {},
       "dialoguenhance=original=1:enhance=3:voice=8,pan=mono|c0=0.175*c0+0.175*c1+0.65*c2," + std::string(kLim), 0},
      {"stereo without dialoguenhance", "high", "", "stereo", 2, 2, {true, false, false},
       "pan=stereo|c0=0.6*c0+0.4*c1|c1=0.4*c0+0.6*c1,highpass=f=100,equalizer=f=2500:t=o:w=2:g=6," +
           std::string(kLim),
       1},
      {"loudness only to stereo", "", "medium", "5.1", 6, 2, {},
       "aformat=channel_layouts=stereo,acompressor=threshold=-28dB:ratio=4:attack=5:release=250:makeup=8dB:"
       "link=maximum," +
           std::string(kLim),
       0},
      {"unknown source", "medium", "", "", 0, 2, {},
       "aformat=channel_layouts=stereo,dialoguenhance=original=1:enhance=2:voice=8,"
       "pan=stereo|c0=0.4*c0+0.6*c2|c1=0.4*c1+0.6*c2," +
           std::string(kLim),
       0},
      {"quad to 6", "medium", "", "quad", 4, 6, {}, "highpass=f=100,equalizer=f=2500:t=o:w=2:g=6," + std::string(kLim),
       0},
      {"quad to stereo", "medium", "", "quad", 4, 2, {},
       "aformat=channel_layouts=stereo,dialoguenhance=original=1:enhance=2:voice=8,"
       "pan=stereo|c0=0.4*c0+0.6*c2|c1=0.4*c1+0.6*c2," +
           std::string(kLim),
       0},
      {"no limiter", "high", "high", "stereo", 2, 2, {false, false, true}, "", 0},
      {"no compressor, loudness only", "", "high", "stereo", 2, 2, {false, true, false}, "", 0},
  };
  // The case name goes into each failure message so rows can be told apart.
  for (const auto& c : cases) {
    auto [chain, notes] = EffectsFilter(c.dialogue, c.loudness, c.layout, c.source, c.target, c.missing);
    EXPECT_EQ(chain, c.chain) << c.name;
    EXPECT_EQ(notes.size(), c.notes) << c.name;
  }
}

// A full listing sets no flag; a name followed by other letters counts as absent, so all three
// flags are set.
TEST(EffectsTest, FiltersFromListing) {
  EXPECT_EQ(audioFiltersFrom(" ... acompressor A->A\n ... alimiter A->A\n ... dialoguenhance A->A\n"), AudioFilters{});
  EXPECT_EQ(audioFiltersFrom(" ... acompressorx A->A\n"), (AudioFilters{true, true, true}));
}

// Lacking alimiter clears both levels with a note, lacking acompressor keeps only dialogue, and
// lacking only dialoguenhance changes nothing here because the chain handles that case.
TEST(EffectsTest, WithinAndReasons) {
  AudioEffects both{"medium", "high"};
  auto [none, why] = both.Within({false, false, true});
  EXPECT_FALSE(none.On());
  EXPECT_EQ(why, "sound settings not applied: the server's ffmpeg has no alimiter filter");
  auto [dlg, why2] = both.Within({true, true, false});
  EXPECT_EQ(dlg, (AudioEffects{"medium", ""}));
  EXPECT_EQ(why2, "loud sounds not reduced: the server's ffmpeg has no acompressor filter");
  EXPECT_EQ(both.Within({true, false, false}).second, "");
  EXPECT_EQ(both.Reasons(), (std::vector<std::string>{"dialogue boosted (medium)", "loud sounds reduced (high)"}));
  // Trailing zeros are trimmed while up to three places are kept.
  EXPECT_EQ(coefficient(0.175), "0.175");
  EXPECT_EQ(coefficient(1.26), "1.26");
  EXPECT_EQ(coefficient(0.2), "0.2");
}

}  // namespace
}  // namespace pellucine::playback
