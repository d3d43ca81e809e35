/*
 * Table tests for the library path helpers and core::CleanPath. They cover the at-or-below test
 * with and without trailing slashes, matching across NFC and NFD spellings, root choice, folder
 * key ranges and the normalisers.
 */
#include "library/paths.h"

#include <gtest/gtest.h>

#include "core/path.h"

namespace pellucine::library {
namespace {

// "é" composed (NFC) and decomposed (NFD).
const std::string kComposed = "Am\xC3\xA9lie";
// Both spell the same name, one with a single accented code point and one with a base letter plus
// a combining accent, so their bytes differ.
const std::string kDecomposed = "Ame\xCC\x81lie";

TEST(Clean, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},          {"/", "/"},           {"//a//b/", "/a/b"},  {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"},    {"a/../../b", "../b"}, {"./", "."},          {"/m/a/", "/m/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::CleanPath(c.in), c.want) << c.in;
}

TEST(Below, PlainAndTrailingSlash) {
  struct Case {
    std::string folder, path, rel;
    bool ok;
  } cases[] = {
      {"/a/b", "/a/b", "", true},        {"/a/b", "/a/b/c", "c", true},
      {"/a/b", "/a/bc/d", "", false},    {"/a/b/", "/a/b/", "", true},
      {"/a/b/", "/a/b/c", "c", true},    {"/a/b/", "/a/b", "", false},
      {"/a/b", "/a/b/", "", false},  // a prefix not strictly shorter holds nothing
  };
  for (const auto& c : cases) {
    auto [rel, ok] = Below(c.folder, c.path);
    EXPECT_EQ(ok, c.ok) << c.folder << " " << c.path;
    EXPECT_EQ(rel, c.rel) << c.folder << " " << c.path;
  }
}

TEST(Below, NormalisationFormsMatch) {
  auto [rel, ok] = Below("/m/" + kComposed, "/m/" + kDecomposed + "/x.mkv");
  EXPECT_TRUE(ok);
  EXPECT_EQ(rel, "x.mkv");
  // The folder is decomposed and the path mixes both forms; after NFC both are composed, so the
  // relative name comes back composed though the path spelled it decomposed.
  auto [rel2, ok2] = Below("/m/" + kDecomposed, "/m/" + kComposed + "/" + kDecomposed + ".mkv");
  EXPECT_TRUE(ok2);
  EXPECT_EQ(rel2, kComposed + ".mkv");  // the relative path comes from the normalised text
  EXPECT_FALSE(Below("/m/amelie", "/m/Amelie/x").second) << "case is never folded";
}

TEST(RootOf, LongestThenFirst) {
  EXPECT_EQ(RootOf({"/a", "/a/b"}, "/a/b/c.mkv"), "/a/b");
  // No root holds the path, so the first root comes back rather than an empty string.
  EXPECT_EQ(RootOf({"/a", "/b"}, "/c/d.mkv"), "/a");
  EXPECT_EQ(RootOf({}, "/c/d.mkv"), "");
}

TEST(Range, Bounds) {
  EXPECT_EQ(Range("/media/tv/"), std::make_pair(std::string("/media/tv/"), std::string("/media/tv0")));
  EXPECT_EQ(Range("/media/tv"), std::make_pair(std::string("/media/tv/"), std::string("/media/tv0")));
  EXPECT_EQ(Range("/"), std::make_pair(std::string("/"), std::string("0")));
  auto [lo, hi] = Range("/m");
  // Membership depends only on the prefix: after "/m" the byte "/" already sorts below "0", so any
  // bytes after it, non-ASCII ones included, stay inside.
  for (std::string p : {"/m/a", "/m/zz/y", "/m/\xC3\xA9"}) {
    EXPECT_TRUE(p >= lo && p < hi) << p;
  }
  // "/m0" is the exclusive upper bound itself, "/m" and "/m.x" sort below "/m/", and "/ma" sorts
  // above "/m0".
  for (std::string p : {"/m", "/m0", "/m.x", "/ma"}) EXPECT_FALSE(p >= lo && p < hi) << p;
}

TEST(Normalise, Forms) {
  EXPECT_EQ(NFC(kDecomposed), kComposed);
  EXPECT_EQ(NFD(kComposed), kDecomposed);
  EXPECT_EQ(NFC("plain"), "plain");
  // The byte 0xFF never occurs in UTF-8, so the text is returned byte for byte.
  EXPECT_EQ(NFC("bad\xFF"), "bad\xFF");
}

}  // namespace
}  // namespace pellucine::library
