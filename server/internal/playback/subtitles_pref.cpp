/*
 * Turns a person's subtitle preferences into a starting track. StartingSubtitles may switch
 * "forced" mode to "on" when the audio is not one the person is understood to follow.
 * PreferredSubtitle then searches the resulting languages with preferredTrack's scoring.
 */
#include "playback/subtitles_pref.h"

#include "playback/language.h"

namespace pellucine::playback {

std::pair<std::string, std::vector<std::string>> StartingSubtitles(std::string_view audio_language,
                                                                   const std::vector<std::string>& audio_languages,
                                                                   const SubtitlePreferences& prefs) {
  if (prefs.mode == "forced" && prefs.foreignAudio &&
      !UnderstoodAudio(audio_language, audio_languages, prefs.languages)) {
    // With no subtitle languages set, the audio languages are used in their place.
    return {"on", prefs.languages.empty() ? audio_languages : prefs.languages};
  }
  return {prefs.mode, prefs.languages};
}

std::string preferredTrack(const std::vector<SubtitleTrack>& tracks, std::string_view language, bool forced) {
  std::string best;
  int best_score = -1;
  for (const auto& t : tracks) {
    if (t.forced != forced) continue;
    int match = LanguageMatch(t.language, language);
    if (match <= 0) continue;
    // A text track that can be delivered adds 8, more than any match difference. An exact image
    // default scores 2*2+1=5, while a partial text match scores 1*2+8=10. Ties keep the earlier
    // track because the comparison is strict.
    int score = match * 2 + (t.format != "image" && !t.burnInOnly ? 8 : 0) + (t.isDefault ? 1 : 0);
    if (score > best_score) {
      best_score = score;
      best = t.id;
    }
  }
  return best;
}

std::string PreferredSubtitle(const std::vector<SubtitleTrack>& tracks, std::string_view audio_language,
                              const std::vector<std::string>& audio_languages, const SubtitlePreferences& prefs) {
  auto [mode, languages] = StartingSubtitles(audio_language, audio_languages, prefs);
  if (mode == "on") {
    // Every language is tried for a non-forced track before any forced track is considered.
    for (bool forced : {false, true}) {
      for (const auto& l : languages) {
        if (auto id = preferredTrack(tracks, l, forced); !id.empty()) return id;
      }
    }
    return "";
  }
  if (mode == "forced") return preferredTrack(tracks, audio_language, true);
  return "";
}

}  // namespace pellucine::playback
