/*
 * Tests the capabilities record's JSON shape, the time format, the transcoder.json cache and the
 * cache key built from a real executable. Records are serialized through nlohmann's ordered_json,
 * so key order can be checked as well as key presence. The cache tests write and read real files
 * in a temporary directory, and the key tests run small shell scripts or the ffmpeg found on PATH.
 */
#include "playback/capabilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace pellucine::playback {
namespace {

using json = nlohmann::ordered_json;

// Every field is non-empty and non-zero, so the key is never None() and storeCaps really writes
// the file.
capsKey Key(std::string pref) {
  capsKey k;
  k.Revision = kCapsRevision;
  k.Device = -1;
  k.Path = "/usr/bin/ffmpeg";
  k.Size = 1234;
  k.ModTime = 99;
  k.Version = "ffmpeg version 5.1";
  k.Pref = std::move(pref);
  return k;
}

// Sets internal fields, an audio flag and two diagnostics, one with an explicit device, so that a
// cache round trip covers everything the record's own JSON leaves out.
Capabilities Detected() {
  Capabilities c = defaultCaps();
  c.FFmpeg = "ffmpeg";
  c.Encoders = {"libx264", "h264_vaapi"};
  c.Encoder = "h264_vaapi";
  c.HWAccel = "vaapi";
  c.LibASS = true;
  c.zscale = true;
  c.gpuToneMap = true;
  c.audio.NoDialogueEnhance = true;
  // 1700000000 s plus 250 ms gives a time with a fractional second, so the cached "detected" value
  // must keep sub-second precision to compare equal.
  c.Detected = core::TimePoint(std::chrono::seconds(1700000000) + std::chrono::milliseconds(250));
  c.Diagnostics.push_back({"h264_vaapi", "encode", true, std::nullopt, "", 0});
  c.Diagnostics.push_back({"hevc_vaapi", "encode", false, 2, "boom", 0});
  return c;
}

TEST(CapabilitiesTest, JSONLeavesOutDiagnosticsAndInternals) {
  Capabilities c = Detected();
  json j = c;
  EXPECT_FALSE(j.contains("diagnostics"));
  EXPECT_FALSE(j.contains("zscale"));
  EXPECT_FALSE(j.contains("audio"));
  EXPECT_FALSE(j.contains("hevcEncoder"));
  EXPECT_FALSE(j.contains("speed4k"));
  EXPECT_FALSE(j.contains("device"));
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The public JSON keeps a fixed key order, which ordered_json preserves from to_json.
  EXPECT_EQ(keys, (std::vector<std::string>{"ffmpeg", "encoders", "encoder", "hwaccel", "maxHeight", "gpuFilters",
                                            "toneMap", "libass", "overlay", "detected", "doviToneMap"}));
  json empty = defaultCaps();
  // defaultCaps has no encoders, and the list must still come out as an empty array, never null.
  EXPECT_TRUE(empty["encoders"].is_array());
  EXPECT_TRUE(empty["encoders"].empty());
}

TEST(CapabilitiesTest, TimeRoundTrip) {
  // With 123456789 ns in the fraction, the round trip shows that FormatTime writes all nine digits
  // and ParseTime reads them back.
  core::TimePoint t(std::chrono::nanoseconds(1700000000123456789LL));
  std::string text = FormatTime(t);
  EXPECT_NE(text.find(".123456789"), std::string::npos) << text;
  EXPECT_EQ(ParseTime(text), t);
  EXPECT_EQ(FormatTime(core::TimePoint{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(ParseTime("0001-01-01T00:00:00Z"), core::TimePoint{});
  // Offsets are normalized: 03:04:05 at +01:00 is the same instant as 02:04:05 UTC.
  EXPECT_EQ(ParseTime("2024-01-02T03:04:05+01:00"), ParseTime("2024-01-02T02:04:05Z"));
  EXPECT_FALSE(ParseTime("yesterday"));
}

TEST(CapabilitiesTest, CacheRoundTripRestoresInternalsAndDiagnostics) {
  testsupport::TempDir dir;
  std::string path = (dir / "transcoder.json").string();
  Capabilities c = Detected();
  storeCaps(path, Key("auto"), c);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The cache is readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto loaded = loadCaps(path, Key("auto"));
  ASSERT_TRUE(loaded);
  // The defaulted operator== compares every member, so this covers the internal fields and the
  // diagnostics as well.
  EXPECT_EQ(*loaded, c);

  // The file's "caps" never carries diagnostics or internals; they travel under their own keys.
  std::ifstream in(path);
  json file = json::parse(in);
  std::vector<std::string> keys;
  for (auto& [k, v] : file.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "caps", "zscale", "gpuToneMap", "doviStrip", "audioFilters",
                                            "diagnostics"}));
  EXPECT_FALSE(file["caps"].contains("diagnostics"));
  EXPECT_EQ(file["audioFilters"], json::parse(R"({"noDialogueEnhance":true})"));
  // No temporary files left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CapabilitiesTest, CacheMisses) {
  testsupport::TempDir dir;
  std::string path = (dir / "transcoder.json").string();
  storeCaps(path, Key("auto"), Detected());

  EXPECT_FALSE(loadCaps(path, Key("videotoolbox")));  // another preference
  capsKey touched = Key("auto");
  // A one-nanosecond change in the modification time is enough to miss the cache.
  touched.ModTime++;
  EXPECT_FALSE(loadCaps(path, touched));
  EXPECT_FALSE(loadCaps(path, capsKey{}));  // no key
  EXPECT_FALSE(loadCaps("", Key("auto")));

  Capabilities no_encoder = Detected();
  no_encoder.Encoder = "";
  storeCaps(path, Key("auto"), no_encoder);
  // A record without a selected encoder is never served back from the cache.
  EXPECT_FALSE(loadCaps(path, Key("auto")));

  dir.WriteFile("transcoder.json", "{not json");
  // A file that does not parse is a miss, not an error.
  EXPECT_FALSE(loadCaps(path, Key("auto")));

  std::string other = (dir / "never.json").string();
  storeCaps(other, capsKey{}, Detected());
  // A None key is never written, so no file appears.
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST(CapabilitiesTest, KeyFollowsTheExecutable) {
  testsupport::TempDir dir;
  // The script prints its version with surrounding spaces and a second line; the key keeps only
  // the trimmed first line.
  auto tool = dir.WriteFile("ffmpeg", "#!/bin/sh\necho '  ffmpeg version test-1  '\necho second line\n");
  ::chmod(tool.c_str(), 0755);
  core::Context ctx;

  capsKey k = capsKeyForDevice(ctx, tool.string(), "auto", std::nullopt);
  ASSERT_FALSE(k.None());
  EXPECT_EQ(k.Revision, 5);
  EXPECT_EQ(k.Device, -1);
  EXPECT_EQ(k.Path, tool.string());
  EXPECT_EQ(k.Version, "ffmpeg version test-1");
  EXPECT_EQ(k.Pref, "auto");
  EXPECT_EQ(capsKeyForDevice(ctx, tool.string(), "vaapi", 2).Device, 2);

  // Touching the executable changes the key.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  // Sets only the modification time, to 1000 s after the epoch, and leaves the access time alone.
  ASSERT_EQ(::utimensat(AT_FDCWD, tool.c_str(), times, 0), 0);
  EXPECT_NE(capsKeyForDevice(ctx, tool.string(), "auto", std::nullopt), k);

  // A path that does not exist gives the "no key" value.
  EXPECT_TRUE(capsKeyForDevice(ctx, (dir / "missing").string(), "auto", std::nullopt).None());
}

TEST(CapabilitiesTest, BareNameResolvesOnPath) {
  core::Context ctx;
  // Needs an ffmpeg on PATH; the bare name must resolve to an absolute path ending in /ffmpeg.
  capsKey k = capsKeyForDevice(ctx, "ffmpeg", "auto", std::nullopt);
  ASSERT_FALSE(k.None());
  EXPECT_TRUE(k.Path.starts_with("/")) << k.Path;
  EXPECT_TRUE(k.Path.ends_with("/ffmpeg")) << k.Path;
  EXPECT_TRUE(k.Version.starts_with("ffmpeg version")) << k.Version;
}

}  // namespace
}  // namespace pellucine::playback
