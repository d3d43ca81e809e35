/*
 * Checks the scoring functions with table-driven cases: title normalisation, title and year
 * similarity, ranking with country and popularity effects, the acceptance rule, country splitting
 * and the JSON form of a candidate. Each row is run through the function under test and compared
 * exactly. Expected scores have three decimals, the precision rank gives.
 */
#include "metadata/score.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pellucine::metadata {
namespace {

// Both normalisations must agree on every case. A lone "The" keeps its word and "Theory" keeps its
// letters, because only "the " with its space is dropped from the front. Precomposed and combining
// accents both vanish.
TEST(Score, Normalize) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"The Office", "office"},
      {"The", "the"},
      {"Ke$ha & Friends", "kesha and friends"},
      {"Don\u2019t Look Up", "dont look up"},
      {"Am\u00e9lie", "amelie"},
      {"Ame\u0301lie", "amelie"},
      {"S.W.A.T.", "s w a t"},
      {"!!!", ""},
      {"", ""},
      {"\u00c9COLE  de   Nuit", "ecole de nuit"},
      {"Bad\xff\xfeName", "bad name"},  // invalid bytes read as replacement characters
      {"the", "the"},
      {"Theory", "theory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize(c.in), c.want) << c.in;
    EXPECT_EQ(Normalize(c.in), c.want) << c.in;
  }
}

// Empty or punctuation-only titles normalise to nothing and score 0 against anything. Invalid
// bytes still match themselves because both sides read them as the same replacement characters.
TEST(Score, TitleSimilarity) {
  struct Case {
    std::string a, b;
    double want;
  } cases[] = {
      {"S.W.A.T.", "SWAT", 1},
      {"Spider-Man", "Spiderman", 1},
      {"", "Heat", 0},
      {"!!!", "Heat", 0},
      {"a b c", "c b a", 0.9},
      {"Heat", "heat", 1},
      {"Heat", "Hear", 0.75},
      {"Bad\xff", "Bad\xff", 1},
  };
  for (const auto& c : cases) {
    // Each pair is run both ways, so the measure must not depend on argument order.
    EXPECT_DOUBLE_EQ(titleSimilarity(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_DOUBLE_EQ(titleSimilarity(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
  // The 0.9 expected for "a b c" / "c b a" is above the 1 − 2/5 = 0.6 that this edit distance over
  // five code points alone would leave, while the word sets are identical.
  EXPECT_EQ(levenshtein("a b c", "c b a"), 2);
  EXPECT_EQ(levenshtein("\u00e9t\u00e9", "ete"), 2);  // code points, not bytes
  EXPECT_DOUBLE_EQ(jaccard({}, {}), 0);
  // Duplicates collapse: {a, b} and {b, c} share one word out of three distinct ones.
  EXPECT_DOUBLE_EQ(jaccard({"a", "a", "b"}, {"b", "c"}), 1.0 / 3);
}

// An exact year gives 1, one year either side 0.8, two or more 0. A year missing on either side
// gives 0.6.
TEST(Score, YearSimilarity) {
  struct Case {
    std::optional<int> reading;
    int64_t candidate;
    double want;
  } cases[] = {
      {1995, 1995, 1}, {1995, 1996, 0.8}, {1995, 1994, 0.8}, {1995, 1997, 0},
      {1995, 0, 0.6},  {std::nullopt, 1995, 0.6},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(yearSimilarity(c.reading, c.candidate), c.want) << c.candidate;
}

// The original title equals the title, so only one title is compared unless a case overrides
// OriginalTitle.
ScoreInput Hit(int64_t id, std::string title, int64_t year, double popularity = 0,
               std::vector<std::string> countries = {}) {
  ScoreInput in;
  in.TMDBID = id;
  in.Title = title;
  in.OriginalTitle = title;
  in.Year = year;
  in.Popularity = popularity;
  in.Countries = std::move(countries);
  return in;
}

// Worked case: a title match of 1 and a year one off give 0.7 × 1 + 0.3 × 0.8 = 0.94, and
// popularity 30 lifts it to 0.943. With the exact year the sum passes 1 and is capped. A matching
// country adds 0.05 only when the reading's code, with UK read as GB, equals a hit country
// exactly, so lower-case "gb" earns nothing.
TEST(Score, Rank) {
  struct Case {
    std::string name;
    std::vector<Reading> readings;
    std::string country;
    ScoreInput hit;
    double want;
  } cases[] = {
      {"heat a year off", {{"Heat", 1995}}, "", Hit(1, "Heat", 1996, 30), 0.943},
      {"heat capped", {{"Heat", 1995}}, "", Hit(1, "Heat", 1995, 30), 1},
      {"no country", {{"Heat", 1995}}, "", Hit(1, "Heat", 1997, 0, {"GB"}), 0.7},
      {"UK meets GB", {{"Heat", 1995}}, "UK", Hit(1, "Heat", 1997, 0, {"GB"}), 0.75},
      {"GB meets GB", {{"Heat", 1995}}, "GB", Hit(1, "Heat", 1997, 0, {"GB"}), 0.75},
      {"gb is not GB", {{"Heat", 1995}}, "UK", Hit(1, "Heat", 1997, 0, {"gb"}), 0.7},
      {"country joined to title", {{"The Office", std::nullopt}}, "US", Hit(1, "The Office US", 0), 0.88},
      {"original title", {{"Port de verre", 2021}}, "", Hit(1, "Harbor of Glass", 2021), 1},
  };
  for (auto& c : cases) {
    // Only this case gives the hit a different original title. The full score shows a reading can
    // match through the original title when the shown one differs.
    if (c.name == "original title") c.hit.OriginalTitle = "Port de verre";
    auto got = rank(c.readings, c.country, {c.hit});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(got[0].Score, c.want) << c.name;
  }

  // Best first; equal scores keep the input order; no readings: popularity only.
  auto none = rank({}, "", {Hit(1, "A", 0, 0), Hit(2, "B", 0, 30), Hit(3, "C", 0, 0)});
  // With no readings, popularity alone orders the hits: popularity 30 scores 0.003, and hits 1 and
  // 3 tie at 0 and keep their input order.
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[0].TMDBID, 2);
  EXPECT_DOUBLE_EQ(none[0].Score, 0.003);
  EXPECT_EQ(none[1].TMDBID, 1);
  EXPECT_EQ(none[2].TMDBID, 3);
  EXPECT_DOUBLE_EQ(none[1].Score, 0);

  // The reading that scores best sets the in-memory fields.
  auto two = rank({{"Heat", std::nullopt}, {"Heat", 1995}}, "", {Hit(1, "Heat", 1995)});
  // Both readings match the title, but only the dated one reaches a year score of 1, and its
  // fields are the ones kept.
  EXPECT_TRUE(two[0].yearKnown);
  EXPECT_DOUBLE_EQ(two[0].yearSim, 1);
  EXPECT_DOUBLE_EQ(two[0].titleSim, 1);
}

// With title similarity 0.97, an unknown or one-off year passes at a score of 0.5. A year two or
// more off needs at least 0.85. A weak title passes on an exact year and a score of 0.9. A
// candidate with Year 0 is refused even at 0.99.
TEST(Score, Accept) {
  auto cand = [](double title, double year, bool known, double score, int64_t y = 2000) {
    Candidate c;
    c.titleSim = title;
    c.yearSim = year;
    c.yearKnown = known;
    c.Score = score;
    // Year defaults to 2000, so only the last case has a candidate without a date.
    c.Year = y;
    return c;
  };
  struct Case {
    std::string name;
    Candidate c;
    bool want;
  } cases[] = {
      {"no year, low score", cand(0.97, 0.6, false, 0.5), true},
      {"year one off", cand(0.97, 0.8, true, 0.5), true},
      {"year far off, low score", cand(0.97, 0, true, 0.84), false},
      {"year far off, high score", cand(0.97, 0, true, 0.85), true},
      {"weak title, high score", cand(0.8, 1, true, 0.9), true},
      {"candidate without year", cand(1, 0.6, true, 0.99, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(accept(c.c), c.want) << c.name;
}

// Only a trailing bracketed code of two or three upper-case letters is split off, with trailing
// spaces ignored. Bracketed years, lower case, and one or four letters stay in the title.
TEST(Score, SplitCountry) {
  struct Case {
    std::string in, title, code;
  } cases[] = {
      {"The Office (US)", "The Office", "US"}, {"Doctor Who (2005)", "Doctor Who (2005)", ""},
      {"Show (us)", "Show (us)", ""},           {"Life (AU) ", "Life", "AU"},
      {"Life (AUS)", "Life", "AUS"},            {"Life (A)", "Life (A)", ""},
      {"Life (AUST)", "Life (AUST)", ""},
  };
  for (const auto& c : cases) {
    auto [title, code] = splitCountry(c.in);
    EXPECT_EQ(title, c.title) << c.in;
    EXPECT_EQ(code, c.code) << c.in;
  }
  EXPECT_EQ(tmdbCountry("UK"), "GB");
  EXPECT_EQ(tmdbCountry("US"), "US");
}

TEST(Score, CandidateJSON) {
  Candidate c;
  c.TMDBID = 7;
  c.Title = "Heat";
  c.Score = 0.943;
  c.titleSim = 1;
  c.yearKnown = true;
  // The in-memory fields never appear. Year 0 and the empty strings are left out.
  EXPECT_EQ(nlohmann::ordered_json(c).dump(), R"({"tmdbId":7,"title":"Heat","score":0.943})");
  c.Year = 1995;
  c.Overview = "o";
  c.PosterPath = "/p.jpg";
  c.Country = "US";
  EXPECT_EQ(nlohmann::ordered_json(c).dump(),
            R"({"tmdbId":7,"title":"Heat","year":1995,"overview":"o","posterPath":"/p.jpg","score":0.943,"country":"US"})");
}

}  // namespace
}  // namespace pellucine::metadata
