/*
 * Checks Encode and Parse: exact key order and the omission of empty fields, a full extended round
 * trip, loss of detail fields without "extra", tolerance of unknown keys and unmatched extra
 * entries, rejection of malformed records, and UTF-8 replacement.
 */
#include "probe/media_info.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pellucine::probe {
namespace {

// Fills every field, including the detail fields and each audio flag on its own stream, so that
// equality after a round trip covers them all. The second chapter has endMs 0 and no title, which
// checks that zero times are still written.
MediaInfo Extended() {
  MediaInfo m;
  m.Container = "matroska";
  m.FormatName = "matroska,webm";
  m.DurationMs = 5000;
  m.BitRate = 800000;
  m.Size = 500000;
  VideoStream v;
  v.Index = 0;
  v.Codec = "hevc";
  v.Profile = "Main 10";
  v.Width = 3840;
  v.Height = 2160;
  v.FrameRate = 23.976;
  v.PixelFormat = "yuv420p10le";
  v.BitDepth = 10;
  v.HDR = "dolbyvision";
  v.DVProfile = 8;
  v.DVCompat = 1;
  v.DVLevel = 6;
  v.CodecTag = "hvc1";
  v.FieldOrder = "progressive";
  v.Detailed = true;
  v.Default = true;
  m.Video.push_back(v);
  // The braced values follow AudioStream's field order: Index, Codec, Profile, Channels,
  // ChannelLayout, SampleRate, BitRate, Language, Title, Default, Commentary, Descriptive.
  m.Audio.push_back({1, "eac3", "", 6, "5.1(side)", 48000, 640000, "eng", "Main", true, false, false});
  m.Audio.push_back({2, "aac", "LC", 2, "stereo", 48000, 0, "eng", "Director", false, true, false});
  m.Audio.push_back({3, "aac", "", 2, "", 0, 0, "", "", false, false, true});
  m.Subtitles.push_back({4, "hdmv_pgs_subtitle", "fre", "", false, true, true});
  m.StartUs = 1400000;
  m.Chapters = {{0, 90000, "Opening"}, {90000, 0, ""}};
  m.Extended = true;
  return m;
}

TEST(MediaInfoTest, EncodesKeysInOrderAndOmitsEmptyOnes) {
  MediaInfo m;
  m.Container = "mov";
  m.FormatName = "mov,mp4,m4a,3gp,3g2,mj2";
  m.DurationMs = 2000;
  VideoStream v;
  v.Codec = "h264";
  v.Width = 64;
  v.Height = 36;
  v.FrameRate = 25;
  v.CodecTag = "avc1";  // not written: the stream is not Detailed
  m.Video.push_back(v);
  m.Audio.push_back({1, "aac", "", 2, "", 0, 0, "", "", true, false, false});
  // The expected text shows frameRate 25 as an integer, bitRate and size left out because they are
  // zero, and an empty subtitles array kept.
  EXPECT_EQ(*Encode(m),
            R"({"container":"mov","formatName":"mov,mp4,m4a,3gp,3g2,mj2","durationMs":2000,)"
            R"("video":[{"index":0,"codec":"h264","width":64,"height":36,"frameRate":25,"default":false}],)"
            R"("audio":[{"index":1,"codec":"aac","channels":2,"default":true}],"subtitles":[]})");

  // With no Detailed video and no flagged audio, "extra" holds only startUs 0 and an empty
  // chapters list.
  m.Extended = true;
  auto text = *Encode(m);
  EXPECT_TRUE(text.ends_with(R"("subtitles":[],"extra":{"startUs":0,"chapters":[]}})")) << text;
}

TEST(MediaInfoTest, ExtendedRecordRoundTrips) {
  MediaInfo m = Extended();
  auto text = Encode(m);
  ASSERT_TRUE(text);
  auto extra = nlohmann::ordered_json::parse(*text)["extra"];
  // Only the Detailed video stream and audio streams 2 and 3, which carry flags, get extra
  // entries.
  EXPECT_EQ(extra["video"].dump(), R"([{"index":0,"codecTag":"hvc1","dvCompat":1,"dvLevel":6,"fieldOrder":"progressive"}])");
  EXPECT_EQ(extra["audio"].dump(), R"([{"index":2,"commentary":true},{"index":3,"descriptive":true}])");
  auto back = Parse(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, m);
}

TEST(MediaInfoTest, ParseWithoutExtensionLeavesDetailsUnknown) {
  MediaInfo m = Extended();
  m.Extended = false;
  // Encoding with Extended false drops "extra", so Parse can only recover the top-level fields.
  auto back = Parse(*Encode(m));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->Extended);
  EXPECT_EQ(back->StartUs, 0);
  EXPECT_TRUE(back->Chapters.empty());
  ASSERT_EQ(back->Video.size(), 1u);
  EXPECT_FALSE(back->Video[0].Detailed);
  EXPECT_EQ(back->Video[0].CodecTag, "");
  EXPECT_EQ(back->Video[0].DVProfile, 8) << "top-level fields are kept";
  EXPECT_FALSE(back->Audio[1].Commentary);
}

TEST(MediaInfoTest, ParseIgnoresUnknownKeysAndUnmatchedEntries) {
  // Audio index 7 and video index 3 match no stream and are ignored. A null subtitles list reads
  // as empty.
  auto m = Parse(R"({"container":"matroska","future":{"x":1},"video":[],
      "audio":[{"index":1,"codec":"aac","channels":2,"default":false},{"index":2,"codec":"ac3","channels":6,"default":true}],
      "subtitles":null,
      "extra":{"startUs":5,"chapters":[],"audio":[{"index":7,"commentary":true}],"video":[{"index":3,"codecTag":"x"}]}})");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(m->Extended);
  EXPECT_EQ(m->StartUs, 5);
  EXPECT_FALSE(m->Audio[0].Commentary);
  EXPECT_FALSE(m->Audio[1].Commentary);
  EXPECT_TRUE(m->Subtitles.empty());
}

TEST(MediaInfoTest, ParseRejectsWhatIsNoRecord) {
  // The cases, in order: parse errors for the empty and truncated text, non-objects, a string
  // where a number belongs, a video object instead of a list, and a non-object "extra".
  for (const char* bad : {"", "{", "[]", "null", R"({"durationMs":"long"})", R"({"video":{}})", R"({"extra":3})"}) {
    EXPECT_FALSE(Parse(bad)) << bad;
  }
}

TEST(MediaInfoTest, InvalidUTF8NeverThrows) {
  MediaInfo m;
  m.Audio.push_back({1, "aac", "", 2, "", 0, 0, "", "Bad \xff\xfe title", false, false, false});
  auto text = Encode(m);
  ASSERT_TRUE(text);
  auto back = Parse(*text);
  ASSERT_TRUE(back);
  // Each of the two invalid bytes became one U+FFFD (EF BF BD) when encoded.
  EXPECT_EQ(back->Audio[0].Title, "Bad \xEF\xBF\xBD\xEF\xBF\xBD title");
  // Parse replaces invalid bytes before decoding, so raw bad input is accepted too.
  EXPECT_TRUE(Parse("{\"container\":\"mkv\xff\"}"));
}

}  // namespace
}  // namespace pellucine::probe
