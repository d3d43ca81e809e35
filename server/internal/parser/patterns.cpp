/*
 * Builds the name grammar once as a set of RE2 patterns and offers match helpers that report a
 * span and up to four capture groups. P hands out one shared Patterns built on its first call.
 * Find runs one search from a start offset while letting anchors see the whole text, and FindAll
 * repeats Find from the end of each match.
 */
#include "parser/patterns.h"

#include <algorithm>

namespace pellucine::parser::internal {

// Each pattern compiles here; a bad one does not throw but leaves ok() false, which the AllCompile
// test reports. A leading (?i) makes a pattern ignore letter case.
Patterns::Patterns()
    : sampleOrTrailerName(R"((?i)(^sample$|^sample[ ._-]|[ ._-](sample|trailer)$))"),
      sampleName(R"((?i)(^sample$|^sample[ ._-]|[ ._-]sample$))"),
      namedTrailer(R"((?i)^(.*[^ ._-])[ ._-]+trailer$)"),
      idTag(R"((?i)[\[({]\s*(tmdb|tvdb|imdb)(?:id)?\s*[-=]\s*([a-z0-9]+)\s*[\])}])"),
      imdbRef(R"((?i)^tt\d{6,10}$)"),
      seasonEpisode(R"((?i)\bS(\d{1,2}|(?:19|20)\d{2})[ ._-]?E(\d{1,3})((?:[ ._-]?-?E\d{1,3})*))"),
      crossEpisode(R"((?i)\b(\d{1,2})x(\d{2,3})\b)"),
      seasonFolderName(R"((?i)^(?:season|series|s)[ ._-]*(\d{1,3}|(?:19|20)\d{2})$)"),
      dateYMD(R"(\b((?:19|20)\d{2})[-. _](\d{1,2})[-. _](\d{1,2})\b)"),
      dateCompact(R"(\b((?:19|20)\d{2})(\d{2})(\d{2})\b)"),
      dateDMY(R"(\b(\d{2})[-. _](\d{2})[-. _]((?:19|20)\d{2})\b)"),
      leadingNumber(R"(^(\d{1,3})\b)"),
      episodeMark(R"((?i)E(\d{1,3}))"),
      spelledSeasonEpisode(
          R"((?i)\bseason[ ._-]*(\d{1,3})[ ._-]*(?:episode|ep|e)[ ._-]*(\d{1,3})\b)"),
      episodeWord(R"((?i)(?:^|[ ._-])(?:episode|ep|e)[ ._-]?(\d{1,3})(?:$|[ ._-]))"),
      partWord(
          R"((?i)(?:^|[ ._-])(?:part|pt)[ ._-]?(\d{1,2})(?:[ ._]*-[ ._]*(?:part|pt)?[ ._]?(\d{1,2}))?(?:$|[ ._-]))"),
      yearToken(R"(\b((?:19|20)\d{2})\b)"),
      resolutionToken(R"((?i)\b(2160p|1080p|1080i|720p|576p|480p|4k|uhd)\b)"),
      sourceToken(
          R"((?i)\b(blu-?ray|bdrip|brrip|bdremux|remux|web-?dl|webrip|web|hdtv|dvdrip|dvd|hdrip|cam|ts|telesync|hdcam)\b)"),
      tagToken(
          R"((?i)\b(x264|x265|h\.?264|h\.?265|hevc|avc|av1|xvid|divx|10bit|8bit|hdr10\+?|hdr|dv|dovi|dolby[ .]?vision|sdr|aac|ac3|eac3|dd5\.1|ddp5\.1|dts(?:-?hd)?(?:[ .]?ma)?|truehd|atmos|flac|proper|repack|extended|unrated|remastered|imax|multi|dual|dubbed|subbed|amzn|nf|dsnp|hmax|atvp|internal|limited|complete)\b)"),
      groupSuffix(R"(-([A-Za-z0-9]+)$)"),
      bracketGroup(R"([\[({]([^\])}]*)[\])}])"),
      countryCode(R"(^[A-Z]{2,3}$)"),
      releaseMarker(
          R"((?i)\b(2160p|1080p|1080i|720p|576p|480p|x26[45]|h\.?26[45]|hevc|xvid|blu-?ray|web-?dl|webrip|hdtv|bdrip|brrip|remux)\b)"),
      editionSuffix(
          R"((?i)(?:\s+the)?(?:\s+(?:unrated|uncut|remastered|(?:theatrical|international|ultimate|final|special|extended|directors|director'?s|collectors|collector'?s|imax)\s+(?:cut|edition|version)))+$)") {
}

const Patterns& P() {
  // A function-local static is built once, with thread-safe initialisation guaranteed by the
  // language, and is only read afterwards.
  static const Patterns patterns;
  return patterns;
}

bool Find(const RE2& re, std::string_view text, Match* m, size_t pos) {
  if (pos > text.size()) return false;
  // Match holds four groups, so captures past the fourth are not asked for; sub holds the whole
  // match plus those four.
  const int groups = std::min(re.NumberOfCapturingGroups(), 4);
  re2::StringPiece sub[5];
  // Searching from pos inside the full text, rather than on a suffix, keeps ^ and \b aware of what
  // comes before pos.
  if (!re.Match(text, pos, text.size(), RE2::UNANCHORED, sub, groups + 1)) return false;
  // The offset comes from the pointer distance into text. For groupSuffix on Movie-GRP this gives
  // start 5, end 9 and group 0 GRP.
  m->start = static_cast<size_t>(sub[0].data() - text.data());
  m->end = m->start + sub[0].size();
  for (int i = 0; i < 4; ++i) {
    // A group that took no part keeps a null data pointer, which Match::Has tests.
    m->group[i] = i < groups && sub[i + 1].data() != nullptr
                      ? std::string_view(sub[i + 1].data(), sub[i + 1].size())
                      : std::string_view();
  }
  return true;
}

std::vector<Match> FindAll(const RE2& re, std::string_view text) {
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  // Example: yearToken over the text 1999 2001 yields the spans [0,4) and [5,9).
  while (pos <= text.size() && Find(re, text, &m, pos)) {
    out.push_back(m);
    // None of the grammar's patterns matches the empty text; step on anyway
    // so that an empty match cannot loop.
    pos = m.end > m.start ? m.end : m.end + 1;
  }
  return out;
}

}  // namespace pellucine::parser::internal
