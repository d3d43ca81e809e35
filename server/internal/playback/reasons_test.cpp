/*
 * Checks ReasonKind with sentences for every kind, note-only sentences that must give empty, and
 * one unknown sentence that falls to "other". Also checks shapeMatches on an empty shape, a
 * leading star, pieces out of order and several stars.
 */
#include "playback/reasons.h"

#include <gtest/gtest.h>

namespace pellucine::playback {
namespace {

TEST(ReasonsTest, Kinds) {
  struct Case {
    std::string sentence, kind;
  } cases[] = {
      {"client cannot decode hevc video", "video-format"},
      {"client cannot decode ac3 audio", "audio-format"},
      {"bitrate 6000 kb/s exceeds the client's 3000 kb/s", "bitrate"},
      {"3840x2160 exceeds the client's 1920x1080", "resolution"},
      {"8 audio channels exceed the client's 2", "audio-channels"},
      {"audio converted to EAC3 5.1, which keeps it surround", ""},
      {"dialogue boosted (medium)", ""},
      {"sound settings not applied: the server's ffmpeg has no alimiter filter", ""},
      {"Dolby Vision 7 is sent as its HDR10 base layer, which needs a remux", "video-format"},
      {"the server cannot convert Dolby Vision 5's colours, so they will be off", ""},
      {"client cannot play Dolby Vision 5", "video-format"},
      {"the screen cannot show HDR10", "video-format"},
      {"no video stream", "video-format"},
      {"subtitle burn-in requested", "subtitles"},
      {"selected audio track requires a remux", "audio-track"},
      {"audio track 2 (German) from the person's audio languages", "audio-track"},
      {"PCM audio is copied only in direct play of Matroska", "audio-format"},
      {"client cannot play the mkv container", "container"},
      {"something unforeseen", "other"},
  };
  // The sentence is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(ReasonKind(c.sentence), c.kind) << c.sentence;
}

TEST(ReasonsTest, Shapes) {
  // An empty shape has no star and an empty prefix, so every sentence starts with it.
  EXPECT_TRUE(shapeMatches("abc", ""));
  EXPECT_TRUE(shapeMatches("x video y", "*video"));
  // Both pieces occur, but "video" does not come after "audio", so the in-order search fails.
  EXPECT_FALSE(shapeMatches("video then audio", "*audio*video"));
  EXPECT_TRUE(shapeMatches("a b c", "a*b*c"));
}

}  // namespace
}  // namespace pellucine::playback
