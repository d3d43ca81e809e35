/*
 * Ranks TMDB candidates against one or more readings of a file's title and decides which candidate
 * may be taken without asking. Titles are compared after normalize has reduced them to lower-case
 * ASCII words, by edit distance and by word overlap. rank mixes that title score with year
 * closeness, adds small country and popularity bonuses, rounds to three decimals and sorts, and
 * accept then judges a single ranked candidate.
 */
#include "metadata/score.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/text.h"
#include "metadata/patterns.h"

namespace pellucine::metadata {

namespace {

// Splits on spaces only and drops empty pieces, so runs of spaces never give empty words.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Decodes UTF-8 into code points, so that levenshtein counts characters rather than bytes.
std::u32string CodePoints(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::u32string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
  return out;
}

std::string WithoutSpaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Candidate& c) {
  j = nlohmann::ordered_json::object();
  j["tmdbId"] = c.TMDBID;
  j["title"] = c.Title;
  if (c.Year != 0) j["year"] = c.Year;
  if (!c.Overview.empty()) j["overview"] = c.Overview;
  if (!c.PosterPath.empty()) j["posterPath"] = c.PosterPath;
  j["score"] = c.Score;
  if (!c.Country.empty()) j["country"] = c.Country;
}

// Strips a trailing "(XX)" tag: "Show (US)" gives {"Show", "US"}; a title without a tag comes back
// whole with an empty code.
std::pair<std::string, std::string> splitCountry(std::string_view title) {
  re2::StringPiece in(title.data(), title.size());
  re2::StringPiece groups[2];
  if (!patterns::CountryTag().Match(in, 0, in.size(), re2::RE2::UNANCHORED, groups, 2)) return {std::string(title), ""};
  std::string_view rest = title.substr(0, static_cast<size_t>(groups[0].data() - in.data()));
  return {std::string(core::TrimSpace(rest)), std::string(groups[1])};
}

std::string normalize(std::string_view s) {
  // Invalid UTF-8 reads as replacement characters (fromUTF8 does that).
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString lower;
  // Lower-cases per code point, so characters outside the BMP are handled whole.
  for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) lower.append(static_cast<UChar32>(u_tolower(in.char32At(i))));
  std::string text;
  lower.toUTF8String(text);

  std::string amp;
  for (char c : text) {
    if (c == '&') amp += " and ";
    else amp += c;
  }
  // A letter followed by "$" becomes that letter plus "s", so "ke$ha" reads "kesha".
  re2::RE2::GlobalReplace(&amp, patterns::DollarS(), "\\1s");
  // Apostrophes are removed rather than turned into spaces, so "don't" stays the single word
  // "dont".
  re2::RE2::GlobalReplace(&amp, patterns::Apostrophes(), "");

  // NFD splits accented letters into a base letter and marks, and the marks are then dropped, so
  // "é" reads "e"; if ICU fails, the text goes on undecomposed.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed = icu::UnicodeString::fromUTF8(amp);
  if (U_SUCCESS(status)) {
    icu::UnicodeString d = nfd->normalize(decomposed, status);
    if (U_SUCCESS(status)) decomposed = d;
  }
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
  }
  text.clear();
  bare.toUTF8String(text);
  re2::RE2::GlobalReplace(&text, patterns::NonWord(), " ");

  // Collapses spaces, then drops one leading "the": "The Café & Bar!" becomes "cafe and bar"; a
  // bare "the" is kept.
  std::string out = core::Join(Words(text), " ");
  if (out.size() >= 4 && out.starts_with("the ")) out.erase(0, 4);
  return out;
}

std::string Normalize(std::string_view s) { return normalize(s); }

// Edit distance over code points, keeping only two rows of the table.
int levenshtein(std::string_view a, std::string_view b) {
  std::u32string x = CodePoints(a), y = CodePoints(b);
  std::vector<int> prev(y.size() + 1), cur(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= x.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= y.size(); ++j) {
      int sub = prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  return prev[y.size()];
}

// Shared distinct words over all distinct words: {a, b} against {b, c} gives 1/3; two empty lists
// give 0.
double jaccard(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::unordered_set<std::string> sa(a.begin(), a.end()), sb(b.begin(), b.end());
  std::unordered_set<std::string> all = sa;
  all.insert(sb.begin(), sb.end());
  if (all.empty()) return 0;
  size_t both = 0;
  for (const auto& w : sa) both += sb.contains(w) ? 1 : 0;
  return static_cast<double>(both) / static_cast<double>(all.size());
}

double titleSimilarity(std::string_view a, std::string_view b) {
  std::string na = normalize(a), nb = normalize(b);
  if (na.empty() || nb.empty()) return 0;
  // Equal once spaces are removed also counts as exact, so "spider man" matches "spiderman".
  if (na == nb || WithoutSpaces(na) == WithoutSpaces(nb)) return 1;
  // Normalised text is ASCII: bytes are characters.
  double longest = static_cast<double>(std::max(na.size(), nb.size()));
  double edit = 1 - static_cast<double>(levenshtein(na, nb)) / longest;
  // Word overlap is capped at 0.9, so reordered words alone never score as exact: "a b" against "b
  // a" gives 0.9, as its edit score is only 1/3.
  double words = std::min(jaccard(Words(na), Words(nb)), 0.9);
  return std::max(edit, words);
}

// An unknown year on either side gives a neutral 0.6; off by one gives 0.8, anything further 0.
double yearSimilarity(std::optional<int> reading_year, int64_t candidate_year) {
  if (!reading_year || candidate_year == 0) return 0.6;
  int64_t diff = std::llabs(static_cast<int64_t>(*reading_year) - candidate_year);
  if (diff == 0) return 1.0;
  if (diff == 1) return 0.8;
  return 0;
}

// Maps a title's country code to the code TMDB uses; only UK differs.
std::string tmdbCountry(std::string_view code) { return code == "UK" ? "GB" : std::string(code); }

std::vector<Candidate> rank(const std::vector<Reading>& readings, std::string_view country,
                            const std::vector<ScoreInput>& inputs) {
  std::vector<Candidate> out;
  out.reserve(inputs.size());
  for (const auto& in : inputs) {
    Candidate c = in;  // the Candidate part
    double best = 0;
    for (const auto& r : readings) {
      // The reading is compared with both the title and the original title, and, when a country is
      // given, also with the reading plus that code against the title.
      double t = std::max(titleSimilarity(r.title, in.Title), titleSimilarity(r.title, in.OriginalTitle));
      if (!country.empty()) t = std::max(t, titleSimilarity(r.title + " " + std::string(country), in.Title));
      double y = yearSimilarity(r.year, in.Year);
      // Exact title and year give 1.0; exact title with an unknown year gives 0.7 + 0.18 = 0.88.
      double s = 0.7 * t + 0.3 * y;
      // Strict comparison keeps the earliest reading on ties; the similarities stored are those of
      // the best reading.
      if (s > best) {
        best = s;
        c.titleSim = t;
        c.yearSim = y;
        c.yearKnown = r.year.has_value();
      }
    }
    if (!country.empty()) {
      std::string want = tmdbCountry(country);
      if (std::find(in.Countries.begin(), in.Countries.end(), want) != in.Countries.end()) best += 0.05;
    }
    // Popularity only breaks near-ties: 100 adds log1p(100)/1000, about 0.0046, and the bonus
    // never exceeds 0.009.
    double bonus = std::min(std::log1p(std::max(in.Popularity, 0.0)) / 1000, 0.009);
    double score = std::min(best + bonus, 1.0);
    c.Score = std::round(score * 1000) / 1000;
    out.push_back(std::move(c));
  }
  // A stable sort keeps the input order among equal scores.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.Score > b.Score; });
  return out;
}

// Rejects a candidate without a year when the reading had one; otherwise accepts a near-exact
// title whose year is unknown or within one, or any score of at least 0.85.
bool accept(const Candidate& c) {
  if (c.yearKnown && c.Year == 0) return false;
  if (c.titleSim >= 0.95 && (!c.yearKnown || c.yearSim >= 0.8)) return true;
  return c.Score >= 0.85;
}

}  // namespace pellucine::metadata
