// BCP 47 language tags as the track and subtitle preferences read them:
// trimmed, deprecated and legacy codes replaced (eng -> en, ger -> de),
// "und" and unknown or unparsable text counting as no language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucine::playback {

struct LanguageTag {
  std::string canonical;  // "pt-BR", "zh-Hant", "en"
  std::string base;       // "pt"
  std::string script;     // explicit script, or empty
  std::string region;     // explicit region, or empty
  std::string likelyScript;  // explicit or implied script ("Hant" for zh-TW)
};

std::optional<LanguageTag> ParseLanguage(std::string_view text);

// The canonical form of text that is one whole, well-formed tag as it
// stands (nothing trimmed): deprecated and legacy codes replaced, standard
// casing ("en-us" -> "en-US"). A well-formed tag of a language no registry
// knows ("zz") passes; a partial parse and a tag without a language ("und")
// give none.
std::optional<std::string> CanonicalTag(std::string_view text);

// 0 when either is no language, 2 for the same tag, 1 for the same base language.
int AudioLanguageMatch(std::string_view stream_language, std::string_view wanted);
// AudioLanguageMatch, except that a wanted tag with an explicit script or region
// must agree on the (explicit or implied) script for a score of 1.
int LanguageMatch(std::string_view track_language, std::string_view wanted);

// Whether a person understands audio in a language: a stream without a
// language counts as understood; the comparison list is their audio languages,
// else their subtitle languages; with neither, the audio counts as understood.
bool UnderstoodAudio(std::string_view language, const std::vector<std::string>& audio_languages,
                     const std::vector<std::string>& subtitle_languages);

}  // namespace pellucine::playback
