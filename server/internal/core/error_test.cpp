/*
 * Tests that failures built as Error values keep their codes and typed payloads testable through
 * Wrap and Join, and that TRY and TRY_WRAP return early with the error.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace pellucine::core {
namespace {

// A sentinel local to these tests; Is matches it by its address.
constexpr Code kErrThing{"thing failed"};

struct Throttled {
  int retry_after;
};

Result<int> Half(int v) {
  if (v % 2) return Fail(kInvalid, "odd value");
  return v / 2;
}

// Only the first halving gets a context prefix, so the message shows which step failed.
Result<int> Quarter(int v) {
  int h = TRY_WRAP(Half(v), "first half");
  return TRY(Half(h));
}

TEST(ErrorTest, WrapKeepsCauseTestable) {
  Error e = Error::Wrap("open sqlite", Error(kErrThing));
  EXPECT_EQ(e.message(), "open sqlite: thing failed");
  EXPECT_TRUE(e.Is(kErrThing));
  EXPECT_FALSE(e.Is(kNotFound));
  // The wrapper carries no code of its own; Is still finds the cause's code.
  EXPECT_EQ(e.code(), nullptr);
}

TEST(ErrorTest, JoinNewlineSeparatedAndSearchable) {
  Error e = Error::Join({Error("a"), Error(kNotFound, "b"), Error::Typed(Throttled{30}, "c")});
  EXPECT_EQ(e.message(), "a\nb\nc");
  EXPECT_TRUE(e.Is(kNotFound));
  ASSERT_NE(e.As<Throttled>(), nullptr);
  EXPECT_EQ(e.As<Throttled>()->retry_after, 30);
  EXPECT_EQ(Error("x").As<Throttled>(), nullptr);
}

TEST(ErrorTest, CombineKeepsItsTextAndEveryCause) {
  Error e = Error::Combine("a; then: b", {Error(kNotFound, "a"), Error::Typed(Throttled{5}, "b")});
  EXPECT_EQ(e.message(), "a; then: b");
  EXPECT_TRUE(e.Is(kNotFound));
  ASSERT_NE(e.As<Throttled>(), nullptr);
  EXPECT_EQ(e.As<Throttled>()->retry_after, 5);
}

// Traces: 8 gives 4, then 2; 3 fails in the first Half and gets the prefix; 6 gives 3, which fails
// in the second Half with no prefix.
TEST(ErrorTest, TryPropagatesAndWraps) {
  EXPECT_EQ(Quarter(8).value(), 2);
  auto r = Quarter(3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "first half: odd value");
  EXPECT_TRUE(r.error().Is(kInvalid));
  r = Quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "odd value");
}

}  // namespace
}  // namespace pellucine::core
