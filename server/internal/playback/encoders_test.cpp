/*
 * Pins the encoder table's order, the backend and codec lookups, and where rate values land in the
 * argument lists.
 */
#include "playback/encoders.h"

#include <gtest/gtest.h>

namespace pellucine::playback {
namespace {

using V = std::vector<std::string>;

TEST(EncodersTest, TableOrderAndBackends) {
  V names;
  for (const auto& e : encoderTable()) names.push_back(e.Name);
  EXPECT_EQ(names, (V{"libx264", "h264_videotoolbox", "hevc_videotoolbox", "h264_nvenc", "hevc_nvenc", "h264_qsv",
                      "hevc_qsv", "h264_vaapi", "hevc_vaapi", "h264_amf", "hevc_amf"}));
  EXPECT_EQ(hwaccelOf("h264_videotoolbox"), "videotoolbox");
  EXPECT_EQ(hwaccelOf("av1_nvenc"), "nvenc");
  EXPECT_EQ(hwaccelOf("av1_qsv"), "qsv");
  EXPECT_EQ(hwaccelOf("libx265"), "software");
  EXPECT_EQ(hwaccelOf(""), "software");
  EXPECT_EQ(encoderOn("vaapi", "hevc")->Name, "hevc_vaapi");
  EXPECT_FALSE(encoderOn("software", "hevc"));
}

TEST(EncodersTest, RateArguments) {
  EXPECT_EQ(H264RateArgs("libx264", 8000000),
            (V{"-preset", "veryfast", "-crf", "22", "-maxrate", "8000000", "-bufsize", "16000000", "-profile:v", "high"}));
  EXPECT_TRUE(H264RateArgs("hevc_nvenc", 8000000).empty());
  EXPECT_TRUE(H264RateArgs("mystery", 8000000).empty());
  EXPECT_EQ(H264RateArgs("h264_vaapi", 1000), (V{"-b:v", "1000", "-maxrate", "1000", "-bufsize", "2000"}));
  // Index 7 is the profile value, after the -b:v, -maxrate and -bufsize pairs and "-profile:v".
  V vt = findEncoder("hevc_videotoolbox")->Rate("1", "2", "main10");
  EXPECT_EQ(vt[7], "main10");
  EXPECT_EQ(V(vt.end() - 2, vt.end()), (V{"-realtime", "true"}));
}

TEST(EncodersTest, EncoderArgsChooseRateByHeight) {
  struct Case {
    int height;
    std::string rate;
  } cases[] = {{2160, "20000000"}, {1080, "8000000"}, {720, "4000000"}, {480, "2000000"}};
  for (const auto& c : cases) {
    // In the h264_nvenc row, index 5 is the -b:v value, after "-preset p4 -rc vbr -b:v".
    V a = encoderArgs("h264_nvenc", 0, c.height, false);
    EXPECT_EQ(a[5], c.rate) << c.height;
  }
  // Index 11 of hevc_nvenc is the profile, so ten_bit must give "main10"; libsvtav1 is outside the
  // table and gets only -b:v.
  EXPECT_EQ(encoderArgs("hevc_nvenc", 5, 0, true)[11], "main10");
  EXPECT_EQ(encoderArgs("libsvtav1", 5, 0, false), (V{"-b:v", "5"}));
}

}  // namespace
}  // namespace pellucine::playback
