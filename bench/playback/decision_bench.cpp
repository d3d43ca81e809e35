// The playback decision runs on every play start. This measures one decision
// for a typical film (HEVC HDR10 with two audio tracks and subtitles, to a
// browser that must transcode it) and one that plays directly, against a
// trivial baseline in the same run: copying the request it reads.
#include <benchmark/benchmark.h>

#include "playback/decision.h"

namespace {

using namespace pellucine;

probe::MediaInfo Film(bool hevc) {
  probe::MediaInfo m;
  m.DurationMs = 7200000;
  m.BitRate = 20000000;
  probe::VideoStream v;
  v.Codec = hevc ? "hevc" : "h264";
  v.Width = 3840;
  v.Height = 2160;
  v.BitDepth = hevc ? 10 : 8;
  v.HDR = hevc ? "hdr10" : "";
  v.BitRate = 18000000;
  m.Video.push_back(v);
  for (int i = 1; i <= 2; ++i) {
    probe::AudioStream a;
    a.Index = i;
    a.Codec = hevc ? "eac3" : "aac";
    a.Channels = 6;
    a.ChannelLayout = "5.1(side)";
    a.Default = i == 1;
    a.Language = i == 1 ? "eng" : "ger";
    a.BitRate = 640000;
    m.Audio.push_back(a);
  }
  for (int i = 3; i <= 6; ++i) {
    probe::SubtitleStream s;
    s.Index = i;
    s.Codec = i % 2 ? "subrip" : "hdmv_pgs_subtitle";
    s.Image = i % 2 == 0;
    s.Language = "eng";
    m.Subtitles.push_back(s);
  }
  return m;
}

playback::Request Browser() {
  playback::Request r;
  r.profile.containers = {"mp4", "webm"};
  r.profile.videoCodecs = {"h264", "vp9", "av1"};
  r.profile.audioCodecs = {"aac", "mp3", "opus", "flac"};
  r.profile.subtitleFormats = {"ass"};
  r.subtitleId = "s4";
  return r;
}

playback::Capabilities Caps() {
  playback::Capabilities c = playback::defaultCaps();
  c.Encoders = {"libx264"};
  c.LibASS = true;
  c.Overlay = true;
  return c;
}

void BM_Baseline_CopyRequest(benchmark::State& state) {
  playback::Request req = Browser();
  for (auto _ : state) {
    playback::Request copy = req;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_Baseline_CopyRequest);

void BM_Decide_Transcode(benchmark::State& state) {
  auto info = Film(true);
  auto req = Browser();
  auto caps = Caps();
  std::vector<playback::Sidecar> sidecars = {{"/films/Film.en.srt", "en", "subrip", false}};
  for (auto _ : state) {
    playback::Decision d = playback::Decide(info, ".mkv", sidecars, req, caps);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Decide_Transcode);

void BM_Decide_Direct(benchmark::State& state) {
  auto info = Film(false);
  auto req = Browser();
  req.subtitleId.clear();
  auto caps = Caps();
  for (auto _ : state) {
    playback::Decision d = playback::Decide(info, ".mp4", {}, req, caps);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_Decide_Direct);

}  // namespace

BENCHMARK_MAIN();
