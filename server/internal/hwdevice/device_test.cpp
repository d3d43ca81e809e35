/*
 * Table-driven tests of the adapter rules: each case names a backend, an optional index and a
 * system, with the expected refusal text, or an empty text for acceptance. A separate test checks
 * that Validate applies the rules of the build's kOS, here linux, and another that Index stores -1
 * and absent alike as absent.
 */
#include "hwdevice/device.h"

#include <gtest/gtest.h>

namespace pellucine::hwdevice {
namespace {

constexpr char kExplicit[] =
    "an explicit adapter requires nvenc, qsv, vaapi or amf; choose a hardware backend before its device";
constexpr char kRange[] = "hardware device must be -1 (default) or a nonnegative adapter index";

TEST(ValidateOnTest, Rules) {
  struct Case {
    std::string backend;
    std::optional<int64_t> index;
    std::string os;
    std::string want;  // empty: valid
  } cases[] = {
      {"Auto", std::nullopt, "linux", "unknown hardware backend \"Auto\""},
      {"cuda", 0, "linux", "unknown hardware backend \"cuda\""},
      {"", std::nullopt, "linux", ""},
      {"videotoolbox", -1, "darwin", ""},
      {"videotoolbox", 0, "darwin", kExplicit},
      {"software", 0, "linux", kExplicit},
      {"auto", 3, "windows", kExplicit},
      {"", 0, "linux", kExplicit},
      {"nvenc", 0, "darwin", ""},
      {"nvenc", 0, "linux", ""},
      {"nvenc", 2147483647, "windows", ""},
      {"nvenc", -2, "linux", kRange},
      {"nvenc", 2147483648LL, "linux", kRange},
      {"vaapi", -2, "darwin", kRange},  // the range check comes before the system check
      {"vaapi", 1, "darwin", "explicit vaapi render nodes are supported on Linux only"},
      {"vaapi", 1, "linux", ""},
      {"qsv", 1, "linux", ""},
      {"qsv", 1, "windows", ""},
      {"qsv", 1, "darwin", "explicit qsv adapter indices are supported on Windows and Linux only"},
      {"amf", 0, "windows", ""},
      {"amf", 0, "linux", "explicit amf adapter indices are supported on Windows only"},
      {"amf", std::nullopt, "linux", ""},
  };
  for (const auto& c : cases) {
    auto got = ValidateOn(c.backend, c.index, c.os);
    // The label, such as "nvenc/-2/linux" or "amf/none/linux", tags each failure with the case it
    // came from.
    std::string label = c.backend + "/" + (c.index ? std::to_string(*c.index) : "none") + "/" + c.os;
    if (c.want.empty()) {
      // On an unexpected failure the message is printed, so the broken rule shows in the output.
      EXPECT_TRUE(got) << label << ": " << got.error().message();
    } else {
      // ASSERT_FALSE leaves the whole test at the first case that passes when it should fail, so
      // the message is compared only for results that did fail.
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().message(), c.want) << label;
    }
  }
}

TEST(ValidateTest, AppliesTheLinuxRules) {
  // These hold only while kOS is "linux": vaapi and qsv take explicit indices there, amf does not.
  EXPECT_TRUE(Validate("vaapi", 0));
  EXPECT_TRUE(Validate("qsv", 1));
  auto amf = Validate("amf", 0);
  ASSERT_FALSE(amf);
  EXPECT_EQ(amf.error().message(), "explicit amf adapter indices are supported on Windows only");
}

TEST(IndexTest, DefaultIsAbsent) {
  EXPECT_EQ(Index(-1), std::nullopt);
  EXPECT_EQ(Index(std::nullopt), std::nullopt);
  EXPECT_EQ(Index(0), std::optional<int64_t>(0));
  EXPECT_EQ(Index(7), std::optional<int64_t>(7));
}

}  // namespace
}  // namespace pellucine::hwdevice
