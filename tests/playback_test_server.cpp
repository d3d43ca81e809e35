// playback-test-server <media file> <copy|transcode> [start-ms]
//
// One event-mode playback session over HTTP on 127.0.0.1, for the browser
// test and the benchmarks: a real session manager with software encoding
// (libx264, AAC) over a fresh transcode folder under $TMPDIR. index.m3u8 is
// the player's playlist; the session's other files are served from its folder
// and reported as delivered. The playlist's URL is the first line of output;
// the log follows on standard error. SIGTERM, SIGINT or the end of standard
// input stop the session and end the program.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/log.h"
#include "playback/keyframe_finder.h"
#include "playback/manager.h"
#include "playback/shared_files.h"
#include "probe/probe.h"
#include "support/fake_http.h"

using namespace pellucine;
namespace fs = std::filesystem;

namespace {

bool PlainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  }
  return true;
}

testsupport::FakeResponse Serve(playback::Session& s, const testsupport::FakeRequest& req) {
  testsupport::FakeResponse res;
  res.headers = {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}};
  std::string_view name = req.target;
  name = name.substr(0, name.find('?'));
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (req.method != "GET" || !PlainName(name)) {
    res.status = 404;
    return res;
  }
  s.Touch();
  if (name == "index.m3u8") {
    // FFmpeg may not have written the playlist yet: poll briefly.
    for (int i = 0; i < 200; ++i) {
      auto pl = s.EventPlaylist();
      if (pl) {
        res.headers.emplace_back("Content-Type", "application/vnd.apple.mpegurl");
        res.body = std::move(*pl);
        return res;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    res.status = 404;
    return res;
  }
  // A file not written yet is waited for, up to 20 s: FFmpeg writes a
  // segment before listing it, but an appending run empties init.mp4 when it
  // starts and writes it again only with its first segment.
  const std::string path = (fs::path(s.Dir) / std::string(name)).string();
  auto bytes = playback::ReadShared(path);
  for (int i = 0; i < 200 && (!bytes || bytes->empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bytes = playback::ReadShared(path);
  }
  if (!bytes || bytes->empty()) {
    res.status = 404;
    return res;
  }
  res.headers.emplace_back("Content-Type", "video/mp4");
  res.body = std::move(*bytes);
  s.EventSegmentRequested(name);
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[2]) != "copy" && std::string(argv[2]) != "transcode")) {
    std::cerr << "usage: playback-test-server <media file> <copy|transcode> [start-ms]\n";
    return 2;
  }
  const std::string path = fs::absolute(argv[1]).string();
  const bool copy = std::string(argv[2]) == "copy";
  int64_t start_ms = 0;
  if (argc > 3) std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), start_ms);

  // Signals are taken by sigwait below, in every thread.
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTERM);
  sigaddset(&stop_set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_set, nullptr);

  const char* tmp = std::getenv("TMPDIR");
  std::string folder = (fs::path(tmp && *tmp ? tmp : "/tmp") / "playback-test-server.XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  int status = 0;
  {
    core::Logger log(core::level::kDebug, core::Logger::Format::kText, [](std::string_view line) {
      std::cerr << line << std::endl;
    });
    auto m = std::make_unique<playback::Manager>("ffmpeg", folder, std::chrono::hours(1), 8, log, nullptr);

    auto info = probe::Prober().Probe(core::Context::Background(), path);
    if (!info || info->Video.empty()) {
      std::cerr << "cannot read " << path << ": " << (info ? "no video" : info.error().message()) << "\n";
      m.reset();
      fs::remove_all(folder);
      return 1;
    }
    playback::Capabilities caps = playback::defaultCaps();
    caps.Encoders = {"libx264"};
    playback::SessionPlan job;
    job.FileID = 1;
    job.PlayID = "test";
    job.UserID = 1;
    job.Path = path;
    job.Mode = copy ? "remux" : "transcode";
    job.StartMs = start_ms;
    job.Video.codec = copy ? info->Video[0].Codec : "h264";
    job.Video.copy = copy;
    if (!copy) job.Video.encoder = "libx264";
    if (!info->Audio.empty()) {
      job.Audio.index = info->Audio[0].Index;
      job.Audio.codec = "aac";
      job.Audio.copy = copy && info->Audio[0].Codec == "aac";
      job.Audio.channels = 2;
    }
    job.caps = std::make_shared<playback::Capabilities>(caps);
    if (copy) job.Keyframes = playback::NewKeyframeFinder(probe::Prober(), path, info->StartUs);

    auto started = m->Start(core::Context::Background(), job);
    if (!started) {
      std::cerr << "start: " << started.error().message() << "\n";
      status = 1;
    } else {
      auto s = *started;
      testsupport::FakeHttpServer http([s](const testsupport::FakeRequest& req) { return Serve(*s, req); });
      std::cout << http.URL("/index.m3u8") << std::endl;

      std::atomic<bool> stdin_closed{false};
      std::jthread watch_stdin([&](std::stop_token st) {
        char buf[256];
        while (!st.stop_requested()) {
          pollfd p{0, POLLIN, 0};
          if (::poll(&p, 1, 100) <= 0) continue;
          ssize_t n = ::read(0, buf, sizeof buf);
          if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
        stdin_closed.store(true);
      });
      timespec tick{0, 100'000'000};
      while (!stdin_closed.load()) {
        if (::sigtimedwait(&stop_set, nullptr, &tick) > 0) break;
      }
      watch_stdin.request_stop();
      m->Stop(s->ID);
    }
    m.reset();
  }
  fs::remove_all(folder);
  return status;
}
