/*
 * Table-checks the lexical path helpers, including edge cases with empty paths, rooted paths and
 * leading '..' elements.
 */
#include "core/path.h"

#include <gtest/gtest.h>

namespace pellucine::core {
namespace {

// '/a/../..' gives '/' because a '..' at the root is dropped, while 'a/../..' keeps one '..'.
TEST(PathTest, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {"/", "/"},           {"a//b/./c/", "a/b/c"}, {"/a/../..", "/"},
      {"a/../..", ".."},  {"../a/..", ".."},    {"../../a", "../../a"}, {"/../a", "/a"},
      {"a/b/../c", "a/c"}, {"./", "."},         {"//x//", "/x"},        {"a/..", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(PathTest, BaseName) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"a/b", "b"}, {"a/b/", "b"}, {"b", "b"}, {"/", "/"}, {"", ""}, {"/x.mkv", "x.mkv"}};
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.in), c.want) << c.in;
}

// JoinPath cleans its result; ChildPath does not, and gives '/a' for both '/' and an empty dir.
TEST(PathTest, Join) {
  EXPECT_EQ(JoinPath("/m", "a/../b"), "/m/b");
  EXPECT_EQ(JoinPath("", "a/"), "a");
  EXPECT_EQ(JoinPath("/m/", ""), "/m");
  EXPECT_EQ(ChildPath("/m", "a"), "/m/a");
  EXPECT_EQ(ChildPath("/", "a"), "/a");
  EXPECT_EQ(ChildPath("", "a"), "/a");
}

}  // namespace
}  // namespace pellucine::core
