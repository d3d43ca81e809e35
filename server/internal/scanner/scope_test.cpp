/*
 * Checks Collapse against a table of path lists and checks the limits of Scope merging. The cases
 * cover trailing slashes, ".." segments, names that share a prefix, the root, relative paths and
 * an empty list.
 */
#include "scanner/scope.h"

#include <gtest/gtest.h>

namespace pellucine::scanner {
namespace {

using Strings = std::vector<std::string>;

TEST(Collapse, Table) {
  struct Case {
    Strings in, want;
  } cases[] = {
      {{"/m/a", "/m/a/b", "/m/a/"}, {"/m/a"}},
      {{"/m/ab", "/m/a"}, {"/m/a", "/m/ab"}},
      {{"/m/x/", "/m/x"}, {"/m/x"}},
      {{"/m/xy", "/m/x", "/m/x/y"}, {"/m/x", "/m/xy"}},
      {{"/m/b/../a/c", "/m/a"}, {"/m/a"}},
      {{"/", "/m"}, {"/"}},
      {{"a/b", "a"}, {"a"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Collapse(c.in), c.want);
}

Strings Numbered(int n, const std::string& prefix) {
  Strings out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(Scope, MergeLimits) {
  // 256 paths fill the scope exactly without making it full.
  Scope s = Scope::Paths(Numbered(256, "/m/f"));
  EXPECT_FALSE(s.full);
  EXPECT_EQ(s.paths.size(), 256u);
  // /m/f1/inner is below /m/f1, so the count stays 256 and the scope stays partial.
  s.Merge(Scope::Paths({"/m/f1/inner"}));  // collapses into /m/f1
  EXPECT_FALSE(s.full);
  // A new path brings the count to 257, which makes the scope full and empties its paths.
  s.Merge(Scope::Paths({"/m/g"}));
  EXPECT_TRUE(s.full);
  EXPECT_TRUE(s.paths.empty());

  EXPECT_TRUE(Scope::Paths(Numbered(257, "/m/f")).full);

  Scope a = Scope::Paths({"/m/a"});
  a.Merge(Scope::Paths({"/m/b", "/m/a/x"}));
  EXPECT_EQ(a.paths, (Strings{"/m/a", "/m/b"}));
  // Merging in either direction with a whole-library scope gives a full scope.
  a.Merge(Scope::Whole());
  EXPECT_TRUE(a.full);
  Scope w = Scope::Whole();
  w.Merge(Scope::Paths({"/m/a"}));
  EXPECT_TRUE(w.full);
  EXPECT_TRUE(w.paths.empty());
}

}  // namespace
}  // namespace pellucine::scanner
