/*
 * Tests sidecar discovery in a folder that mixes matching names with a sibling video's subtitle, a
 * wrong extension, a folder and a symlink, and tests the container, MIME and label mappings.
 */
#include "playback/sidecars.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

TEST(SidecarsTest, FindSidecars) {
  testsupport::TempDir dir;
  for (const char* name : {"Movie.mkv", "Movie.en.srt", "Movie.EN.forced.SRT", "Movie.fre.sdh.ass", "Movie.pt-BR.srt",
                           "Movie.zz.vtt", "Movie2.en.srt", "Movie.en.txt", "Movie.srt"}) {
    dir.WriteFile(name, "x");
  }
  std::filesystem::create_directory(dir / "Movie.subs.srt");
  ::symlink((dir / "Movie.en.srt").c_str(), (dir / "Movie.de.srt").c_str());

  std::string d = dir.path().string();
  auto found = FindSidecars(d + "/Movie.mkv");
  // The expected list is in byte order, so "Movie.EN..." sorts before "Movie.en...". The symlink,
  // the folder, Movie2's file and the .txt file are absent.
  std::vector<Sidecar> want = {
      {d + "/Movie.EN.forced.SRT", "en", "subrip", true}, {d + "/Movie.en.srt", "en", "subrip", false},
      {d + "/Movie.fre.sdh.ass", "fr", "ass", false},     {d + "/Movie.pt-BR.srt", "pt-BR", "subrip", false},
      {d + "/Movie.srt", "", "subrip", false},            {d + "/Movie.zz.vtt", "", "webvtt", false},
  };
  EXPECT_EQ(found, want);
  // A folder that cannot be opened gives an empty list rather than an error.
  EXPECT_TRUE(FindSidecars(d + "/gone/Movie.mkv").empty());
}

TEST(SidecarsTest, Containers) {
  EXPECT_EQ(containerOf(".MKV"), "mkv");
  EXPECT_EQ(containerOf(".m2ts"), "mpegts");
  EXPECT_EQ(containerOf(".flv"), "flv");
  EXPECT_EQ(MimeType(".flv"), "application/octet-stream");
  EXPECT_EQ(containerOf(""), "");
  EXPECT_EQ(MimeType(".mov"), "video/mp4");
  EXPECT_EQ(MimeType(".mkv"), "video/x-matroska");
  EXPECT_EQ(sidecarSubtitleLabels("cc.ger.en"), std::make_pair(std::string("de"), false));
}

}  // namespace
}  // namespace pellucine::playback
