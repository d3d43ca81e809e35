// The software argument lists run by the real FFmpeg on small generated
// clips: each writes the files its run is expected to write, and ffprobe
// reads the init segment with the first piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ffexec/cmd.h"
#include "playback/manager.h"
#include "playback/manager_fixture_test.h"
#include "playback/event_playlist.h"
#include "playback/shared_files.h"
#include "playback/transcode_args.h"
#include "support/media.h"

namespace pellucine::playback {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads a whole file as bytes, used for playlists, segments and the recording fed to stdin.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Unlike the argument tests' `Soft`, this one leaves `zscale` as `defaultCaps` sets it.
Capabilities Soft() {
  Capabilities c = defaultCaps();
  c.Encoders = {"libx264"};
  c.LibASS = true;
  c.Overlay = true;
  return c;
}

// Each `Run` writes into a new `runN` folder under the temporary media folder, and `out` points at
// the latest one, which later checks read.
class TranscoderRuns : public ::testing::Test {
 protected:
  testing::Fixture f;
  testsupport::TempDir media;
  fs::path out;
  int dirs = 0;

  SessionPlan Base(const fs::path& path, const std::string& audio_codec) {
    SessionPlan s;
    s.Path = path.string();
    s.Video.copy = true;
    s.Video.codec = "h264";
    s.Audio.index = 1;
    s.Audio.codec = audio_codec;
    s.Audio.copy = true;
    s.VOD = std::make_shared<VODOptions>();
    s.caps = std::make_shared<Capabilities>(Soft());
    return s;
  }

  // Runs the job's arguments in a fresh folder; stdin_bytes feed a growing input.
  void Run(const SessionPlan& job, const std::string& stdin_bytes = "") {
    // A fresh folder per run keeps one run's files from satisfying another run's checks.
    out = media.path() / ("run" + std::to_string(++dirs));
    fs::create_directories(out);
    Session s(f.clock);
    progressWriter progress(s);
    core::StringReader input(stdin_bytes);
    // Bounds each FFmpeg run at 120 s; the context is cancelled once the run returns.
    auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), 120s);
    auto cmd = ffexec::Command(ctx, "ffmpeg", f.m->args(out.string(), job));
    cmd->Dir = out.string();
    cmd->Stdout = &progress;
    // Stdin is attached only for a growing input, whose arguments read `pipe:0`.
    if (job.Growing) cmd->Stdin = &input;
    auto st = cmd->Run();
    cancel();
    ASSERT_TRUE(st) << st.error().message();
    // Shows that FFmpeg's `-progress` output reached `progressWriter` and was parsed.
    EXPECT_TRUE(s.progressSeen.load());
  }

  // The codec names ffprobe reads from an init segment followed by a piece.
  std::string Probe(const std::string& init, const std::string& piece) {
    ExpectExists(out / init);
    ExpectExists(out / piece);
    fs::path joined = out / "probe.mp4";
    // Prepends the init segment to the piece, because an fMP4 media segment alone lacks the stream
    // descriptions ffprobe needs.
    std::ofstream(joined, std::ios::binary) << Slurp(out / init) << Slurp(out / piece);
    auto cmd = ffexec::Command(core::Context::Background(), "ffprobe",
                               {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                joined.string()});
    auto [text, st] = cmd->Output();
    EXPECT_TRUE(st) << st.error().message();
    std::string names;
    std::istringstream lines(text);
    // Joins the non-empty output lines with commas: "h264\naac\n" becomes "h264,aac".
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      if (!names.empty()) names += ",";
      names += line;
    }
    return names;
  }

  void ExpectExists(const fs::path& p) { EXPECT_TRUE(fs::exists(p)) << p; }

  fs::path Clip(const std::string& name, double seconds, const std::string& audio) {
    testsupport::ClipOptions o;
    o.seconds = seconds;
    o.fps = 10;
    o.gop = 10;
    testsupport::AudioTrack track;
    track.codec = audio;
    o.audio = {track};
    return testsupport::MakeClip(media.path(), name, o);
  }
};

// Starts 95 s into a 100 s clip. The playlist is finished before the ENDLIST check, since the VOD
// tail writes an event playlist.
TEST_F(TranscoderRuns, RemuxVODRunAt95Seconds) {
  SessionPlan job = Base(Clip("long.mkv", 100, "aac"), "aac");
  job.run = 3;
  job.StartMs = 95000;
  ASSERT_NO_FATAL_FAILURE(Run(job));
  ASSERT_TRUE(finishPlaylist((out / "r3.m3u8").string()));
  std::string playlist = Slurp(out / "r3.m3u8");
  EXPECT_NE(playlist.find("r3-00000.m4s"), std::string::npos) << playlist;
  EXPECT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos) << playlist;
  EXPECT_EQ(Probe("r3-init.mp4", "r3-00000.m4s"), "h264,aac");
}

TEST_F(TranscoderRuns, TranscodeAtZero) {
  SessionPlan job = Base(Clip("short.mkv", 3, "ac3"), "aac");
  job.Video.copy = false;
  job.Video.height = 24;
  job.Audio.copy = false;
  job.Audio.channels = 2;
  ASSERT_NO_FATAL_FAILURE(Run(job));
  ASSERT_TRUE(finishPlaylist((out / "r0.m3u8").string()));
  EXPECT_EQ(Probe("r0-init.mp4", "r0-00000.m4s"), "h264,aac");
}

// A 4 s window from 2 s must leave the playlist open (no ENDLIST) and end its entries at 4000 ms.
TEST_F(TranscoderRuns, EventRunWithAWindow) {
  SessionPlan job = Base(Clip("event.mkv", 10, "aac"), "aac");
  job.VOD = nullptr;
  job.Video.copy = false;
  job.StartMs = 2000;
  job.eventChunk = 4s;
  ASSERT_NO_FATAL_FAILURE(Run(job));
  std::string playlist = Slurp(out / "index.m3u8");
  EXPECT_EQ(playlist.find("#EXT-X-ENDLIST"), std::string::npos) << playlist;
  auto parsed = parseEventPlaylist(playlist);
  ASSERT_FALSE(parsed.entries.empty()) << playlist;
  EXPECT_EQ(parsed.entries.front().name, "seg00000.m4s");
  EXPECT_EQ(parsed.endMs, 4000) << playlist;
  EXPECT_EQ(Probe("init.mp4", "seg00000.m4s"), "h264,aac");
}

TEST_F(TranscoderRuns, CopiedFLAC) {
  SessionPlan job = Base(Clip("flac.mkv", 3, "flac"), "flac");
  ASSERT_NO_FATAL_FAILURE(Run(job));
  EXPECT_EQ(Probe("r0-init.mp4", "r0-00000.m4s"), "h264,flac");
}

TEST_F(TranscoderRuns, CopiedAACFromMPEGTS) {
  SessionPlan job = Base(Clip("clip.ts", 3, "aac"), "aac");
  ASSERT_NO_FATAL_FAILURE(Run(job));
  EXPECT_EQ(Probe("r0-init.mp4", "r0-00000.m4s"), "h264,aac");
}

// The clip's own bytes are fed on stdin to stand for a recording that is still growing.
TEST_F(TranscoderRuns, CopiedAACFromAGrowingRecording) {
  fs::path ts = Clip("recording.ts", 6, "aac");
  SessionPlan job = Base(ts, "aac");
  job.VOD = nullptr;
  job.Growing = [](const core::Context&, int64_t) -> core::Result<GrowingInput> { return GrowingInput{}; };
  job.StartMs = 1000;
  job.eventChunk = 4s;
  ASSERT_NO_FATAL_FAILURE(Run(job, Slurp(ts)));
  EXPECT_FALSE(parseEventPlaylist(Slurp(out / "index.m3u8")).entries.empty());
  EXPECT_EQ(Probe("init.mp4", "seg00000.m4s"), "h264,aac");
}

TEST_F(TranscoderRuns, BurnsInASubtitleFileWithAnAwkwardName) {
  SessionPlan job = Base(Clip("subs.mkv", 3, "aac"), "aac");
  fs::path srt = media.path() / "a:b,c'd[e].srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:02,500\nHello\n\n";
  job.Video.copy = false;
  job.BurnInFile = srt.string();
  ASSERT_NO_FATAL_FAILURE(Run(job));
  EXPECT_EQ(Probe("r0-init.mp4", "r0-00000.m4s"), "h264,aac");
  // A name the filter misread would have failed the run; without the file
  // the same run fails, so the filter did open it.
  fs::remove(srt);
  // The second run uses its own folder, and with the subtitle file removed it must fail, which
  // proves the first run did open the file under its awkward name.
  out = media.path() / "failed";
  fs::create_directories(out);
  auto cmd = ffexec::Command(core::Context::Background(), "ffmpeg", f.m->args(out.string(), job));
  EXPECT_FALSE(cmd->Run());
}

}  // namespace
}  // namespace pellucine::playback
