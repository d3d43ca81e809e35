/*
 * Turns typed text and title names into comparable folded forms and ranks titles against a parsed
 * query. parseSearch builds a searchQuery once per request. It holds folded words and a phrase for
 * ranking and an optional trailing year. It also holds either full-text terms for indexMatch or,
 * when no term has three letters or digits, short scan terms for startsMatch and scanPatterns.
 * rank then runs foldName over each of a title's names and keeps the best rankForm result across
 * all forms. ICU supplies decoding, NFD decomposition, general categories and lower-casing, and
 * the helpers in the anonymous namespace keep it out of the header.
 */
#include "api/search_match.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "core/text.h"
#include "parser/unicode.h"

namespace pellucine::api {

namespace {

// Appends nothing when ICU flags an error, such as for a surrogate or a value above U+10FFFF, so a
// bad code point is dropped rather than written in part.
void appendUTF8(std::string& out, char32_t c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (!error) out.append(buf, static_cast<size_t>(n));
}

// Calls f with each code point of s; a byte that is not well-formed UTF-8
// comes as a negative value.
template <class F>
void eachRune(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    UChar32 c;
    // U8_NEXT always advances i, past a whole sequence or past one bad byte with c set negative,
    // so the loop ends on any input.
    U8_NEXT(p, i, len, c);
    f(c);
  }
}

bool isJoiner(UChar32 c) { return c >= 0 && searchJoiners.find(static_cast<char32_t>(c)) != std::u32string_view::npos; }

std::string nfd(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  // On any ICU failure the input comes back as it is, so folding still runs, with precomposed
  // accents left in place.
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  n->normalizeUTF8(0, icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(s);
  return out;
}

std::vector<std::string> splitSpaces(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string_view::npos) end = s.size();
    // Adjacent spaces give empty pieces, which are skipped, so no word is ever an empty string.
    if (end > start) out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string joinSpaces(const std::vector<std::string>& words, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

// The text split at every run of characters that are not word characters,
// as typed.
std::vector<std::string> rawFields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  eachRune(s, [&](UChar32 c) {
    // Fields keep the case and accents as typed because they become full-text terms; a bad byte
    // ends a field like punctuation does.
    if (c >= 0 && searchWordRune(static_cast<char32_t>(c))) {
      appendUTF8(cur, static_cast<char32_t>(c));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  });
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Four ASCII digits from 1800 to 2099.
bool searchYear(std::string_view w) {
  if (w.size() != 4 || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // Together with the digit check this limits years to 1800 through 2099, so "2100" or "1799"
  // stays an ordinary word.
  return w.starts_with("18") || w.starts_with("19") || w.starts_with("20");
}

// A full-text phrase: the text in double quotes, a double quote doubled.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    // Doubling keeps a quote inside the phrase: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string withoutArticle(const std::string& folded) {
  for (std::string_view article : {"the ", "a ", "an "}) {
    if (folded.starts_with(article)) return folded.substr(article.size());
  }
  // An empty result means no article, and rank skips empty forms; "the" with no later word also
  // gives empty.
  return "";
}

bool containsWordStart(std::string_view form, std::string_view word) {
  if (form.starts_with(word)) return true;
  std::string spaced = " ";
  spaced += word;
  // A word starts at the form's start or right after a space, the only separator searchFold
  // leaves.
  return form.find(spaced) != std::string_view::npos;
}

}  // namespace

bool searchWordRune(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

int searchLetters(std::string_view s) {
  int n = 0;
  eachRune(s, [&](UChar32 c) {
    if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) ++n;
  });
  return n;
}

std::string searchFold(std::string_view text, bool drop_joiners) {
  // Pure ASCII has nothing to decompose, so the NFD pass is skipped for it.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string decomposed = ascii ? std::string(text) : nfd(text);
  std::string out;
  bool gap = false;
  eachRune(decomposed, [&](UChar32 c) {
    if (c >= 0x300 && c <= 0x36F) return;  // accents
    // Checked before the gap rule, so with drop_joiners a joiner neither splits nor appears:
    // "Spider-Man" folds to "spiderman", otherwise to "spider man".
    if (drop_joiners && isJoiner(c)) return;
    if (c < 0 || !searchWordRune(static_cast<char32_t>(c))) {
      gap = true;
      return;
    }
    UChar32 lower = u_tolower(c);
    if (lower == 0x3C2) lower = 0x3C3;  // final sigma folds as sigma
    // The space goes in only before a later word, so the result never starts or ends with a space
    // and a run of marks yields one space.
    if (gap && !out.empty()) out += ' ';
    appendUTF8(out, static_cast<char32_t>(lower));
    gap = false;
  });
  return out;
}

searchName foldName(std::string_view name) {
  searchName n;
  n.folded = searchFold(name, false);
  n.foldedBare = withoutArticle(n.folded);
  bool has_joiner = false;
  eachRune(name, [&](UChar32 c) { has_joiner = has_joiner || isJoiner(c); });
  // Without a joiner the joined fold would equal folded, so the joined forms stay empty and rank
  // skips them.
  if (has_joiner) {
    n.joined = searchFold(name, true);
    if (!n.joined.empty()) n.joinedBare = withoutArticle(n.joined);
  }
  return n;
}

int rankForm(std::string_view form, const std::vector<std::string>& words, std::string_view phrase) {
  // Checks run from strongest to weakest and the first that holds decides; "space office" against
  // "office space" fails 0 to 2, finds both words at word starts and gives 3.
  if (form == phrase) return 0;
  if (form.starts_with(phrase)) return 1;
  std::string spaced = " ";
  spaced += phrase;
  if (form.find(spaced) != std::string_view::npos) return 2;
  // Any word missing anywhere gives 5 before the word-start test, because 4 needs every word
  // present.
  for (const auto& w : words) {
    if (form.find(w) == std::string_view::npos) return 5;
  }
  for (const auto& w : words) {
    if (!containsWordStart(form, w)) return 4;
  }
  return 3;
}

int searchName::rank(const std::vector<std::string>& words, std::string_view phrase) const {
  // Without this guard an empty phrase would match every form through starts_with and rank 1.
  if (phrase.empty()) return 5;
  int best = 5;
  for (const std::string* form : {&folded, &joined, &foldedBare, &joinedBare}) {
    if (!form->empty()) best = std::min(best, rankForm(*form, words, phrase));
  }
  return best;
}

searchQuery parseSearch(std::string_view text) {
  searchQuery q;
  q.raw = std::string(core::TrimSpace(text));
  // Dropping the LIKE wildcards leaves only the two outer ones, so "%_" gives "%%".
  q.legacy = "%";
  for (char c : q.raw) {
    if (c != '%' && c != '_') q.legacy += c;
  }
  q.legacy += '%';
  q.words = splitSpaces(searchFold(q.raw, false));
  q.phrase = joinSpaces(q.words, q.words.size());
  auto fields = rawFields(q.raw);
  // A last word counts as a year only after another word and when fields and folded words line up
  // one for one, so popping the last field removes that same year. For example, "blade runner
  // 2049" gives year 2049, yearless "blade runner" and no 2049 term.
  if (q.words.size() >= 2 && fields.size() == q.words.size() && searchYear(q.words.back())) {
    q.year = std::stoll(q.words.back());
    q.yearless = joinSpaces(q.words, q.words.size() - 1);
    fields.pop_back();
  }
  for (const auto& f : fields) {
    if (searchLetters(f) >= 3) q.index.push_back(f);
  }
  // When every field is short, all of them, one-letter ones included, become scan terms; otherwise
  // scan stays empty.
  if (q.index.empty()) q.scan = fields;
  return q;
}

std::string searchQuery::indexMatch() const {
  std::string out;
  for (const auto& term : index) {
    if (!out.empty()) out += " AND ";
    out += quoted(term);
  }
  return out;
}

std::string searchQuery::startsMatch() const {
  std::string out;
  for (const auto& term : scan) {
    std::string alts = quoted("\x1f\x1f" + term);
    // Terms of two or more letters also take one phrase per mark, the mark then the term, giving
    // 45 alternatives in all.
    if (searchLetters(term) >= 2) {
      for (char32_t mark : searchPrecedingMarks) {
        std::string phrase;
        appendUTF8(phrase, mark);
        alts += " OR " + quoted(phrase + term);
      }
    }
    if (!out.empty()) out += " AND ";
    out += "(" + alts + ")";
  }
  return out;
}

scanPatternSet searchQuery::scanPatterns() const {
  scanPatternSet p;
  if (scan.empty()) {
    p.title = legacy;
    return p;
  }
  std::string* slots[] = {&p.word1, &p.word2, &p.word3};
  // Only the first three scan terms are used, and a missing slot becomes "%", which LIKE matches
  // with any text.
  for (size_t i = 0; i < 3; ++i) *slots[i] = i < scan.size() ? "%" + scan[i] + "%" : "%";
  return p;
}

std::pair<int, bool> searchQuery::rank(std::string_view title, std::string_view original_title, int64_t title_year,
                                       bool legacy_flag) const {
  int r = 5;
  std::vector<std::string> but_last;
  if (year != 0) but_last.assign(words.begin(), words.end() - 1);
  for (std::string_view name : {title, original_title}) {
    if (name.empty()) continue;
    const searchName n = foldName(name);
    r = std::min(r, n.rank(words, phrase));
    // The yearless phrase counts only when the title's year equals the typed one, so "alien 1979"
    // ranks Alien of 1979 at 0.
    if (year != 0 && year == title_year) r = std::min(r, n.rank(but_last, yearless));
    // A name that EqualFold finds equal to the raw text ranks 0 even when folding leaves no words,
    // as with "%_".
    if (parser::text::EqualFold(name, raw)) r = 0;
  }
  // legacy_flag turns a non-match into the weakest hit, 4.
  if (r == 5 && legacy_flag) r = 4;
  return {r, r < 5};
}

}  // namespace pellucine::api
