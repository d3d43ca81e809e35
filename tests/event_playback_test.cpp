// Black-box tests of event-mode playback through playback-test-server: FFmpeg
// reads the live playlist back across continuations, and the server leaves
// nothing behind when it is stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "core/context.h"
#include "ffexec/cmd.h"
#include "support/media.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ts = pellucine::testsupport;
using pellucine::core::Context;
namespace ffexec = pellucine::ffexec;

// playback-test-server on one file, its transcode folder under tmp.
class TestServer {
 public:
  // Runs the binary under env with TMPDIR set to tmp, so the server's transcode folder is made
  // there. Its first stdout line gives url and port.
  TestServer(const fs::path& tmp, const fs::path& media, const std::string& mode) {
    const char* bin = std::getenv("PELLUCINE_PLAYBACK_TEST_SERVER");
    if (!bin) throw std::runtime_error("PELLUCINE_PLAYBACK_TEST_SERVER is not set");
    // Bounds the server by a 300-second context; cancel_ is kept for the destructor.
    std::tie(ctx_, cancel_) = Context::WithTimeout(Context::Background(), 300s);
    cmd_ = ffexec::Command(ctx_, "env", {"TMPDIR=" + tmp.string(), bin, media.string(), mode});
    // Both pipes are taken before Start.
    auto out = cmd_->StdoutPipe();
    auto in = cmd_->StdinPipe();
    if (!out || !in) throw std::runtime_error("pipes");
    out_ = *out;
    in_ = *in;
    if (auto st = cmd_->Start(); !st) throw std::runtime_error(st.error().message());
    // The first line is the playlist's URL.
    std::string line;
    char c = 0;
    while (true) {
      // Reads one byte at a time so nothing after the newline is consumed. A read error or end of
      // output also ends the line, which can leave url empty.
      auto n = out_->Read(std::span<char>(&c, 1));
      if (!n || *n == 0 || c == '\n') break;
      line += c;
    }
    url = line;
    const auto colon = url.rfind(':');
    port = colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
  }
  // Cancels the context the command was started under.
  ~TestServer() { cancel_(); }

  pid_t pid() const { return cmd_->Pid(); }
  // Sends sig (0: closes standard input instead), reads the output to its end
  // and waits for the exit.
  pellucine::core::Status Stop(int sig) {
    // A signal of 0 tests the server's stop on end of standard input instead of a signal.
    if (sig == 0) {
      in_->Close();
    } else {
      ::kill(cmd_->Pid(), sig);
    }
    // Drains standard output to its end before Wait, so the child cannot stay blocked writing into
    // a full pipe.
    char buf[4096];
    while (true) {
      auto n = out_->Read(buf);
      if (!n || *n == 0) break;
    }
    return cmd_->Wait();
  }
  std::string Tail() { return cmd_->Tail().String(); }

  std::string url;
  int port = 0;

 private:
  Context ctx_;
  pellucine::core::CancelFunc cancel_;
  std::unique_ptr<ffexec::Cmd> cmd_;
  ffexec::ReadPipe* out_ = nullptr;
  ffexec::WritePipe* in_ = nullptr;
};

// The ffmpeg processes whose parent is pid.
std::set<pid_t> FFmpegChildren(pid_t pid) {
  std::set<pid_t> out;
  // Reads each numeric /proc entry's stat. The fields after the last ")" are the state and then
  // the parent's pid; rfind is used because the command name itself may hold ")".
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    auto close = stat.rfind(')');
    // Skips processes whose stat lacks "(ffmpeg)", and those whose stat has no ")".
    if (close == std::string::npos || stat.find("(ffmpeg)") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid) {
      out.insert(std::stoi(name));
    }
  }
  return out;
}

// Only ESRCH counts as gone; a failure for another reason, such as EPERM, still means the process
// exists.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // Counts non-overlapping matches: "aaaa" holds "aa" twice.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

TEST(EventPlayback, FFmpegReadsThePlaylistBackAcrossContinuations) {
  ts::TempDir dir;
  ts::ClipOptions o;
  o.seconds = 100;
  o.gop = 150;
  o.audio = {ts::AudioTrack{}};
  const fs::path clip = ts::MakeClip(dir.path(), "clip.mp4", o);
  for (const std::string mode : {"copy", "transcode"}) {
    SCOPED_TRACE(mode);
    ts::TempDir tmp;
    TestServer server(tmp.path(), clip, mode);
    ASSERT_NE(server.port, 0) << server.Tail();

    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), 180s);
    // -live_start_index 0 makes ffmpeg start at the playlist's first segment and read it through.
    // -xerror stops it at the first error, and the null muxer discards the output.
    auto reader = ffexec::Command(ctx, "ffmpeg", {"-nostdin", "-v", "error", "-xerror", "-live_start_index", "0", "-i",
                                                  server.url, "-map", "0", "-f", "null", "-"});
    auto st = reader->Run();
    cancel();
    EXPECT_TRUE(st) << st.error().message();
    // At the "error" log level, an empty tail means ffmpeg reported no problem.
    EXPECT_EQ(reader->Tail().String(), "");

    // Every appending run starts with a discontinuity; the evicted ones are
    // counted in the sequence.
    auto pl = ts::Do(server.port, "GET", "/index.m3u8");
    ASSERT_EQ(pl.status, 200);
    int64_t sequence = 0;
    // Without the tag the evicted count stays 0.
    if (auto at = pl.body.find("#EXT-X-DISCONTINUITY-SEQUENCE:"); at != std::string::npos) {
      sequence = std::atoll(pl.body.c_str() + at + std::strlen("#EXT-X-DISCONTINUITY-SEQUENCE:"));
    }
    // The first run's break counts too: three runs make three.
    EXPECT_GE(sequence + static_cast<int64_t>(Count(pl.body, "#EXT-X-DISCONTINUITY\n")), 3) << pl.body << server.Tail();
    // The end tag shows the whole clip was produced, not only a live window.
    EXPECT_NE(pl.body.find("#EXT-X-ENDLIST"), std::string::npos) << pl.body;
    EXPECT_TRUE(server.Stop(SIGTERM));
  }
}

TEST(EventPlayback, StopLeavesNoFFmpegAndNoFolder) {
  ts::TempDir dir;
  ts::ClipOptions o;
  o.seconds = 40;
  o.width = 1280;
  o.height = 720;
  const fs::path clip = ts::MakeClip(dir.path(), "big.mp4", o);
  for (int sig : {SIGTERM, 0}) {
    SCOPED_TRACE(sig);
    ts::TempDir tmp;
    TestServer server(tmp.path(), clip, "transcode");
    ASSERT_NE(server.port, 0) << server.Tail();
    // Collected right after the server printed its URL, before it is stopped, so these are the
    // ffmpeg processes the stop must end.
    const std::set<pid_t> children = FFmpegChildren(server.pid());
    EXPECT_TRUE(server.Stop(sig));
    for (pid_t p : children) EXPECT_FALSE(Alive(p)) << p;
    // The transcode folder is removed too, leaving the server's TMPDIR empty.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

}  // namespace
