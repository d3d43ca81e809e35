/*
 * Table tests for the netguard parsers and classifier, built on two helpers: A parses an address a
 * case expects to be valid, and Texts renders ranges so results compare as strings. They fix the
 * text forms accepted and refused, that ParsePrefix keeps host bits while Parse clears them, that
 * Contains keeps families apart, and where Classify draws its class boundaries.
 */
#include "netguard/networks.h"

#include <gtest/gtest.h>

namespace pellucine::netguard {
namespace {

// A failed parse is reported, but the test goes on with the invalid address, which Classify treats
// as remote.
Addr A(std::string_view s) {
  auto a = ParseAddr(s);
  EXPECT_TRUE(a) << s;
  return a.value_or(Addr());
}

std::vector<std::string> Texts(const std::vector<Prefix>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(p.String());
  return out;
}

// Texts of LocalRanges in table order, which is also the order in which "local" expands.
const std::vector<std::string> kLocal = {"127.0.0.0/8",    "10.0.0.0/8",    "172.16.0.0/12",
                                         "192.168.0.0/16", "169.254.0.0/16", "100.64.0.0/10",
                                         "::1/128",        "fc00::/7",       "fe80::/10"};

TEST(ParseAddrTest, Forms) {
  struct Case {
    std::string text;
    bool ok;
    std::string back;
  } cases[] = {
      {"192.168.1.5", true, "192.168.1.5"},
      {"0.0.0.0", true, "0.0.0.0"},
      {"10.0.0.300", false, ""},
      {"010.0.0.1", false, ""},  // leading zeros are refused
      {"1.2.3", false, ""},
      {"::1", true, "::1"},
      {"::ffff:10.0.0.1", true, "::ffff:10.0.0.1"},
      {"fe80::1%eth0", true, "fe80::1%eth0"},
      {"fe80::1%", false, ""},
      {"1.2.3.4%eth0", false, ""},
      {"", false, ""},
      {"example.com", false, ""},
  };
  for (const auto& c : cases) {
    auto a = ParseAddr(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (c.ok) {
      // Each accepted text comes back unchanged from String, so these cases also check that the
      // zone is kept.
      EXPECT_EQ(a->String(), c.back);
    }
  }
}

TEST(ParsePrefixTest, Forms) {
  EXPECT_EQ(ParsePrefix("10.1.2.3/8")->String(), "10.1.2.3/8");  // not masked by itself
  EXPECT_EQ(ParsePrefix("10.1.2.3/8")->Masked().String(), "10.0.0.0/8");
  EXPECT_EQ(ParsePrefix("fc00::/7")->String(), "fc00::/7");
  // Each bad case fails at a different check: a length above 32 or 128, a leading zero, an empty
  // or non-digit length, a zone on the address, and no slash at all.
  for (std::string bad : {"10.0.0.0/33", "10.0.0.0/08", "10.0.0.0/", "10.0.0.0/-1", "fe80::%eth0/64",
                          "::/129", "10.0.0.0"}) {
    EXPECT_FALSE(ParsePrefix(bad)) << bad;
  }
}

TEST(ClassifyTest, Classes) {
  struct Case {
    std::string addr;
    std::string want;
  } cases[] = {
      {"100.64.1.2", "tailnet"},       {"fd7a:115c:a1e0::1", "tailnet"},
      {"100.63.255.255", "remote"},    {"100.128.0.1", "remote"},
      {"::ffff:192.168.1.5", "local"}, {"fd00::1", "local"},
      {"169.254.10.10", "local"},      {"::1", "local"},
      {"127.0.0.1", "local"},          {"172.31.255.255", "local"},
      {"172.32.0.1", "remote"},        {"8.8.8.8", "remote"},
      {"fe80::1", "local"},            {"fe80::1%eth0", "remote"},  // a zoned address lies in no range
      {"::ffff:100.64.0.1", "tailnet"}, {"2001:db8::1", "remote"},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(A(c.addr)), c.want) << c.addr;
  EXPECT_EQ(Classify(Addr()), "remote");
}

TEST(PrefixTest, ContainsKeepsFamiliesApart) {
  Prefix v4 = *ParsePrefix("10.0.0.0/8");
  EXPECT_TRUE(v4.Contains(A("10.255.0.1")));
  EXPECT_FALSE(v4.Contains(A("::ffff:10.0.0.1")));  // not unmapped by Contains
  EXPECT_FALSE(v4.Contains(Addr()));
  Prefix all6 = *ParsePrefix("::/0");
  EXPECT_FALSE(all6.Contains(A("1.2.3.4")));
  EXPECT_TRUE(all6.Contains(A("::ffff:1.2.3.4")));
  EXPECT_FALSE(all6.Contains(A("fe80::1%lo")));
}

// Parts keep their spaces and empty parts are kept; trimming and skipping are left to Parse.
TEST(SplitListTest, Entries) {
  EXPECT_TRUE(SplitList("").empty());
  EXPECT_TRUE(SplitList(" \t\n").empty());
  EXPECT_EQ(SplitList("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitList(" a , b"), (std::vector<std::string>{" a ", " b"}));
  EXPECT_EQ(SplitList(","), (std::vector<std::string>{"", ""}));
}

// Covers blank entries giving no ranges, masking of CIDR entries, unmapping and zone removal for
// bare addresses, and a mapped CIDR range staying IPv6.
TEST(ParseTest, Entries) {
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{"", "  ", "\t"}, {}},
      {{"10.1.2.3/8"}, {"10.0.0.0/8"}},
      {{"192.168.1.77/24"}, {"192.168.1.0/24"}},
      {{"::ffff:10.0.0.1"}, {"10.0.0.1/32"}},
      {{"::ffff:10.0.0.0/104"}, {"::ffff:10.0.0.0/104"}},
      {{"fe80::1%eth0"}, {"fe80::1/128"}},
      {{" 2001:db8::1 "}, {"2001:db8::1/128"}},
      {{"any"}, {"0.0.0.0/0", "::/0"}},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.entries);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(Texts(*got), c.want);
  }
  // Keywords match in any case and after trimming, and their expansions follow the entry order:
  // all nine local ranges, then both "any" ranges.
  auto words = Parse({"Local", "  ANY "});
  ASSERT_TRUE(words);
  std::vector<std::string> want = kLocal;
  want.push_back("0.0.0.0/0");
  want.push_back("::/0");
  EXPECT_EQ(Texts(*words), want);
}

TEST(ParseTest, MappedRangeHoldsNoUnmappedClient) {
  auto got = Parse({"::ffff:10.0.0.0/104"});
  ASSERT_TRUE(got);
  Addr client = A("::ffff:10.0.0.1").Unmap();
  EXPECT_FALSE((*got)[0].Contains(client));
}

// Messages quote the trimmed entry, and the first bad entry ends the parse even after a valid
// "local".
TEST(ParseTest, Errors) {
  struct Case {
    std::vector<std::string> entries;
    std::string want;
  } cases[] = {
      {{"!10.0.0.0/8"}, R"("!10.0.0.0/8": exclusions are not allowed here)"},
      {{" !local "}, R"("!local": exclusions are not allowed here)"},
      {{"10.0.0.300"}, R"("10.0.0.300" is not an address or CIDR range)"},
      {{"local", "10.0.0.0/33"}, R"("10.0.0.0/33" is not an address or CIDR range)"},
      {{"Home\"Net"}, R"("Home\"Net" is not an address or CIDR range)"},
      {{"fe80::%eth0/64"}, R"("fe80::%eth0/64" is not an address or CIDR range)"},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.entries);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(ParseRulesTest, Exclusions) {
  auto r = ParseRules({"local", "!192.168.5.0/24"});
  ASSERT_TRUE(r);
  EXPECT_EQ(Texts(r->Allowed), kLocal);
  EXPECT_EQ(Texts(r->Excluded), std::vector<std::string>{"192.168.5.0/24"});

  r = ParseRules({"!10.0.0.0/8"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Allowed.empty());
  EXPECT_EQ(Texts(r->Excluded), std::vector<std::string>{"10.0.0.0/8"});

  // Parse trims the space left after the '!', and the blank entry lands on the allowed side, where
  // it is skipped.
  r = ParseRules({"! 10.0.0.5", "", "!any"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Allowed.empty());
  EXPECT_EQ(Texts(r->Excluded), (std::vector<std::string>{"10.0.0.5/32", "0.0.0.0/0", "::/0"}));

  // Only the first '!' is stripped, so Parse sees one '!' left and refuses the entry.
  r = ParseRules({"!!10.0.0.1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), R"("!10.0.0.1": exclusions are not allowed here)");

  // The allowed side is parsed first, so its error wins.
  r = ParseRules({"!bad-excluded", "bad-allowed"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), R"("bad-allowed" is not an address or CIDR range)");
}

}  // namespace
}  // namespace pellucine::netguard
