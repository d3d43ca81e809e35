/*
 * Tests that Tail keeps only the newest bytes across single and split writes, and that Last limits
 * its count before trimming.
 */
#include "ffexec/tail.h"

#include <gtest/gtest.h>

namespace pellucine::ffexec {
namespace {

std::string Bytes(size_t n, char first) {
  std::string s(n, 'x');
  // A repeating 23-character pattern makes the bytes at different offsets differ, so a cut at the
  // wrong place shows up.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

TEST(TailTest, KeepsNewestBytes) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string want;
  };
  std::string big = Bytes(5000, 'a');
  std::string first = Bytes(4000, 'A');
  std::string second = Bytes(200, 'a');
  // In the second case 4000 + 200 = 4200 bytes are written, so the oldest 104 bytes of first are
  // dropped and 3896 are kept.
  std::vector<Case> cases = {
      {"one piece over capacity", {big}, big.substr(5000 - 4096)},
      {"two pieces that overflow", {first, second}, first.substr(4000 - 3896) + second},
      {"exactly capacity", {Bytes(4096, 'a')}, Bytes(4096, 'a')},
      {"small pieces", {"ab", "cd"}, "abcd"},
  };
  for (const auto& c : cases) {
    Tail t;
    for (const auto& p : c.pieces) EXPECT_TRUE(t.Write(p).has_value());
    EXPECT_EQ(t.String(), c.want) << c.name;
  }
}

TEST(TailTest, LastTrimsAndCounts) {
  Tail t;
  EXPECT_EQ(t.Last(10), "");
  ASSERT_TRUE(t.Write("abc\nerror\n\n"));
  // The last 10 of the 12 bytes are "bc\nerror\n\n", and trimming removes the trailing newlines.
  EXPECT_EQ(t.Last(10), "bc\nerror");
  EXPECT_EQ(t.Last(100), "abc\nerror");
}

}  // namespace
}  // namespace pellucine::ffexec
