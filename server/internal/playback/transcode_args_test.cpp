/*
 * Checks `Manager::args` against whole expected FFmpeg argument lists and then against single
 * aspects, one flag's values at a time: bitrate by size, tags on copied video, CPU filter chains,
 * pacing conditions, the second input for picture subtitles, and number formatting under a foreign
 * locale. Expected lists are assembled from shared pieces (`Prefix`, the middle flags, then
 * `VODOut` or `EventOut`) with `Cat`. The same file also checks the quoting done by
 * `escapeFilterPath` and how `progressWriter` turns progress lines, whole or split across writes,
 * into the session's speed and output time. Each test builds its own `testing::Fixture` and passes
 * the fixed folder `kDir` to `args`.
 */
#include "playback/transcode_args.h"

#include <gtest/gtest.h>

#include <bit>
#include <locale>

#include "playback/manager.h"
#include "playback/manager_fixture_test.h"

namespace pellucine::playback {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// Output folder given to every `args` call; the expected segment and playlist paths are built
// under it.
const std::string kDir = "/s/d";
const std::string kPath = "/m/movie.mkv";

// Flags expected at the head of every list; progress goes to stdout (`pipe:1`) every 2 s, which is
// the stream `progressWriter` reads.
Args Prefix() {
  return {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-progress", "pipe:1", "-stats_period", "2"};
}

// Expected HLS tail of a VOD run. Every file name carries the run number, so runs sharing one
// folder write distinct files: run 3 gives `r3-init.mp4`, `/s/d/r3-%05d.m4s` and `/s/d/r3.m3u8`.
Args VODOut(int run) {
  std::string p = "r" + std::to_string(run);
  return {"-avoid_negative_ts", "disabled", "-f", "hls", "-hls_time", "0.001", "-hls_playlist_type", "event",
          "-hls_list_size", "0", "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", p + "-init.mp4",
          "-hls_segment_filename", kDir + "/" + p + "-%05d.m4s", "-hls_flags", "independent_segments+temp_file",
          "-start_number", "0", kDir + "/" + p + ".m3u8"};
}

// Expected HLS tail of an event run, with fixed names `init.mp4`, `seg%05d.m4s` and `index.m3u8`;
// `append` adds `append_list+omit_endlist` to the HLS flags, which a run with a window expects.
Args EventOut(bool append) {
  return {"-f", "hls", "-hls_time", "4", "-hls_playlist_type", "event", "-hls_list_size", "0",
          "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename",
          kDir + "/seg%05d.m4s", "-hls_flags",
          append ? "independent_segments+temp_file+append_list+omit_endlist" : "independent_segments+temp_file",
          "-start_number", "0", kDir + "/index.m3u8"};
}

// Concatenates the pieces in the order given, so an expected list reads as head, middle and tail.
Args Cat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Software capabilities with libx264 as the only encoder and libass, overlay and zscale present,
// so the subtitle, burn-in and tone-mapping branches can be reached.
Capabilities Soft() {
  Capabilities c = defaultCaps();
  c.Encoders = {"libx264"};
  c.LibASS = true;
  c.Overlay = true;
  c.zscale = true;
  return c;
}

// `Soft` plus one hardware backend and encoder on device 0; `gpu_filters` decides whether the
// cases expect decoding and scaling on the device.
Capabilities Hardware(const std::string& backend, const std::string& encoder, bool gpu_filters) {
  Capabilities c = Soft();
  c.HWAccel = backend;
  c.Encoder = encoder;
  c.Device = 0;
  c.GPUFilters = gpu_filters;
  return c;
}

// Base plan: copies h264 video and the AAC audio at stream index 1 into a VOD run, with software
// capabilities.
SessionPlan Remux() {
  SessionPlan s;
  s.Path = kPath;
  s.Video.copy = true;
  s.Video.codec = "h264";
  s.Audio.index = 1;
  s.Audio.codec = "aac";
  s.Audio.copy = true;
  s.VOD = std::make_shared<VODOptions>();
  s.caps = std::make_shared<Capabilities>(Soft());
  return s;
}

// Re-encodes both streams, with stereo audio; a width or height of 0 leaves that dimension unset,
// which the "no size" and "height only" cases rely on.
SessionPlan Transcode(int width = 1920, int height = 1080) {
  SessionPlan s = Remux();
  s.Video.copy = false;
  s.Video.width = width;
  s.Video.height = height;
  s.Audio.copy = false;
  s.Audio.channels = 2;
  return s;
}

// A shared rendition with a reserved slot and a known frame rate: paced.
SessionPlan Paced(double fps, int64_t start_ms) {
  // `PacingNeedsASharedReservedRenditionWithAFrameRate` removes each of the three settings made
  // here, one at a time, to show that each one is needed.
  SessionPlan s = Transcode();
  auto vod = std::make_shared<VODOptions>();
  vod->FrameRate = fps;
  s.VOD = vod;
  s.sharedKey = "k";
  s.ReserveSlot = true;
  s.StartMs = start_ms;
  return s;
}

// Takes the plan by value and gives it a fresh capabilities object, so the caller's plan is left
// unchanged.
SessionPlan WithCaps(SessionPlan s, Capabilities c) {
  s.caps = std::make_shared<Capabilities>(std::move(c));
  return s;
}

// A null `VOD` turns the plan into an event run, whose expected lists use `EventOut` and lack
// `-copyts -start_at_zero`.
SessionPlan Event(SessionPlan s) {
  s.VOD = nullptr;
  return s;
}

// Expected libx264 flags for 1080-line output: maxrate 8000000 with a bufsize of twice that.
const Args kX264_1080 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "22", "-maxrate", "8000000",
                         "-bufsize", "16000000", "-profile:v", "high"};
// VOD runs expect a forced keyframe every 6 s of output time (`n_forced*6`); `kGOP4` below forces
// one every 4 s for event runs, matching `-hls_time 4` in `EventOut`.
const Args kGOP6 = {"-g", "180", "-keyint_min", "180", "-sc_threshold", "0", "-force_key_frames",
                    "expr:gte(t,n_forced*6)"};
const Args kGOP4 = {"-g", "120", "-keyint_min", "120", "-sc_threshold", "0", "-force_key_frames",
                    "expr:gte(t,n_forced*4)"};
// Audio stream 1 as 192k stereo AAC; `-sn` drops subtitle streams from the output.
const Args kAACOut = {"-map", "0:1", "-c:a", "aac", "-b:a", "192k", "-ac", "2", "-sn"};

// One golden case: a name printed on mismatch, a factory for a fresh plan, and the whole expected
// list.
struct Golden {
  std::string name;
  std::function<SessionPlan()> plan;
  Args want;
};

TEST(TranscoderArgs, Goldens) {
  testing::Fixture f;
  std::vector<Golden> cases = {
      {"vod run 3 of a remux at 95 s",
       [] {
         // StartMs 95000 becomes `-ss 95.000`, always with three decimals, and run 3 selects the
         // `r3` file names.
         SessionPlan s = Remux();
         s.run = 3;
         s.StartMs = 95000;
         return s;
       },
       Cat({Prefix(),
            {"-ss", "95.000", "-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-c:v", "copy", "-map", "0:1",
             "-c:a", "copy", "-bsf:a", "aac_adtstoasc", "-sn"},
            VODOut(3)})},
      {"vod transcode at 0 keeps a constant frame rate",
       [] { return Transcode(); },
       Cat({Prefix(),
            {"-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-vf", "scale=1920:1080,format=yuv420p"},
            kX264_1080, kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"vod transcode at 95 s has no frame-rate mode",
       [] {
         // Unlike the same transcode at 0, which ends its video flags with `-vsync cfr`, a start
         // past 0 expects no frame-rate mode at all.
         SessionPlan s = Transcode();
         s.StartMs = 95000;
         return s;
       },
       Cat({Prefix(),
            {"-ss", "95.000", "-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-vf",
             "scale=1920:1080,format=yuv420p"},
            kX264_1080, kGOP6, kAACOut, VODOut(0)})},
      {"frame pacing passes frames through", [] { return Paced(23.976, 12000); },
       Cat({Prefix(),
            {"-ss", "12.000", "-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-vf",
             "scale=1920:1080,format=yuv420p,fps=23.976:start_time=12.000"},
            kX264_1080, kGOP6, {"-fps_mode", "passthrough"}, kAACOut, VODOut(0)})},
      {"event run with a window appends and has a length",
       [] {
         // An event run keeps `-ss` but drops `-copyts`; the 32 s chunk becomes `-t 32.000`,
         // placed after the audio flags, and the append flags are expected.
         SessionPlan s = Event(Transcode());
         s.StartMs = 10000;
         s.eventChunk = 32s;
         return s;
       },
       Cat({Prefix(), {"-ss", "10.000", "-i", kPath, "-map", "0:v:0", "-vf", "scale=1920:1080,format=yuv420p"},
            kX264_1080, kGOP4, kAACOut, {"-t", "32.000"}, EventOut(true)})},
      {"event run length in microseconds wins over the window",
       [] {
         // 12345678 µs is printed as `-t 12.345678`, taking precedence over the 32 s chunk.
         SessionPlan s = Event(Remux());
         s.eventChunk = 32s;
         s.eventRunUs = 12345678;
         return s;
       },
       Cat({Prefix(),
            {"-i", kPath, "-map", "0:v:0", "-c:v", "copy", "-map", "0:1", "-c:a", "copy", "-bsf:a", "aac_adtstoasc",
             "-sn", "-t", "12.345678"},
            EventOut(true)})},
      {"event run without a window neither appends nor ends early",
       [] { return Event(Remux()); },
       Cat({Prefix(),
            {"-i", kPath, "-map", "0:v:0", "-c:v", "copy", "-map", "0:1", "-c:a", "copy", "-bsf:a", "aac_adtstoasc",
             "-sn"},
            EventOut(false)})},
      {"growing input starts at the stream's own offset",
       [] {
         // A growing input is read as MPEG-TS from stdin, with the seek placed after `-i`. Its
         // value is relative to where the stream begins: 70000 − 60000 ms gives `-ss 10.000`.
         SessionPlan s = Event(Remux());
         s.Growing = [](const core::Context&, int64_t) -> core::Result<GrowingInput> { return GrowingInput{}; };
         s.StartMs = 70000;
         s.growingInputStartMs = 60000;
         s.eventChunk = 32s;
         return s;
       },
       Cat({Prefix(),
            {"-fflags", "+genpts+discardcorrupt", "-f", "mpegts", "-i", "pipe:0", "-ss", "10.000", "-map", "0:v:0",
             "-c:v", "copy", "-map", "0:1", "-c:a", "copy", "-bsf:a", "aac_adtstoasc", "-sn", "-t", "32.000"},
            EventOut(true)})},
      {"copied flac is allowed into fmp4",
       [] {
         // Copied FLAC is expected to add `-strict -2` after `-c:a copy`.
         SessionPlan s = Remux();
         s.Audio.codec = "flac";
         return s;
       },
       Cat({Prefix(),
            {"-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-c:v", "copy", "-map", "0:1", "-c:a", "copy",
             "-strict", "-2", "-sn"},
            VODOut(0)})},
      {"hevc hdr without tone mapping stays ten-bit",
       [] {
         // With width and height 0 and no tone mapping, the chain is only `format=p010le`. The
         // profile is `main10` with the `hvc1` tag, and the rate is the 2000000 the bitrate test
         // expects for no size.
         SessionPlan s = Transcode(0, 0);
         s.Video.codec = "hevc";
         s.Video.hdr = "hdr10";
         s.Video.encoder = "hevc_nvenc";
         s.StartMs = 6000;
         return s;
       },
       Cat({Prefix(),
            {"-ss", "6.000", "-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-vf", "format=p010le", "-c:v",
             "hevc_nvenc", "-preset", "p4", "-rc", "vbr", "-b:v", "2000000", "-maxrate", "2000000", "-bufsize",
             "4000000", "-profile:v", "main10", "-tag:v", "hvc1"},
            kGOP6, kAACOut, VODOut(0)})},
      {"picture burn-in at 0 s overlays from input 0",
       [] {
         // At 0 s no second input is needed, so the picture stream is overlaid straight from input
         // 0 as `[0:3]`.
         SessionPlan s = Transcode();
         s.BurnIn = 3;
         s.BurnInImage = true;
         return s;
       },
       Cat({Prefix(),
            {"-copyts", "-start_at_zero", "-i", kPath, "-filter_complex",
             "[0:v:0]scale=1920:1080,format=yuv420p[v];[v][0:3]overlay[out]", "-map", "[out]"},
            kX264_1080, kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"picture burn-in at 95 s reads a second input seeked to 65 s",
       [] {
         // Past 0 the picture subtitles come from a second input of the same file, seeked to 95 −
         // 30 = 65 s; the overlay then reads `[1:3]`.
         SessionPlan s = Transcode();
         s.BurnIn = 3;
         s.BurnInImage = true;
         s.StartMs = 95000;
         return s;
       },
       Cat({Prefix(),
            {"-ss", "95.000", "-copyts", "-start_at_zero", "-i", kPath, "-ss", "65.000", "-i", kPath,
             "-filter_complex", "[0:v:0]scale=1920:1080,format=yuv420p[v];[v][1:3]overlay[out]", "-map", "[out]"},
            kX264_1080, kGOP6, kAACOut, VODOut(0)})},
      {"vaapi with gpu filters keeps frames on the device",
       [] { return WithCaps(Transcode(1280, 720), Hardware("vaapi", "h264_vaapi", true)); },
       Cat({Prefix(),
            {"-hwaccel", "vaapi", "-hwaccel_device", "va", "-hwaccel_output_format", "vaapi", "-init_hw_device",
             "vaapi=va:/dev/dri/renderD128", "-filter_hw_device", "va", "-copyts", "-start_at_zero", "-i", kPath,
             "-map", "0:v:0", "-vf", "format=nv12|p010le|vaapi,hwupload,scale_vaapi=w=1280:h=720:format=nv12", "-c:v",
             "h264_vaapi", "-b:v", "4000000", "-maxrate", "4000000", "-bufsize", "8000000"},
            kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"vaapi without gpu filters uploads after the cpu chain",
       [] { return WithCaps(Transcode(1280, 720), Hardware("vaapi", "h264_vaapi", false)); },
       Cat({Prefix(),
            {"-init_hw_device", "vaapi=va:/dev/dri/renderD128", "-filter_hw_device", "va", "-copyts", "-start_at_zero",
             "-i", kPath, "-map", "0:v:0", "-vf", "scale=1280:720,format=yuv420p,format=nv12,hwupload", "-c:v",
             "h264_vaapi", "-b:v", "4000000", "-maxrate", "4000000", "-bufsize", "8000000"},
            kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"nvenc on adapter 1",
       [] {
         // Device 1 is expected both in `-init_hw_device cuda=cu:1` and as `-gpu 1` on the
         // encoder.
         Capabilities c = Hardware("nvenc", "h264_nvenc", true);
         c.Device = 1;
         return WithCaps(Transcode(1280, 720), c);
       },
       Cat({Prefix(),
            {"-hwaccel", "cuda", "-hwaccel_device", "cu", "-hwaccel_output_format", "cuda", "-init_hw_device",
             "cuda=cu:1", "-filter_hw_device", "cu", "-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-vf",
             "format=nv12|p010le|cuda,hwupload,scale_cuda=w=1280:h=720:format=nv12", "-c:v", "h264_nvenc", "-gpu",
             "1", "-preset", "p4", "-rc", "vbr", "-b:v", "4000000", "-maxrate", "4000000", "-bufsize", "8000000",
             "-profile:v", "high"},
            kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"qsv with a full size scales on the device",
       [] { return WithCaps(Transcode(1280, 720), Hardware("qsv", "h264_qsv", true)); },
       Cat({Prefix(),
            {"-hwaccel", "qsv", "-hwaccel_device", "qs", "-hwaccel_output_format", "qsv", "-init_hw_device",
             "qsv=qs:hw,child_device=/dev/dri/renderD128", "-filter_hw_device", "qs", "-copyts", "-start_at_zero", "-i",
             kPath, "-map", "0:v:0", "-vf",
             "format=nv12|p010le|qsv,hwupload=extra_hw_frames=64,vpp_qsv=w=1280:h=720:format=nv12", "-c:v",
             "h264_qsv", "-preset", "veryfast", "-b:v", "4000000", "-maxrate", "4000000", "-bufsize", "8000000"},
            kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"qsv with only a height scales on the cpu",
       [] { return WithCaps(Transcode(0, 720), Hardware("qsv", "h264_qsv", true)); },
       Cat({Prefix(),
            {"-init_hw_device", "qsv=qs:hw,child_device=/dev/dri/renderD128", "-filter_hw_device", "qs", "-copyts",
             "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-vf",
             "scale=-2:'min(ih,720)',format=yuv420p,format=nv12,hwupload=extra_hw_frames=64", "-c:v", "h264_qsv",
             "-preset", "veryfast", "-b:v", "4000000", "-maxrate", "4000000", "-bufsize", "8000000"},
            kGOP6, {"-vsync", "cfr"}, kAACOut, VODOut(0)})},
      {"a relative path is read as a file, also as the second input",
       [] {
         // A path without a leading slash gets a `file:` prefix on both inputs. The second seek
         // works out as 40 − 30 − (−2) = 12 s, and the event offset as −2 − (40 − 12) = −30 s.
         SessionPlan s = Event(Transcode(0, 0));
         s.Path = "concat:a.mkv";
         s.BurnIn = 2;
         s.BurnInImage = true;
         s.StartMs = 40000;
         s.BurnInTimingMs = -2000;
         return s;
       },
       Cat({Prefix(),
            {"-ss", "40.000", "-i", "file:concat:a.mkv", "-noaccurate_seek", "-ss", "12.000", "-itsoffset", "-30.000",
             "-i", "file:concat:a.mkv", "-filter_complex", "[0:v:0]format=yuv420p[v];[v][1:2]overlay[out]", "-map",
             "[out]", "-c:v", "libx264", "-preset", "veryfast", "-crf", "22", "-maxrate", "2000000", "-bufsize",
             "4000000", "-profile:v", "high"},
            kGOP4, kAACOut, EventOut(false)})},
      {"a file without audio maps no audio stream",
       [] {
         // An empty `AudioPlan` is expected to map no audio, so `kAACOut` and the audio copy flags
         // are absent.
         SessionPlan s = Remux();
         s.Audio = AudioPlan{};
         return s;
       },
       Cat({Prefix(), {"-copyts", "-start_at_zero", "-i", kPath, "-map", "0:v:0", "-c:v", "copy", "-sn"}, VODOut(0)})},
  };
  // Each case builds a fresh plan through its factory, and its name is printed when the lists
  // differ.
  for (const auto& c : cases) {
    EXPECT_EQ(f.m->args(kDir, c.plan()), c.want) << c.name;
  }
}

// The arguments right after the first occurrence of key.
Args After(const Args& a, const std::string& key, size_t n) {
  // Returns an empty list when the key is missing or fewer than `n` arguments follow it, so a
  // missing flag fails as a mismatch against an empty vector instead of reading past the end.
  auto it = std::find(a.begin(), a.end(), key);
  if (it == a.end() || a.end() - it <= static_cast<ptrdiff_t>(n)) return {};
  return Args(it + 1, it + 1 + static_cast<ptrdiff_t>(n));
}

// Expected maxrate per output size: 2160 lines give 20 M, 1920x800 gives 8 M, 720 gives 4 M, 480
// gives 2 M, height-only 1000 gives 8 M, and no size gives 2 M. An explicit `MaxBitrate` overrides
// the table, with bufsize at twice its value.
TEST(TranscoderArgs, DefaultBitrateByOutputHeight) {
  testing::Fixture f;
  struct {
    int width, height;
    std::string rate;
  } cases[] = {{3840, 2160, "20000000"}, {1920, 800, "8000000"}, {1280, 720, "4000000"},
               {854, 480, "2000000"},    {0, 1000, "8000000"},    {0, 0, "2000000"}};
  for (const auto& c : cases) {
    Args a = f.m->args(kDir, Transcode(c.width, c.height));
    EXPECT_EQ(After(a, "-maxrate", 1), Args{c.rate}) << c.width << "x" << c.height;
  }
  SessionPlan fixed = Transcode(3840, 2160);
  fixed.MaxBitrate = 5000000;
  EXPECT_EQ(After(f.m->args(kDir, fixed), "-maxrate", 3), (Args{"5000000", "-bufsize", "10000000"}));
}

// Reads the values after the first `copy`, which is the video codec's, since video is mapped
// before audio. Profile 5 kept gives `dvh1` and profile 8 gives `hvc1`, both with `-strict
// unofficial`; the strip filter appears only when the plan asks for it and `doviStrip` is
// available.
TEST(TranscoderArgs, CopiedVideoTags) {
  testing::Fixture f;
  struct {
    std::string name;
    bool keep, strip, can_strip;
    int profile;
    Args want;
  } cases[] = {
      {"dolby vision 5 kept", true, false, false, 5, {"-tag:v", "dvh1", "-strict", "unofficial"}},
      {"dolby vision 8 kept", true, false, false, 8, {"-tag:v", "hvc1", "-strict", "unofficial"}},
      {"dolby vision stripped", false, true, true, 8, {"-tag:v", "hvc1", "-bsf:v", "dovi_rpu=strip=1"}},
      {"dolby vision strip unavailable", false, true, false, 8, {"-tag:v", "hvc1"}},
      {"plain hevc", false, false, false, 0, {"-tag:v", "hvc1"}},
  };
  for (const auto& c : cases) {
    SessionPlan s = Remux();
    s.Video.codec = "hevc";
    s.Video.KeepDV = c.keep;
    s.Video.StripDV = c.strip;
    s.Video.dvProfile = c.profile;
    Capabilities caps = Soft();
    caps.doviStrip = c.can_strip;
    Args a = f.m->args(kDir, WithCaps(s, caps));
    EXPECT_EQ(After(a, "copy", c.want.size()), c.want) << c.name;
  }
}

// Each case edits a 1080 transcode and the software capabilities, then compares only the `-vf`
// value. The expected order is deinterlacing before scaling, tone mapping after it, and subtitles
// last. Tone mapping is dropped without zscale, and text subtitles are dropped without libass.
TEST(TranscoderArgs, CpuFilterChains) {
  testing::Fixture f;
  struct {
    std::string name;
    std::function<void(SessionPlan&, Capabilities&)> set;
    std::string want;
  } cases[] = {
      {"height only", [](SessionPlan& s, Capabilities&) { s.Video.width = 0, s.Video.height = 720; },
       "scale=-2:'min(ih,720)',format=yuv420p"},
      {"no size", [](SessionPlan& s, Capabilities&) { s.Video.width = 0, s.Video.height = 0; }, "format=yuv420p"},
      {"deinterlaced", [](SessionPlan& s, Capabilities&) { s.Video.Deinterlace = true; },
       "bwdif=mode=send_field:parity=auto:deint=interlaced,scale=1920:1080,format=yuv420p"},
      {"hdr10 to sdr",
       [](SessionPlan& s, Capabilities&) {
         s.Video.hdr = "hdr10";
         s.Video.toneMap = true;
       },
       "scale=1920:1080,zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
       "zscale=t=bt709:m=bt709:r=tv,format=yuv420p"},
      {"tone mapping without zscale",
       [](SessionPlan& s, Capabilities& c) {
         s.Video.hdr = "hdr10";
         s.Video.toneMap = true;
         c.zscale = false;
       },
       "scale=1920:1080,format=yuv420p"},
      {"dolby vision to sdr through its rpu",
       [](SessionPlan& s, Capabilities& c) {
         s.Video.hdr = "dolbyvision";
         s.Video.toneMap = true;
         c.DoviToneMap = true;
       },
       "tonemapx=tonemap=bt2390:desat=0:peak=100:t=bt709:m=bt709:p=bt709:format=yuv420p,scale=1920:1080,"
       "format=yuv420p"},
      {"dolby vision to sdr through zscale",
       [](SessionPlan& s, Capabilities&) {
         s.Video.hdr = "dolbyvision";
         s.Video.toneMap = true;
       },
       "scale=1920:1080,setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc,"
       "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
       "zscale=t=bt709:m=bt709:r=tv,format=yuv420p"},
      {"text subtitle of the file",
       [](SessionPlan& s, Capabilities&) {
         s.BurnIn = 4;
         s.BurnInSub = 1;
       },
       "scale=1920:1080,format=yuv420p,subtitles='/m/movie.mkv':si=1"},
      {"text subtitle without libass", [](SessionPlan& s, Capabilities& c) { s.BurnIn = 4, c.LibASS = false; },
       "scale=1920:1080,format=yuv420p"},
      {"subtitle file", [](SessionPlan& s, Capabilities&) { s.BurnInFile = "/m/a:b.srt"; },
       "scale=1920:1080,format=yuv420p,subtitles='/m/a\\:b.srt'"},
  };
  for (const auto& c : cases) {
    SessionPlan s = Transcode();
    Capabilities caps = Soft();
    c.set(s, caps);
    Args a = f.m->args(kDir, WithCaps(s, caps));
    EXPECT_EQ(After(a, "-vf", 1), Args{c.want}) << c.name;
  }
}

// Paced output expects an `fps` filter with the start time and `-fps_mode passthrough`. Removing
// any one of the three conditions brings back the plain chain and `-vsync cfr`.
TEST(TranscoderArgs, PacingNeedsASharedReservedRenditionWithAFrameRate) {
  testing::Fixture f;
  struct {
    std::string name;
    std::function<void(SessionPlan&)> unset;
  } cases[] = {
      {"no rendition key", [](SessionPlan& s) { s.sharedKey.clear(); }},
      {"no reserved slot", [](SessionPlan& s) { s.ReserveSlot = false; }},
      {"unknown frame rate", [](SessionPlan& s) { s.VOD = std::make_shared<VODOptions>(); }},
  };
  Args paced = f.m->args(kDir, Paced(25, 0));
  EXPECT_EQ(After(paced, "-vf", 1), Args{"scale=1920:1080,format=yuv420p,fps=25:start_time=0.000"});
  EXPECT_EQ(After(paced, "-sc_threshold", 5),
            (Args{"0", "-force_key_frames", "expr:gte(t,n_forced*6)", "-fps_mode", "passthrough"}));
  for (const auto& c : cases) {
    SessionPlan s = Paced(25, 0);
    c.unset(s);
    Args a = f.m->args(kDir, s);
    EXPECT_EQ(After(a, "-vf", 1), Args{"scale=1920:1080,format=yuv420p"}) << c.name;
    EXPECT_EQ(After(a, "-force_key_frames", 3), (Args{"expr:gte(t,n_forced*6)", "-vsync", "cfr"})) << c.name;
  }
}

// For VOD runs the second input is expected at start − 30 − timing s with `-itsoffset` equal to
// the timing. For event runs it is expected with `-noaccurate_seek`, the seek clamped at 0 (10 −
// 30 − 1 becomes 0), and an offset of timing − (start − seek): 1 − (10 − 0) = −9.
TEST(TranscoderArgs, PictureSubtitleSecondInput) {
  testing::Fixture f;
  struct {
    std::string name;
    bool vod;
    int64_t start, timing;
    Args want;  // from the first "-i" up to the filter graph
  } cases[] = {
      {"vod at 0", true, 0, 0, {"-i", kPath, "-filter_complex"}},
      {"vod at 95 s", true, 95000, 0, {"-i", kPath, "-ss", "65.000", "-i", kPath, "-filter_complex"}},
      {"vod at 95 s shifted 5 s", true, 95000, 5000,
       {"-i", kPath, "-ss", "60.000", "-itsoffset", "5.000", "-i", kPath, "-filter_complex"}},
      {"vod at 0 shifted 2 s", true, 0, 2000, {"-i", kPath, "-itsoffset", "2.000", "-i", kPath, "-filter_complex"}},
      {"event at 95 s", false, 95000, 0,
       {"-i", kPath, "-noaccurate_seek", "-ss", "65.000", "-itsoffset", "-30.000", "-i", kPath, "-filter_complex"}},
      {"event at 10 s shifted 1 s", false, 10000, 1000,
       {"-i", kPath, "-noaccurate_seek", "-ss", "0.000", "-itsoffset", "-9.000", "-i", kPath, "-filter_complex"}},
  };
  for (const auto& c : cases) {
    SessionPlan s = Transcode();
    if (!c.vod) s.VOD = nullptr;
    s.StartMs = c.start;
    s.BurnInTimingMs = c.timing;
    s.BurnIn = 3;
    s.BurnInImage = true;
    Args a = f.m->args(kDir, s);
    // Compares the span from the first `-i` through `-filter_complex` inclusive. An expected span
    // longer than 3 means a second input, so the overlay must read from input 1.
    auto from = std::find(a.begin(), a.end(), "-i");
    auto to = std::find(a.begin(), a.end(), "-filter_complex");
    ASSERT_TRUE(from != a.end() && to != a.end()) << c.name;
    EXPECT_EQ(Args(from, to + 1), c.want) << c.name;
    const char* overlay = c.want.size() > 3 ? "[v][1:3]overlay" : "[v][0:3]overlay";
    EXPECT_NE(to[1].find(overlay), std::string::npos) << c.name << ": " << to[1];
  }
}

// Installs a global locale with `,` as the decimal point and `.` grouping every three digits; the
// numbers must still come out as `1234.567`, not `1.234,567`, and `12000000` without separators.
TEST(TranscoderArgs, NumbersIgnoreTheProcessLocale) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
    char do_thousands_sep() const override { return '.'; }
  };
  std::locale before = std::locale::global(std::locale(std::locale::classic(), new Comma));
  testing::Fixture f;
  SessionPlan s = Paced(29.97, 1234567);
  s.MaxBitrate = 12000000;
  Args a = f.m->args(kDir, s);
  // Restored right after `args`, before the checks, so the assertions and any later test run under
  // the previous locale.
  std::locale::global(before);
  EXPECT_EQ(After(a, "-ss", 1), Args{"1234.567"});
  EXPECT_EQ(After(a, "-vf", 1), Args{"scale=1920:1080,format=yuv420p,fps=29.97:start_time=1234.567"});
  EXPECT_EQ(After(a, "-maxrate", 1), Args{"12000000"});
}

// Each path is wrapped in single quotes, and colon, comma, semicolon, brackets and backslash each
// get a preceding backslash; an embedded quote is replaced by the sequence shown in the third
// case.
TEST(TranscoderArgs, EscapeFilterPath) {
  struct {
    std::string in, want;
  } cases[] = {
      {"/m/plain.srt", "'/m/plain.srt'"},
      {"a:b,c;d", "'a\\:b\\,c\\;d'"},
      {"it's", "'it\\'\\''s'"},
      {"x[1]\\y", "'x\\[1\\]\\\\y'"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeFilterPath(c.in), c.want) << c.in;
}

// `out_time_us` 2500999 is truncated to 2500 ms, and "speed= 1.5x" is read despite the space and
// the `x`. Speed is stored as the bits of a double, so it is read back with `bit_cast`.
TEST(ProgressWriter, ReadsSpeedAndOutputTime) {
  core::ManualClock clock;
  Session s(clock);
  progressWriter w(s);
  ASSERT_TRUE(w.Write("frame=10\nspeed= 1.5x\nout_time_us=2500999\n"));
  EXPECT_EQ(std::bit_cast<double>(s.speed.load()), 1.5);
  EXPECT_EQ(s.outMs.load(), 2500);
  EXPECT_TRUE(s.progressSeen.load());

  // Negative, N/A or partly numeric times, a speed of N/A, a line without `=` and an unrelated key
  // must each leave the stored values untouched.
  struct {
    std::string line;
  } ignored[] = {{"out_time_us=-5\n"}, {"out_time_us=N/A\n"}, {"out_time_us=12abc\n"},
                 {"speed=N/A\n"},      {"speed\n"},           {"progress=continue\n"}};
  for (const auto& c : ignored) {
    ASSERT_TRUE(w.Write(c.line));
    EXPECT_EQ(s.outMs.load(), 2500) << c.line;
    EXPECT_EQ(std::bit_cast<double>(s.speed.load()), 1.5) << c.line;
  }
}

// Nothing is applied until a line ends: the time arrives in three writes and ends with `\r\n`,
// while speed stays 0.0 until ".25x\n" completes "2.25x". Afterwards no bytes are left pending.
TEST(ProgressWriter, LineSplitOverWrites) {
  core::ManualClock clock;
  Session s(clock);
  progressWriter w(s);
  ASSERT_TRUE(w.Write("out_time"));
  ASSERT_TRUE(w.Write("_us=7"));
  EXPECT_FALSE(s.progressSeen.load());
  ASSERT_TRUE(w.Write("000000\r\nspeed=2"));
  EXPECT_EQ(s.outMs.load(), 7000);
  EXPECT_TRUE(s.progressSeen.load());
  EXPECT_EQ(std::bit_cast<double>(s.speed.load()), 0.0);
  ASSERT_TRUE(w.Write(".25x\n"));
  EXPECT_EQ(std::bit_cast<double>(s.speed.load()), 2.25);
  EXPECT_TRUE(w.partial.empty());
}

}  // namespace
}  // namespace pellucine::playback
