/*
 * Table tests for Choose, checking its filters, ranking, duplicate keys and cap, and for name
 * trimming. Encode and Decode are tested together, covering escaping, invalid UTF-8, entries with
 * invalid keys and text that is not a trailer list. Each case builds videos with V, and Keys
 * reduces results to their keys for comparison.
 */
#include "trailers/trailers.h"

#include <gtest/gtest.h>

namespace pellucine::trailers {
namespace {

tmdb::Video V(std::string key, std::string type = "Trailer", bool official = false, int64_t size = 1080,
              std::string lang = "en", std::string published = "2020-01-01T00:00:00.000Z", std::string name = "N",
              std::string site = "YouTube") {
  // The brace list follows Video's member order, so the parameters are placed into it out of their
  // own order.
  return {std::move(key), std::move(name), std::move(site), std::move(type), official, size, std::move(lang),
          std::move(published)};
}

std::vector<std::string> Keys(const std::vector<Trailer>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.Key);
  return out;
}

TEST(Choose, Cases) {
  struct Case {
    std::string name;
    std::vector<tmdb::Video> videos;
    std::vector<std::string> want;
  } cases[] = {
      {"site case",
       {V("a", "Trailer", false, 1, "en", "", "N", "youtube"), V("b", "Trailer", false, 1, "en", "", "N", "Vimeo")},
       {"a"}},
      {"type",
       {V("clip", "Clip"), V("feat", "Featurette"), V("lower", "trailer"), V("t", "Trailer"), V("z", "Teaser")},
       {"t", "z"}},
      {"language", {V("fr", "Trailer", true, 1, "fr"), V("none", "Trailer", false, 1, ""), V("en")}, {"en", "none"}},
      {"bad keys", {V("has space"), V(std::string(65, 'k')), V(std::string(64, 'k')), V(""), V("a_b-C9")},
       {std::string(64, 'k'), "a_b-C9"}},
      {"official teaser before unofficial trailer", {V("trailer", "Trailer"), V("teaser", "Teaser", true)},
       {"teaser", "trailer"}},
      {"larger first, then newer",
       {V("small", "Trailer", true, 720), V("old", "Trailer", true, 1080, "en", "2019-01-01"),
        V("new", "Trailer", true, 1080, "en", "2021-01-01")},
       {"new", "old", "small"}},
      {"equals keep TMDB's order", {V("one"), V("two"), V("three")}, {"one", "two", "three"}},
      {"shared keys give three distinct",
       {V("a", "Trailer", true), V("a", "Teaser"), V("b"), V("c"), V("d", "Teaser")},
       {"a", "b", "c"}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Keys(Choose(c.videos)), c.want) << c.name;
}

TEST(Choose, NamesAreTrimmedAndBlankNamesTakeTheType) {
  // "b" sorts first because Trailer beats Teaser. The all-blank name of "a" becomes its type.
  auto got = Choose({V("a", "Teaser", false, 1, "en", "", "   "), V("b", "Trailer", false, 1, "en", "", "  Main  ")});
  EXPECT_EQ(got, (std::vector<Trailer>{{"b", "Main", "Trailer"}, {"a", "Teaser", "Teaser"}}));
}

TEST(Trailers, EncodeAndDecode) {
  EXPECT_EQ(Encode({}), "[]");
  // The byte \xff is not valid UTF-8, so Encode writes U+FFFD (bytes EF BF BD) in its place, and
  // the inner quotes are escaped.
  std::vector<Trailer> ts = {{"k1", "Main \"one\"", "Trailer"}, {"k2", "Bad\xff", "Teaser"}};
  auto text = Encode(ts);
  EXPECT_EQ(text, "[{\"key\":\"k1\",\"name\":\"Main \\\"one\\\"\",\"type\":\"Trailer\"},"
                  "{\"key\":\"k2\",\"name\":\"Bad\xef\xbf\xbd\",\"type\":\"Teaser\"}]");
  EXPECT_EQ(Decode(text)[0], ts[0]);
  EXPECT_EQ(Decode(text).size(), 2u);

  auto long_key = std::string(65, 'x');
  // Invalid keys drop only their own entries, leaving "ok".
  EXPECT_EQ(Decode(R"([{"key":"a b","name":"x","type":"Trailer"},{"key":")" + long_key +
                   R"(","name":"y","type":"Trailer"},{"key":"ok","name":"z","type":"Teaser"}])"),
            (std::vector<Trailer>{{"ok", "z", "Teaser"}}));
  // Empty text, null, unterminated text, an object, a non-object entry and a non-string key each
  // give no trailers.
  for (std::string bad : {"", "null", "{", "{}", "[1]", R"([{"key":5}])"}) EXPECT_TRUE(Decode(bad).empty()) << bad;
}

}  // namespace
}  // namespace pellucine::trailers
