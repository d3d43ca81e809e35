#include "httpx/helpers.h"

#include <gtest/gtest.h>

namespace pellucine::httpx {
namespace {

using std::chrono::seconds;

TEST(RedactTest, TransportErrorLosesCredentialsQueryAndFragment) {
  auto cause = core::Error("dial tcp: connection refused");
  auto err = core::Error::Wrap("fetch poster",
                               MakeURLError("Get", "https://bob:hunter2@api.example.com:8443/3/movie?api_key=SECRET#frag", cause));
  auto red = Redact(err);
  EXPECT_EQ(red.message(), R"(Get "https://api.example.com:8443/3/movie": dial tcp: connection refused)");
  EXPECT_EQ(red.message().find("SECRET"), std::string::npos);
  EXPECT_EQ(red.message().find("hunter2"), std::string::npos);
  ASSERT_NE(red.As<URLError>(), nullptr);
  EXPECT_EQ(red.As<URLError>()->Op, "Get");
}

TEST(RedactTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://u:p@h/x?", "http://h/x"},
      {"https://h/p?a=1&b=2", "https://h/p"},
      {"https://h", "https://h"},
      {"http://h:81/a/b#c", "http://h:81/a/b"},
      {"http://[::1", "(address hidden)"},
      {"http://h/a b", "(address hidden)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactURL(c.in), c.want) << c.in;
  }
}

TEST(RedactTest, KeepsCancellationTestableAndPassesPlainErrors) {
  auto err = MakeURLError("Post", "https://h/x?token=t", core::Error(core::kCanceled));
  auto red = Redact(err);
  EXPECT_TRUE(red.Is(core::kCanceled));
  EXPECT_EQ(red.message(), R"(Post "https://h/x": context canceled)");
  core::Error plain("no such thing");
  EXPECT_EQ(Redact(plain).message(), "no such thing");
}

TEST(ReadLimitedTest, LimitPlusOneRule) {
  struct Case {
    std::string body;
    int64_t limit;
    bool ok;
  } cases[] = {
      {"12345", 5, true},
      {"123456", 5, false},
      {"", 0, true},
      {"x", 0, false},
      {std::string(100000, 'a'), 100000, true},
      {std::string(100001, 'a'), 100000, false},
  };
  for (const auto& c : cases) {
    core::StringReader r(c.body);
    auto got = ReadLimited(r, c.limit);
    ASSERT_EQ(got.has_value(), c.ok) << c.body.size() << "/" << c.limit;
    if (c.ok) {
      EXPECT_EQ(*got, c.body);
    } else {
      EXPECT_TRUE(got.error().Is(kErrReplyTooLarge));
      EXPECT_EQ(got.error().message(),
                "the reply is larger than allowed (over " + std::to_string(c.limit) + " bytes)");
    }
  }
}

class FailingReader final : public core::Reader {
 public:
  core::Result<size_t> Read(std::span<char> buf) override {
    if (!sent_) {
      sent_ = true;
      buf[0] = 'a';
      return 1;
    }
    return core::Fail("connection reset");
  }

 private:
  bool sent_ = false;
};

TEST(CopyLimitedTest, CountsAndErrors) {
  {
    core::StringReader r("abcdef");
    core::StringWriter w;
    auto [n, st] = CopyLimited(w, r, 6);
    EXPECT_TRUE(st);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(w.str(), "abcdef");
  }
  {
    core::StringReader r("abcdefgh");
    core::StringWriter w;
    auto [n, st] = CopyLimited(w, r, 5);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(kErrReplyTooLarge));
    EXPECT_EQ(n, 6);  // limit + 1 bytes were written
    EXPECT_EQ(w.str(), "abcdef");
  }
  {
    FailingReader r;
    core::StringWriter w;
    auto [n, st] = CopyLimited(w, r, 100);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "connection reset");
    EXPECT_EQ(n, 1);
  }
  {
    FailingReader r;
    auto got = ReadLimited(r, 100);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "connection reset");
  }
}

TEST(RetryAfterTest, Table) {
  // Sun, 06 Nov 1994 08:49:37 GMT
  const core::TimePoint now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* value;
    core::Duration max;
    core::Duration want;
    bool found;
  } cases[] = {
      {" 120 ", seconds(60), seconds(60), true},
      {"30", seconds(60), seconds(30), true},
      {"0", seconds(60), seconds(0), true},
      {"-1", seconds(60), seconds(0), false},
      {"soon", seconds(60), seconds(0), false},
      {"", seconds(60), seconds(0), false},
      {"   ", seconds(60), seconds(0), false},
      {"Sun, 06 Nov 1994 08:49:47 GMT", seconds(60), seconds(10), true},
      {"Sunday, 06-Nov-94 08:49:47 GMT", seconds(60), seconds(10), true},
      {"Sun Nov  6 08:49:47 1994", seconds(60), seconds(10), true},
      {"Sun, 06 Nov 1994 09:49:37 GMT", seconds(60), seconds(60), true},
      {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(60), seconds(0), true},
      {"Sun, 06 Nov 1994 08:49:47 PST junk", seconds(60), seconds(0), false},
  };
  for (const auto& c : cases) {
    auto [d, found] = RetryAfter(c.value, now, c.max);
    EXPECT_EQ(found, c.found) << c.value;
    EXPECT_EQ(d, c.want) << c.value;
  }
}

}  // namespace
}  // namespace pellucine::httpx
