/*
 * Checks the prober at two levels: FromFFprobeJSON and SubtitleKind against hand-written ffprobe
 * answers, and Prober's methods against clips built once per suite in a temporary directory. The
 * JSON cases pin how text numbers are read, rounded or zeroed and which streams are dropped. The
 * file cases run ffprobe itself, and the failure cases give Prober::Path small shell scripts to
 * check error wording and how RanOnFile tells failures of the file from failures of the machine.
 */
#include "probe/probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "ffexec/cmd.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace pellucine::probe {
namespace {

using testsupport::ClipOptions;
using testsupport::TempDir;

// One ffprobe answer with a single stream s (a JSON object text).
MediaInfo OneStream(const std::string& s, const std::string& format = R"({"format_name":"matroska,webm"})") {
  // Wraps s in a full answer so each case tests one stream; a failed reduce is reported and yields
  // an empty record, so the caller's size assertion fails instead of indexing nothing.
  auto m = FromFFprobeJSON(R"({"format":)" + format + R"(,"streams":[)" + s + "]}");
  EXPECT_TRUE(m) << m.error().message();
  return m.value_or(MediaInfo{});
}

TEST(ProbeReduceTest, FormatFields) {
  struct Case {
    std::string format, container;
    int64_t duration_ms, start_us, bit_rate;
  };
  // Container is the first name in format_name, and seconds become rounded integers: 12.3456 s is
  // 12345.6 ms, kept as 12346, and 0.0000005 s is 0.5 us, kept as 1. "N/A" and the non-integer bit
  // rate "12.5" both count as 0, and bare JSON numbers read like text: 2.0005 s gives 2001 ms.
  std::vector<Case> cases = {
      {R"({"format_name":"mov,mp4,m4a,3gp,3g2,mj2","duration":"12.3456","start_time":"0.0000005","bit_rate":"800"})",
       "mov", 12346, 1, 800},
      {R"({"format_name":"matroska,webm","duration":"N/A","bit_rate":"12.5"})", "matroska", 0, 0, 0},
      {R"({"format_name":"mpegts","duration":2.0005,"start_time":1.4,"bit_rate":1000})", "mpegts", 2001, 1400000, 1000},
  };
  for (const auto& c : cases) {
    auto m = FromFFprobeJSON(R"({"format":)" + c.format + "}");
    ASSERT_TRUE(m) << c.format;
    EXPECT_EQ(m->Container, c.container);
    EXPECT_EQ(m->DurationMs, c.duration_ms) << c.format;
    EXPECT_EQ(m->StartUs, c.start_us) << c.format;
    EXPECT_EQ(m->BitRate, c.bit_rate) << c.format;
    EXPECT_TRUE(m->Extended);
    EXPECT_TRUE(m->Video.empty() && m->Audio.empty() && m->Subtitles.empty());
  }
  // A bare array is valid JSON but no object, so it fails too.
  EXPECT_FALSE(FromFFprobeJSON("not json"));
  EXPECT_FALSE(FromFFprobeJSON("[]"));
}

TEST(ProbeReduceTest, VideoFields) {
  struct Case {
    std::string stream;
    double rate;
    int depth;
    std::string hdr, tag;
    int dv_profile = 0, dv_compat = 0, dv_level = 0;
  };
  // Frame rates are rounded to three decimals (24000/1001 is 23.97602..., kept as 23.976), and a
  // 0/0 average falls back to r_frame_rate. Bit depth comes from a 10-bit pix_fmt or from
  // bits_per_raw_sample; plain yuv420p gives 0, not 8. Tags are lowered, and the bracketed
  // "[0][0][0][0]" form gives an empty tag.
  std::vector<Case> cases = {
      {R"({"codec_type":"video","avg_frame_rate":"24000/1001","pix_fmt":"yuv420p","codec_tag_string":"avc1"})", 23.976,
       0, "", "avc1"},
      {R"({"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"25/1","pix_fmt":"yuv420p10le","codec_tag_string":"HEV1"})",
       25, 10, "", "hev1"},
      {R"({"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"0/0","bits_per_raw_sample":"8","codec_tag_string":"[0][0][0][0]"})",
       0, 8, "", ""},
      {R"({"codec_type":"video","color_transfer":"smpte2084","bits_per_raw_sample":"x"})", 0, 0, "hdr10", ""},
      {R"({"codec_type":"video","color_transfer":"arib-std-b67"})", 0, 0, "hlg", ""},
      {R"({"codec_type":"video","color_transfer":"smpte2084","side_data_list":[{"side_data_type":"Mastering display metadata"},
          {"side_data_type":"DOVI configuration record","dv_profile":8,"dv_bl_signal_compatibility_id":1,"dv_level":6.9}]})",
       0, 0, "dolbyvision", "", 8, 1, 6},
      {R"({"codec_type":"video","side_data_list":[{"side_data_type":"Dolby Vision RPU","dv_profile":"5"}]})", 0, 0,
       "dolbyvision", ""},
  };
  for (const auto& c : cases) {
    auto m = OneStream(c.stream);
    ASSERT_EQ(m.Video.size(), 1u) << c.stream;
    const auto& v = m.Video[0];
    EXPECT_DOUBLE_EQ(v.FrameRate, c.rate) << c.stream;
    EXPECT_EQ(v.BitDepth, c.depth) << c.stream;
    EXPECT_EQ(v.HDR, c.hdr) << c.stream;
    EXPECT_EQ(v.CodecTag, c.tag) << c.stream;
    // The DOVI configuration record sets "dolbyvision" over "hdr10" and supplies profile,
    // compatibility and level, with 6.9 truncated to 6; an RPU entry alone marks Dolby Vision but
    // leaves all three at 0.
    EXPECT_EQ(std::tuple(v.DVProfile, v.DVCompat, v.DVLevel), std::tuple(c.dv_profile, c.dv_compat, c.dv_level));
    EXPECT_TRUE(v.Detailed);
  }
  // An attached picture and a data stream are both left out of Video.
  EXPECT_TRUE(OneStream(R"({"codec_type":"video","disposition":{"attached_pic":1}})").Video.empty());
  EXPECT_TRUE(OneStream(R"({"codec_type":"data"})").Video.empty());
}

TEST(ProbeReduceTest, AudioSubtitlesChaptersAndLenientValues) {
  // Lenient reads: index and sample rate as text, a bit_rate of "bad" as 0, a non-string tag
  // ignored, flags as 1 or "1". Chapter seconds round to milliseconds (0.0005 s to 1 ms, 90.0004 s
  // to 90000 ms), a start of "x" becomes 0, and titles are trimmed.
  auto m = FromFFprobeJSON(R"({"streams":[
      {"index":"1","codec_type":"audio","codec_name":"ac3","channels":6,"sample_rate":"48000","bit_rate":"bad",
       "tags":{"language":"eng","title":"Comm\u00e9ntary","LANGUAGE":"x","extra":7},
       "disposition":{"default":1,"comment":1,"visual_impaired":"1"}},
      {"index":2,"codec_type":"subtitle","codec_name":"hdmv_pgs_subtitle","disposition":{"forced":1}},
      {"index":3,"codec_type":"subtitle","codec_name":"subrip","tags":{"title":"Bad )" "\xff" R"("}},
      {"index":4,"codec_type":"subtitle","codec_name":"eia_608"}],
    "chapters":[{"start_time":"0.0005","end_time":"90.0004","tags":{"title":"  Opening  "}},
                {"start_time":"x","end_time":"100"}]})");
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->Audio.size(), 1u);
  const auto& a = m->Audio[0];
  EXPECT_EQ(a.Index, 1);
  EXPECT_EQ(a.Channels, 6);
  EXPECT_EQ(a.SampleRate, 48000);
  EXPECT_EQ(a.BitRate, 0);
  // The lower-case language tag wins over the upper-case LANGUAGE one.
  EXPECT_EQ(a.Language, "eng");
  EXPECT_EQ(a.Title, "Comm\u00e9ntary");
  EXPECT_TRUE(a.Default && a.Commentary && a.Descriptive);
  // All three subtitles are kept, eia_608 too although SubtitleKind gives it no kind; Image holds
  // only for the bitmap codec.
  ASSERT_EQ(m->Subtitles.size(), 3u);
  EXPECT_TRUE(m->Subtitles[0].Image);
  EXPECT_TRUE(m->Subtitles[0].Forced);
  EXPECT_FALSE(m->Subtitles[1].Image);
  EXPECT_EQ(m->Subtitles[1].Title, "Bad \xEF\xBF\xBD");
  EXPECT_FALSE(m->Subtitles[2].Image);
  ASSERT_EQ(m->Chapters.size(), 2u);
  EXPECT_EQ(m->Chapters[0], (Chapter{1, 90000, "Opening"}));
  EXPECT_EQ(m->Chapters[1], (Chapter{0, 100000, ""}));
}

TEST(ProbeReduceTest, SubtitleKind) {
  for (auto [codec, want] : std::vector<std::pair<std::string, std::string>>{
           {"subrip", "text"}, {"ass", "text"}, {"mov_text", "text"}, {"webvtt", "text"}, {"hdmv_pgs_subtitle", "image"},
           {"dvd_subtitle", "image"}, {"xsub", "image"}, {"eia_608", ""}, {"", ""}}) {
    EXPECT_EQ(SubtitleKind(codec), want) << codec;
  }
}

// Clips made once for the whole suite.
class ProbeFileTest : public ::testing::Test {
 protected:
  // dir_ is static, so every test reads the same three clips, built once here and removed in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ClipOptions feature;
    feature.color_transfer = "smpte2084";
    feature.interlaced = true;
    feature.gop = 25;
    // The second title carries two invalid bytes so the probe test can check that each one is
    // replaced.
    feature.audio = {{"aac", 2, "eng", "Main", true, false, false},
                     {"ac3", 6, "eng", "Comm \xff\xfe", false, true, false},
                     {"aac", 1, "fre", "", false, false, true}};
    feature.subtitles = {{"srt", "fre", "Forced", false, true}, {"ass", "eng", "", true, false}};
    // Padded titles and cover art let the probe test check trimming and that an attached picture
    // is no video stream.
    feature.chapters = {{0, 1000, " Opening "}, {1000, 2000, "Main"}};
    feature.cover_art = true;
    testsupport::MakeClip(dir_->path(), "feature.mkv", feature);

    // A 10-bit HEVC clip in MP4 with HLG transfer and an hvc1 tag, so bit depth, HDR kind and tag
    // are read from a real file.
    ClipOptions hlg;
    hlg.video_codec = "libx265";
    hlg.pix_fmt = "yuv420p10le";
    hlg.color_transfer = "arib-std-b67";
    hlg.video_tag = "hvc1";
    hlg.seconds = 1;
    hlg.subtitles = {{"mov_text", "eng", "", false, false}};
    hlg.cover_art = true;
    testsupport::MakeClip(dir_->path(), "hlg.mp4", hlg);

    // An MPEG-TS clip, whose container starts late, for StartTime and Keyframes.
    ClipOptions ts;
    ts.gop = 25;
    testsupport::MakeClip(dir_->path(), "clip.ts", ts);

  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return (dir_->path() / name).string(); }

  static TempDir* dir_;
  Prober prober_;
  core::Context ctx_;
};

TempDir* ProbeFileTest::dir_ = nullptr;

TEST_F(ProbeFileTest, FeatureWithChaptersCoverAndSubtitles) {
  auto m = prober_.Probe(ctx_, Path("feature.mkv"));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Container, "matroska");
  EXPECT_EQ(m->FormatName, "matroska,webm");
  EXPECT_NEAR(static_cast<double>(m->DurationMs), 2000, 100);
  EXPECT_GT(m->Size, 0);
  EXPECT_TRUE(m->Extended);

  ASSERT_EQ(m->Video.size(), 1u) << "the attached picture is no video stream";
  const auto& v = m->Video[0];
  EXPECT_EQ(v.Codec, "h264");
  EXPECT_EQ(std::tuple(v.Width, v.Height), std::tuple(64, 36));
  EXPECT_DOUBLE_EQ(v.FrameRate, 25);
  EXPECT_EQ(v.HDR, "hdr10");
  // The clip is interlaced, so field order is neither empty nor progressive.
  EXPECT_NE(v.FieldOrder, "");
  EXPECT_NE(v.FieldOrder, "progressive");
  EXPECT_TRUE(v.Default);

  ASSERT_EQ(m->Audio.size(), 3u);
  EXPECT_EQ(m->Audio[0].Language, "eng");
  EXPECT_TRUE(m->Audio[0].Default);
  EXPECT_EQ(m->Audio[1].Codec, "ac3");
  EXPECT_EQ(m->Audio[1].Channels, 6);
  EXPECT_TRUE(m->Audio[1].Commentary);
  EXPECT_EQ(m->Audio[1].Title, "Comm \xEF\xBF\xBD\xEF\xBF\xBD") << "invalid UTF-8 in a tag is replaced";
  EXPECT_TRUE(m->Audio[2].Descriptive);
  EXPECT_EQ(m->Audio[2].Language, "fre");

  ASSERT_EQ(m->Subtitles.size(), 2u);
  EXPECT_EQ(m->Subtitles[0].Codec, "subrip");
  EXPECT_TRUE(m->Subtitles[0].Forced);
  EXPECT_EQ(m->Subtitles[0].Title, "Forced");
  EXPECT_EQ(m->Subtitles[1].Codec, "ass");
  EXPECT_TRUE(m->Subtitles[1].Default);
  EXPECT_FALSE(m->Subtitles[1].Image);

  // Titles come back trimmed both in Probe's record and from Chapters alone.
  std::vector<Chapter> want = {{0, 1000, "Opening"}, {1000, 2000, "Main"}};
  EXPECT_EQ(m->Chapters, want);
  auto chapters = prober_.Chapters(ctx_, Path("feature.mkv"));
  ASSERT_TRUE(chapters);
  EXPECT_EQ(*chapters, want);

  // The stored form gives back the very same record.
  auto back = Parse(*Encode(*m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *m);
}

TEST_F(ProbeFileTest, TenBitHLGWithCodecTagAndCover) {
  auto m = prober_.Probe(ctx_, Path("hlg.mp4"));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Container, "mov");
  ASSERT_EQ(m->Video.size(), 1u) << "the cover is no video stream";
  EXPECT_EQ(m->Video[0].Codec, "hevc");
  EXPECT_EQ(m->Video[0].HDR, "hlg");
  EXPECT_EQ(m->Video[0].BitDepth, 10);
  EXPECT_EQ(m->Video[0].CodecTag, "hvc1");
  ASSERT_EQ(m->Subtitles.size(), 1u);
  EXPECT_EQ(m->Subtitles[0].Codec, "mov_text");
}

TEST_F(ProbeFileTest, StartTimeAndKeyframesFromContainerStart) {
  auto start = prober_.StartTime(ctx_, Path("clip.ts"));
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_GT(*start, 1000000) << "MPEG-TS starts late";
  // Keyframes are measured from the container start, so despite the late start they land at 0 and
  // 1 s.
  auto keys = prober_.Keyframes(ctx_, Path("clip.ts"));
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_EQ(*keys, (std::vector<int64_t>{0, 1000000}));
}

TEST_F(ProbeFileTest, VideoPacketsInAnInterval) {
  std::vector<Packet> packets;
  // Two seconds at 25 fps give 50 packets, and with a GOP of 25 exactly two keyframes, the first
  // packet one of them.
  auto st = prober_.VideoPackets(ctx_, Path("feature.mkv"), 0, 2000000, [&](const Packet& p) {
    packets.push_back(p);
    return true;
  });
  ASSERT_TRUE(st) << st.error().message();
  ASSERT_EQ(packets.size(), 50u);
  int keys = 0;
  for (const auto& p : packets) keys += p.Key;
  EXPECT_EQ(keys, 2);
  EXPECT_TRUE(packets[0].Key);

  // A callback answering false stops the feed after one packet, and stopping early counts as
  // success.
  int calls = 0;
  st = prober_.VideoPackets(ctx_, Path("feature.mkv"), 0, 2000000, [&](const Packet&) {
    ++calls;
    return false;
  });
  EXPECT_TRUE(st);
  EXPECT_EQ(calls, 1);
}

TEST_F(ProbeFileTest, FailuresNameTheirCause) {
  auto broken = dir_->WriteFile("broken.mkv", std::string(4096, '\x01'));
  auto m = prober_.Probe(ctx_, broken.string());
  ASSERT_FALSE(m);
  // The message is "ffprobe: " and the first line of standard error, without exit-status wording;
  // the exit code stays readable through ExitStatusOf.
  EXPECT_TRUE(m.error().message().starts_with("ffprobe: ")) << m.error().message();
  EXPECT_EQ(m.error().message().find('\n'), std::string::npos) << "only the first line of standard error";
  EXPECT_EQ(m.error().message().find("exited"), std::string::npos);
  EXPECT_TRUE(ffexec::RanOnFile(m.error(), "Invalid data"));
  EXPECT_EQ(ffexec::ExitStatusOf(m.error())->Code, 1);

  // A relative name that looks like an option stays a file name.
  auto keys = prober_.Keyframes(ctx_, "-h");
  ASSERT_FALSE(keys);
  // The path reaches ffprobe as file:-h, so it is never parsed as an option.
  EXPECT_NE(keys.error().message().find("file:-h"), std::string::npos) << keys.error().message();

  // A context cancelled before the call fails the probe with the context's message under the
  // ffprobe prefix.
  auto [ctx, cancel] = core::Context::WithCancel(ctx_);
  cancel();
  m = prober_.Probe(ctx, Path("feature.mkv"));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "ffprobe: context canceled");
}

// Which failures ffprobe had on the file itself and which the machine had.
TEST_F(ProbeFileTest, RanOnFileTellsTheFileFromTheMachine) {
  auto broken = dir_->WriteFile("ran/broken.mkv", std::string(4096, '\x02'));
  // Writes an executable sh script under ran/ to run as ffprobe.
  auto tool = [&](const std::string& name, const std::string& script) {
    auto p = dir_->WriteFile("ran/" + name, "#!/bin/sh\n" + script + "\n");
    ::chmod(p.c_str(), 0755);
    return p.string();
  };
  struct Case {
    std::string name;
    std::string ffprobe;  // empty: the real one
    std::string file;
    core::Duration timeout{};
    bool cancelled = false;
    bool ran;
  };
  // The table is the rule: rejected data, a SEGV crash and non-JSON output count as the file's; a
  // missing binary, exit 127 with "not found", a "Too many open files" message, kill -9, the own
  // time limit and the caller's cancel count as the machine's.
  const std::vector<Case> cases = {
      {"rejected data", "", broken.string(), {}, false, true},
      {"crashed on the data", tool("segv", "kill -SEGV $$"), Path("feature.mkv"), {}, false, true},
      {"not installed", (dir_->path() / "ran" / "none").string(), Path("feature.mkv"), {}, false, false},
      {"not found by the shell", tool("e127", "echo 'ffprobe: not found' >&2; exit 127"), Path("feature.mkv"), {},
       false, false},
      {"no file handles", tool("emfile", "echo 'x.mkv: Too many open files' >&2; exit 1"), Path("feature.mkv"), {},
       false, false},
      {"killed", tool("killed", "kill -9 $$"), Path("feature.mkv"), {}, false, false},
      {"own time limit", tool("slow", "exec sleep 30"), Path("feature.mkv"), std::chrono::milliseconds(100), false,
       false},
      {"caller cancelled", "", Path("feature.mkv"), {}, true, false},
      {"output not JSON", tool("text", "echo hello"), Path("feature.mkv"), {}, false, true},
  };
  // A fresh Prober and context per case, so no Path, Timeout or cancel leaks into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prober p;
    p.Path = c.ffprobe;
    p.Timeout = c.timeout;
    auto [ctx, cancel] = core::Context::WithCancel(ctx_);
    if (c.cancelled) cancel();
    auto m = p.Probe(ctx, c.file);
    ASSERT_FALSE(m);
    EXPECT_EQ(RanOnFile(m.error()), c.ran) << m.error().message();
  }
}

TEST_F(ProbeFileTest, OwnTimeLimit) {
  auto slow = dir_->WriteFile("slow-ffprobe", "#!/bin/sh\nexec sleep 30\n");
  ::chmod(slow.c_str(), 0755);
  Prober p;
  p.Path = slow.string();
  // A 100 ms limit against a 30 s sleep: the probe gives up on its own, with the limit and the
  // deadline error in the message.
  p.Timeout = std::chrono::milliseconds(100);
  auto started = std::chrono::steady_clock::now();
  auto m = p.Probe(ctx_, Path("feature.mkv"));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "ffprobe timed out after 100ms: context deadline exceeded");
  EXPECT_TRUE(m.error().Is(core::kDeadlineExceeded));
  // Returning well under 5 s shows the wait ends at the limit, not when the script does.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace pellucine::probe
