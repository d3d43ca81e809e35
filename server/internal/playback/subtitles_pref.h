// A person's subtitle preferences turned into the starting subtitle of a play.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playback/profile.h"

namespace pellucine::playback {

// The starting mode and the languages to use.
std::pair<std::string, std::vector<std::string>> StartingSubtitles(std::string_view audio_language,
                                                                   const std::vector<std::string>& audio_languages,
                                                                   const SubtitlePreferences& prefs);
// The id of the starting subtitle, or empty for none.
std::string PreferredSubtitle(const std::vector<SubtitleTrack>& tracks, std::string_view audio_language,
                              const std::vector<std::string>& audio_languages, const SubtitlePreferences& prefs);
// The best track in one language with the wanted forced flag, or empty.
std::string preferredTrack(const std::vector<SubtitleTrack>& tracks, std::string_view language, bool forced);

}  // namespace pellucine::playback
