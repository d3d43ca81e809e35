/*
 * Reads BCP 47 tags through ICU. canonicalLocale parses a whole tag and canonicalizes it.
 * ParseLanguage adds a check that the language is a known one and splits the result into base,
 * script, region and implied script. The match functions parse both sides and score them 0, 1 or
 * 2, and UnderstoodAudio runs AudioLanguageMatch against one person's language list.
 */
#include "playback/language.h"

#include <unicode/locid.h>

#include "core/text.h"

namespace pellucine::playback {

namespace {

// The canonical locale of text that is one whole tag (forLanguageTag
// refuses text whose whole length is not one), with a language.
std::optional<icu::Locale> canonicalLocale(std::string_view text) {
  if (text.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                                                status);
  if (U_FAILURE(status) || loc.isBogus()) return std::nullopt;
  status = U_ZERO_ERROR;
  loc.canonicalize(status);
  // The empty-language test comes after canonicalize, so a well-formed tag that has no language,
  // such as "und", gives nullopt here and never reaches the callers.
  if (U_FAILURE(status) || loc.isBogus() || std::string_view(loc.getLanguage()).empty()) return std::nullopt;
  return loc;
}

}  // namespace

std::optional<LanguageTag> ParseLanguage(std::string_view text) {
  // Only ParseLanguage trims. So ParseLanguage(" en ") parses, while CanonicalTag(" en ") gives
  // none.
  auto parsed = canonicalLocale(core::Trim(text));
  if (!parsed) return std::nullopt;
  const icu::Locale& loc = *parsed;
  // Languages no registry knows ("zz", "movie") are no language.
  if (std::string_view(loc.getISO3Language()).empty()) return std::nullopt;
  LanguageTag tag;
  UErrorCode status = U_ZERO_ERROR;
  tag.canonical = loc.toLanguageTag<std::string>(status);
  if (U_FAILURE(status)) return std::nullopt;
  tag.base = loc.getLanguage();
  tag.script = loc.getScript();
  tag.region = loc.getCountry();
  icu::Locale likely = loc;
  status = U_ZERO_ERROR;
  likely.addLikelySubtags(status);
  // When likely subtags cannot be added, this falls back to the explicit script, which may be
  // empty.
  tag.likelyScript = U_SUCCESS(status) ? likely.getScript() : tag.script;
  return tag;
}

std::optional<std::string> CanonicalTag(std::string_view text) {
  auto loc = canonicalLocale(text);
  if (!loc) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::string out = loc->toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || out.empty()) return std::nullopt;
  return out;
}

int AudioLanguageMatch(std::string_view stream_language, std::string_view wanted) {
  auto a = ParseLanguage(stream_language);
  auto b = ParseLanguage(wanted);
  if (!a || !b) return 0;
  if (a->canonical == b->canonical) return 2;
  return a->base == b->base ? 1 : 0;
}

int LanguageMatch(std::string_view track_language, std::string_view wanted) {
  auto a = ParseLanguage(track_language);
  auto b = ParseLanguage(wanted);
  if (!a || !b) return 0;
  if (a->canonical == b->canonical) return 2;
  // Only a wanted tag with a script or region enforces the script. For wanted "zh-TW" (implied
  // Hant) and track "zh" (implied Hans) the score is 0 even though the base is the same. A bare
  // wanted "en" skips this test, so track "en-GB" still scores 1.
  if ((!b->script.empty() || !b->region.empty()) && a->likelyScript != b->likelyScript) return 0;
  return a->base == b->base ? 1 : 0;
}

bool UnderstoodAudio(std::string_view language, const std::vector<std::string>& audio_languages,
                     const std::vector<std::string>& subtitle_languages) {
  // An unparsable stream language returns true before any list is looked at.
  if (!ParseLanguage(language)) return true;
  // The subtitle list is used only when the audio list is empty; a non-empty audio list hides it
  // entirely.
  const auto& list = audio_languages.empty() ? subtitle_languages : audio_languages;
  if (list.empty()) return true;
  for (const auto& l : list) {
    if (AudioLanguageMatch(language, l) > 0) return true;
  }
  return false;
}

}  // namespace pellucine::playback
