// How the title search reads what people type and ranks titles against it:
// folding (case, accents and punctuation away), the query's words, its
// full-text terms and short terms, the expressions and LIKE patterns that
// ask the search tables for candidates, and the rank of a title (0 best, 5
// no match). Pure text work; ICU stays in the source file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellucine::api {

// The marks people leave out when they type a title ("spiderman" for
// Spider-Man). The search index's triggers drop the same seven marks.
inline constexpr std::u32string_view searchJoiners = U"-'\u2019.\u00B7*/";

// The marks a word can follow: ASCII punctuation in code order, then curly
// quotes, the middle dot, dashes, the ellipsis and Spanish and French marks.
inline constexpr std::array<char32_t, 44> searchPrecedingMarks = {
    U'!',    U'"',    U'#',    U'$',    U'%',    U'&',    U'\'',   U'(',    U')',    U'*',    U'+',
    U',',    U'-',    U'.',    U'/',    U':',    U';',    U'<',    U'=',    U'>',    U'?',    U'@',
    U'[',    U'\\',   U']',    U'^',    U'_',    U'`',    U'{',    U'|',    U'}',    U'~',    U'\u2019',
    U'\u2018', U'\u201C', U'\u201D', U'\u00B7', U'\u2013', U'\u2014', U'\u2026', U'\u00A1', U'\u00BF', U'\u00AB',
    U'\u00BB'};

// A letter, a number or a mark.
bool searchWordRune(char32_t c);
// How many code points of s are letters or numbers.
int searchLetters(std::string_view s);
// s lower-cased without accents, its words separated by single spaces;
// joiners are dropped without a gap when drop_joiners is set.
std::string searchFold(std::string_view text, bool drop_joiners);

// The comparable forms of one title name; each may be empty.
struct searchName {
  std::string folded;      // joiners kept
  std::string joined;      // joiners dropped; only for a name with a joiner
  std::string foldedBare;  // folded without a leading "the ", "a " or "an "
  std::string joinedBare;  // joined likewise

  // The best rank of its forms against the words and phrase; 5 for an empty phrase.
  int rank(const std::vector<std::string>& words, std::string_view phrase) const;
};
searchName foldName(std::string_view name);

// The rank of one folded form: 0 equal, 1 begins with the phrase, 2 a later
// word begins it, 3 every word at a word start, 4 every word somewhere, 5 not.
int rankForm(std::string_view form, const std::vector<std::string>& words, std::string_view phrase);

// The three word patterns and the title pattern of the table scan.
struct scanPatternSet {
  std::string word1, word2, word3;
  std::optional<std::string> title;
};

struct searchQuery {
  std::string raw;     // the text, trimmed
  std::string legacy;  // "%" + raw without "%" and "_" + "%"
  std::vector<std::string> words;
  std::string phrase;
  int64_t year = 0;      // a year typed last; 0 when none
  std::string yearless;  // the phrase without that year
  std::vector<std::string> index;  // full-text terms: three or more letters and digits
  std::vector<std::string> scan;   // short terms, only when there is no full-text term

  // Every index term must occur.
  std::string indexMatch() const;
  // Every scan term must start a word, or for two letters follow a mark.
  std::string startsMatch() const;
  scanPatternSet scanPatterns() const;
  // A title's rank and whether it is a hit (rank below 5).
  std::pair<int, bool> rank(std::string_view title, std::string_view original_title, int64_t year,
                            bool legacy_flag) const;
};
searchQuery parseSearch(std::string_view text);

}  // namespace pellucine::api
