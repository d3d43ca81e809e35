/*
 * Table-driven checks of the text helpers against Go's conventions. They cover quoting escapes,
 * duration text in both directions with exact error messages, UTF-8 repair, the control and format
 * refusal list, ASCII case folding, joining, percent-encoding, and splitting at ASCII and Unicode
 * spaces.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace pellucine::core {
namespace {

using namespace std::chrono_literals;

TEST(QuoteTest, GoEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"help", "\"help\""},
      {"", "\"\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"Am\xC3\xA9lie", "\"Am\xC3\xA9lie\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xE2\x80\xA8", R"("\u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(DurationTest, FormatLikeGo) {
  // Zero prints as "0s", and sub-second values use the largest unit that keeps a whole part.
  // Minutes and seconds always appear once hours do, and 26h shows there is no day unit.
  struct Case {
    Duration d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},          {90s, "1m30s"},     {1500ms, "1.5s"},       {250ms, "250ms"},
      {1h, "1h0m0s"},       {-2min, "-2m0s"},   {1500ns, "1.5\xC2\xB5s"}, {7ns, "7ns"},
      {26h + 3s, "26h0m3s"}, {5min + 100ms, "5m0.1s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want);
}

TEST(DurationTest, ParseForms) {
  struct Case {
    std::string in;
    Duration want;
  } ok[] = {{"1m30s", 90s}, {"1.5h", 90min}, {"300ms", 300ms}, {"-1m", -1min},
            {"0", 0s},      {"2us", 2us},    {"1h2m3.5s", 1h + 2min + 3500ms}};
  for (const auto& c : ok) {
    auto r = ParseDuration(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.want) << c.in;
  }
  // "10" lacks a unit, "" and "-" have no digits, ".s" has a point without digits, and in "5 m"
  // the space becomes part of the unit.
  for (std::string bad : {"", "abc", "10", "1x", "-", ".s", "5 m"}) {
    EXPECT_FALSE(ParseDuration(bad)) << bad;
  }
  // A well-formed number with a bad unit names the unit, while text with no leading number is
  // reported as a plain invalid duration.
  EXPECT_EQ(ParseDuration("1x").error().message(), "time: unknown unit \"x\" in duration \"1x\"");
  EXPECT_EQ(ParseDuration("abc").error().message(), "time: invalid duration \"abc\"");
}

TEST(TextTest, ValidUTF8ReplacesBadBytes) {
  EXPECT_EQ(ValidUTF8("ok\xff!"), "ok\xEF\xBF\xBD!");
  EXPECT_EQ(ValidUTF8("Am\xC3\xA9lie"), "Am\xC3\xA9lie");
}

TEST(TextTest, ControlAndFormatCharacters) {
  struct Case {
    std::string text;
    bool refused;
  };
  // Letters, CJK, emoji and combining marks pass. Zero-width, bidi, BOM, tag characters, C0, DEL,
  // C1 and invalid bytes are refused. The no-break space passes because it is white space, not Cf.
  const Case cases[] = {
      {"Am\xC3\xA9lie", false},                   // letters of any script
      {"\xE6\x98\xA0\xE7\x94\xBB \xF0\x9F\x8E\xAC", false},  // CJK and an emoji
      {"e\xCC\x81", false},                        // a combining mark
      {"\xE2\x80\x8D", true},                      // U+200D zero-width joiner
      {std::string("a\0b", 3), true},              // NUL
      {"tab\there", true},                          // C0
      {"x\x7F", true},                              // DEL
      {"x\xC2\x9B", true},                          // U+009B, C1
      {"x\xC2\xA0y", false},                        // no-break space is a space, not a format character
      {"\xE2\x80\xAEtxt", true},                   // U+202E right-to-left override
      {"\xE2\x81\xA9", true},                      // U+2069 pop directional isolate
      {"\xEF\xBB\xBF", true},                      // U+FEFF
      {"\xF3\xA0\x80\x81", true},                 // U+E0001 language tag
      {"bad\xFF", true},                            // invalid UTF-8
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasControlOrFormat(c.text), c.refused) << Quote(c.text);
}

}  // namespace
}  // namespace pellucine::core

namespace pellucine::core {
namespace {

TEST(TextTest, AsciiCaseAndJoin) {
  EXPECT_EQ(AsciiLower("H264 MKV \xC3\x89t\xC3\xA9"), "h264 mkv \xC3\x89t\xC3\xA9");  // non-ASCII untouched
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualFoldASCII("abc", "abd"));
  EXPECT_FALSE(EqualFoldASCII("abc", "ab"));
  EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(PercentEncode("/m/My Films?#%"), "%2Fm%2FMy%20Films%3F%23%25");
}

}  // namespace
}  // namespace pellucine::core

namespace pellucine::core {
namespace {

TEST(TextTest, FieldsSplitAtUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    std::vector<std::string_view> fields;
  };
  // The third case splits at a 2-byte and a 3-byte Unicode space. The accented word shows that
  // non-space multi-byte characters are never split.
  const std::vector<Case> cases = {
      {"foo bar", {"foo", "bar"}},
      {"  \t foo\n\nbar  ", {"foo", "bar"}},
      {"foo\xC2\xA0" "bar\xE3\x80\x80" "baz", {"foo", "bar", "baz"}},  // no-break and ideographic space
      {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.text), c.fields) << Quote(c.text);
}

}  // namespace
}  // namespace pellucine::core
