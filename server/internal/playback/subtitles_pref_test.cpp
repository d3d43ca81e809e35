/*
 * Tests the choice of starting subtitle across the "on", "forced" and "off" modes, including
 * foreign-audio promotion, and the language match scores that the choice relies on.
 */
#include "playback/subtitles_pref.h"

#include <gtest/gtest.h>

#include "playback/language.h"

namespace pellucine::playback {
namespace {

// An image track is also marked burn-in only, so it never gets the 8-point bonus.
SubtitleTrack T(std::string id, std::string lang, bool forced = false, bool image = false, bool def = false) {
  SubtitleTrack t;
  t.id = std::move(id);
  t.language = std::move(lang);
  t.forced = forced;
  t.format = image ? "image" : "webvtt";
  t.burnInOnly = image;
  t.isDefault = def;
  return t;
}

SubtitlePreferences Prefs(std::string mode, std::vector<std::string> langs, bool foreign = false) {
  SubtitlePreferences p;
  p.mode = std::move(mode);
  p.languages = std::move(langs);
  p.foreignAudio = foreign;
  return p;
}

TEST(SubtitlePrefTest, PreferredSubtitle) {
  std::vector<SubtitleTrack> en = {T("s1", "eng", true, false, true), T("s2", "en"), T("s3", "en", false, true)};
  // s1 is forced and skipped on the first pass; s2 scores 2*2+8=12 against the image track s3's 4.
  EXPECT_EQ(PreferredSubtitle(en, "en", {}, Prefs("on", {"en"})), "s2");
  // A lone forced track is found only on the second, forced pass.
  EXPECT_EQ(PreferredSubtitle({T("s1", "en", true)}, "en", {}, Prefs("on", {"en"})), "s1");
  // Both tracks match "en" exactly at 12, and s2's default flag adds 1, so s2 wins.
  EXPECT_EQ(PreferredSubtitle({T("s1", "en", false), T("s2", "en", false, false, true)}, "", {}, Prefs("on", {"en"})),
            "s2");

  std::vector<SubtitleTrack> forced = {T("s1", "en", true), T("s2", "ja", true), T("x0", "ja")};
  // Forced mode searches the audio language, so "jpn" matches the forced "ja" track s2 and not the
  // non-forced x0.
  EXPECT_EQ(PreferredSubtitle(forced, "jpn", {}, Prefs("forced", {"en"})), "s2");
  EXPECT_EQ(PreferredSubtitle({T("s1", "en", true)}, "jpn", {}, Prefs("forced", {"en"})), "");
  EXPECT_EQ(PreferredSubtitle(forced, "jpn", {}, Prefs("off", {"en"})), "");

  // Foreign audio starts as "on" in the audio languages when no subtitle languages are set.
  std::vector<SubtitleTrack> mixed = {T("s1", "en"), T("s2", "ja")};
  // With "jpn" audio and foreignAudio set, the mode becomes "on" with the audio languages {"en"},
  // so the non-forced s1 is chosen.
  EXPECT_EQ(PreferredSubtitle(mixed, "jpn", {"en"}, Prefs("forced", {}, true)), "s1");
  // The test expects "und" audio to keep the mode at "forced".
  auto [mode, langs] = StartingSubtitles("und", {"en"}, Prefs("forced", {}, true));
  EXPECT_EQ(mode, "forced");
}

TEST(SubtitlePrefTest, LanguageMatch) {
  EXPECT_EQ(LanguageMatch("zh-Hans", "zh-TW"), 0);
  EXPECT_EQ(LanguageMatch("zh-Hant", "zh-TW"), 1);
  EXPECT_EQ(LanguageMatch("zh", "zh"), 2);
  EXPECT_EQ(LanguageMatch("en-US", "en"), 1);
  EXPECT_EQ(LanguageMatch("pt-BR", "pt"), 1);
  EXPECT_EQ(LanguageMatch("fre", "fr"), 2);
  EXPECT_EQ(LanguageMatch("", "fr"), 0);
  EXPECT_EQ(LanguageMatch("xx-nonsense-tag!", "fr"), 0);
}

}  // namespace
}  // namespace pellucine::playback
