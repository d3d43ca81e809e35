/*
 * Pins parseSearch's fields, the full-text and LIKE expressions built from a query, and folding of
 * case, accents, joiners and Greek sigma. It also pins the rank table and the order bestHits
 * returns. The last test reads the movies_search_ai trigger's SQL from a test database and fails
 * whenever its joiner removals and searchJoiners differ.
 */
#include "api/search_match.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/search.h"
#include "db/stmt.h"
#include "db/testdb.h"

namespace pellucine::api {
namespace {

TEST(SearchMatch, ParseSearch) {
  struct Case {
    std::string text;
    std::string raw, legacy;
    std::vector<std::string> words;
    std::string phrase;
    int64_t year;
    std::string yearless;
    std::vector<std::string> index, scan;
  };
  // "2001" alone is no year because a year needs a word before it; "e" and "up" are too short for
  // the index and become scan terms; "%_" and "" fold to no words at all.
  const std::vector<Case> cases = {
      {"  Spider-Man \t", "Spider-Man", "%Spider-Man%", {"spider", "man"}, "spider man", 0, "", {"Spider", "Man"}, {}},
      {"2001", "2001", "%2001%", {"2001"}, "2001", 0, "", {"2001"}, {}},
      {"blade runner 2049", "blade runner 2049", "%blade runner 2049%", {"blade", "runner", "2049"},
       "blade runner 2049", 2049, "blade runner", {"blade", "runner"}, {}},
      {"alien 1979", "alien 1979", "%alien 1979%", {"alien", "1979"}, "alien 1979", 1979, "alien", {"alien"}, {}},
      {"e", "e", "%e%", {"e"}, "e", 0, "", {}, {"e"}},
      {"up", "up", "%up%", {"up"}, "up", 0, "", {}, {"up"}},
      {"%_", "%_", "%%", {}, "", 0, "", {}, {}},
      {"", "", "%%", {}, "", 0, "", {}, {}},
  };
  for (const auto& c : cases) {
    auto q = parseSearch(c.text);
    EXPECT_EQ(q.raw, c.raw) << c.text;
    EXPECT_EQ(q.legacy, c.legacy) << c.text;
    EXPECT_EQ(q.words, c.words) << c.text;
    EXPECT_EQ(q.phrase, c.phrase) << c.text;
    EXPECT_EQ(q.year, c.year) << c.text;
    EXPECT_EQ(q.yearless, c.yearless) << c.text;
    EXPECT_EQ(q.index, c.index) << c.text;
    EXPECT_EQ(q.scan, c.scan) << c.text;
  }
}

TEST(SearchMatch, Expressions) {
  EXPECT_EQ(parseSearch("Blade Runner").indexMatch(), "\"Blade\" AND \"Runner\"");

  // One letter is under the two-letter minimum, so the term gets no mark alternatives.
  auto e = parseSearch("e").startsMatch();
  EXPECT_EQ(e, "(\"\x1f\x1f" "e\")");

  auto up = parseSearch("up").startsMatch();
  size_t alternatives = 1;
  for (size_t at = up.find(" OR "); at != std::string::npos; at = up.find(" OR ", at + 1)) ++alternatives;
  // One alternative for the bare term plus one for each of the 44 marks.
  EXPECT_EQ(alternatives, 45u);
  // The double-quote mark is doubled inside its phrase, which gives three quotes before up.
  EXPECT_TRUE(up.starts_with("(\"\x1f\x1f" "up\" OR \"!up\" OR \"\"\"up\" OR \"#up\"")) << up;
  EXPECT_TRUE(up.ends_with(" OR \"\xC2\xBBup\")")) << up;  // the last mark, U+00BB

  auto two = parseSearch("a b").startsMatch();
  // Each scan term sits in its own parentheses, and the groups are joined by AND.
  EXPECT_EQ(two, "(\"\x1f\x1f" "a\") AND (\"\x1f\x1f" "b\")");

  auto p = parseSearch("x y z w").scanPatterns();
  EXPECT_EQ(p.word1, "%x%");
  EXPECT_EQ(p.word3, "%z%");
  EXPECT_FALSE(p.title);
  auto one = parseSearch("x").scanPatterns();
  EXPECT_EQ(one.word2, "%");
  // "%!" has no word characters, so there are no scan terms; the word patterns stay empty and
  // title falls back to legacy, keeping "!".
  auto none = parseSearch("%!").scanPatterns();
  EXPECT_EQ(none.word1, "");
  EXPECT_EQ(none.title, "%!%");
}

TEST(SearchMatch, Folding) {
  EXPECT_EQ(searchFold("Spider-Man", false), "spider man");
  EXPECT_EQ(searchFold("Spider-Man", true), "spiderman");
  EXPECT_EQ(searchFold("  WALL\u00B7E!! ", true), "walle");
  EXPECT_EQ(searchFold("Am\u00E9lie", false), "amelie");        // precomposed
  EXPECT_EQ(searchFold("Ame\u0301lie", false), "amelie");       // decomposed
  EXPECT_EQ(searchFold("\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3", false), "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C3");
  EXPECT_EQ(searchFold("\u03C2", false), searchFold("\u03C3", false));  // final sigma
  EXPECT_EQ(searchLetters("ab\u0301c1"), 4);

  auto office = foldName("The Office");
  EXPECT_EQ(office.folded, "the office");
  EXPECT_EQ(office.foldedBare, "office");
  EXPECT_EQ(office.joined, "");
  auto spider = foldName("Spider-Man");
  EXPECT_EQ(spider.joined, "spiderman");
}

TEST(SearchMatch, Ranks) {
  struct Case {
    std::string query, title, original;
    int64_t year;
    bool legacy;
    int rank;
  };
  // "man" lies only inside "spiderman", so it reaches 4. Aliens of 1986 gets no yearless ranking
  // and 1979 appears nowhere, so it ranks 5.
  const std::vector<Case> cases = {
      {"office", "The Office", "", 0, false, 0},
      {"off", "The Office", "", 0, false, 1},
      {"office", "Office Space", "", 0, false, 1},
      {"space", "Office Space", "", 0, false, 2},
      {"space office", "Office Space", "", 0, false, 3},
      {"man", "Spiderman Returns", "", 0, false, 4},  // a word inside another
      {"  Spider-Man ", "Spider-Man", "", 0, false, 0},
      {"spiderman", "Spider-Man", "", 0, false, 0},
      {"amelie", "Le Fabuleux Destin", "Am\u00E9lie", 0, false, 0},
      {"alien 1979", "Alien", "", 1979, false, 0},
      {"alien 1979", "Aliens", "", 1986, false, 5},
      {"%_", "Anything", "", 0, true, 4},  // legacy only
      {"%_", "Anything", "", 0, false, 5},
      {"%_", "%_", "", 0, true, 0},  // the raw text itself
  };
  for (const auto& c : cases) {
    auto [rank, hit] = parseSearch(c.query).rank(c.title, c.original, c.year, c.legacy);
    EXPECT_EQ(rank, c.rank) << c.query << " / " << c.title;
    EXPECT_EQ(hit, c.rank < 5) << c.query << " / " << c.title;
  }
}

TEST(SearchMatch, BestHitsOrderByRankTitleSeasonNumber) {
  // Among rank 2 hits, "A" and "a" tie after folding, so season decides: id 3 (season 0), then 6
  // and 5 by number, then 4, and "b" last.
  std::vector<searchHit> hits = {
      {1, 2, "b", 0, 0}, {2, 0, "Zed", 0, 0}, {3, 2, "A", 0, 0}, {4, 2, "a", 2, 1},
      {5, 2, "a", 1, 9}, {6, 2, "a", 1, 3},   {7, 1, "[x", 0, 0}, {8, 1, "_y", 0, 0},
  };
  // Ranks first; then titles as bytes with A to Z folded (so "[" and "_"
  // come before "A"); then season, number and id.
  EXPECT_EQ(bestHits(hits, 10), (std::vector<int64_t>{2, 7, 8, 3, 6, 5, 4, 1}));
  EXPECT_EQ(bestHits(hits, 3), (std::vector<int64_t>{2, 7, 8}));
  EXPECT_EQ(bestHits(hits, 1), std::vector<int64_t>{2});
  EXPECT_TRUE(bestHits({}, 5).empty());
}

TEST(SearchMatch, TheIndexTriggersDropTheSameJoiners) {
  db::TestDB t;
  // The SQL comes straight from sqlite_master, so the test follows the schema the test database
  // creates.
  auto sql = db::One<std::string>(t.db(), t.ctx(), "SELECT sql FROM sqlite_master WHERE name = 'movies_search_ai'");
  ASSERT_TRUE(sql) << sql.error().message();
  // Each joiner is removed with replace(..., <mark>, ''): a quoted mark or its char() code.
  for (char32_t c : searchJoiners) {
    std::string mark;
    if (c < 0x80) {
      // ASCII marks appear as string literals with the apostrophe doubled; other marks appear as
      // char() with their decimal code.
      mark = c == U'\'' ? "''''" : "'" + std::string(1, static_cast<char>(c)) + "'";
    } else {
      mark = "char(" + std::to_string(static_cast<uint32_t>(c)) + ")";
    }
    EXPECT_NE(sql->find(", " + mark + ", '')"), std::string::npos) << mark;
  }
  // And no other mark: the chain of removals by the empty text, which ends
  // in the stripped copy "s", has seven links.
  size_t removals = 0;
  // Every link but the last ends in "''),"; the last ends the chain named s, so the two patterns
  // count each link once.
  for (const char* link : {", ''),", ", '') AS s"}) {
    for (size_t at = sql->find(link); at != std::string::npos; at = sql->find(link, at + 1)) ++removals;
  }
  EXPECT_EQ(removals, searchJoiners.size());
}

}  // namespace
}  // namespace pellucine::api
