/*
 * Tests detection against FakeFFmpeg, a scripted runner that answers the listing calls, passes
 * test encodes only for encoders named in working, writes fixture files, and emits timed benchmark
 * progress. Detect runs detectHardwareOn as Linux, with the fake serving both runners, and
 * captures the log text; Find picks a diagnostic by encoder and stage. Each case then checks the
 * resulting Capabilities, diagnostics, log or recorded calls, and RealFFmpeg alone runs the ffmpeg
 * found on the PATH.
 */
#include "playback/detect.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace pellucine::playback {
namespace {

using V = std::vector<std::string>;
using namespace std::chrono_literals;

bool Has(const V& args, std::string_view a) { return std::find(args.begin(), args.end(), a) != args.end(); }

// Returns the argument after a, or "" when a is absent or last; e.g. the encoder after -c:v.
std::string After(const V& args, std::string_view a) {
  auto it = std::find(args.begin(), args.end(), a);
  return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

// A scripted FFmpeg: answers listings, passes or fails encode tests by name,
// writes fixtures, and plays back a benchmark's progress output.
struct FakeFFmpeg {
  // Names sit between spaces, as Listed in the detector requires.
  std::string encoders = " V....D libx264 x\n V....D libx265 x\n";
  std::string filters = " ... zscale V->V\n ... tonemap V->V\n ... subtitles V->V\n ... overlay VV->V\n"
                        " ... acompressor A->A\n ... alimiter A->A\n ... dialoguenhance A->A\n";
  std::string bsfs = "h264_mp4toannexb\nnull\n";
  std::vector<std::string> working;  // encoders whose test encode passes
  std::string fail_text = "ffmpeg exited: exit status 1: cannot open device";
  // Sets the spacing of benchmark progress lines; the detector's measured rate comes out equal to
  // it.
  double bench_fps = 60;
  // Gives every progress line time 0, so pipelineFPS finds no interval to time.
  bool bench_at_once = false;
  // Every call's arguments, in order of arrival.
  std::vector<V> calls;

  probeRunnerFunc Runner() {
    // Captures this, so the fake must outlive any detection that uses the runner.
    return [this](const core::Context&, const V& args, std::chrono::nanoseconds) { return Run(args); };
  }

  RunResult Run(const V& args) {
    calls.push_back(args);
    RunResult r;
    if (args == V{"-encoders"}) {
      r.out = encoders;
    } else if (args == V{"-filters"}) {
      r.out = filters;
    } else if (args == V{"-bsfs"}) {
      r.out = bsfs;
    } else if (Has(args, "-progress")) {
      if (!Has(working, After(args, "-c:v"))) {
        r.status = core::Fail(fail_text);
        return r;
      }
      // Frames 12, 24, 36, 48, each progress line arriving 12 frames apart in time.
      auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(12 / bench_fps));
      // At 60 fps the step is 0.2 s, so the first progress line is at frame 12 and 0.2 s and the
      // end at 0.8 s: 36 frames / 0.6 s = 60.
      for (int i = 1; i <= 4; ++i) {
        r.out += "frame=" + std::to_string(12 * i) + "\n";
        r.lines.push_back(bench_at_once ? 0ns : step * i);
        r.out += std::string("progress=") + (i == 4 ? "end" : "continue") + "\n";
        r.lines.push_back(bench_at_once ? 0ns : step * i);
      }
    } else if (Has(args, "matroska")) {
      // Writes a non-empty file at the output path, so the detector's stat check passes.
      std::ofstream(args.back()) << "fixture";
    } else if (!Has(working, After(args, "-c:v"))) {
      r.status = core::Fail(fail_text);
    }
    return r;
  }
};

// Render node for device i, counting from renderD128 for index 0 or no index.
std::string Node(std::optional<int64_t> i) { return "/dev/dri/renderD" + std::to_string(128 + i.value_or(0)); }
std::string NoNode(std::optional<int64_t>) { return ""; }

struct Detection {
  Capabilities caps;
  std::string log;
};

// The FFmpeg path matches fail_text in PermissionHintAndPathsInDetails, so its redaction to
// "ffmpeg" can be checked.
Detection Detect(FakeFFmpeg& f, const std::string& pref, std::optional<int64_t> device = std::nullopt,
                 renderNodeFunc node = Node, const core::Context& ctx = core::Context()) {
  Detection d;
  core::Logger log(core::level::kDebug, core::Logger::Format::kText,
                   [&](std::string_view line) { d.log += std::string(line) + "\n"; });
  d.caps = detectHardwareOn(ctx, "/opt/ff/bin/ffmpeg", pref, device, log, f.Runner(), f.Runner(), "linux", node);
  return d;
}

const HardwareDiagnostic* Find(const Capabilities& c, std::string_view encoder, std::string_view stage) {
  for (const auto& d : c.Diagnostics) {
    if (d.Encoder == encoder && d.Stage == stage) return &d;
  }
  return nullptr;
}

TEST(DetectTest, UnusableHardwareEncoderFallsBackToSoftware) {
  FakeFFmpeg f;
  f.encoders += " V....D h264_nvenc x\n V....D hevc_nvenc x\n";
  // nvenc is listed but not in working, so its encode test fails.
  Detection d = Detect(f, "nvenc");
  EXPECT_EQ(d.caps.Encoders, V{"libx264"});
  EXPECT_EQ(d.caps.HWAccel, "software");
  EXPECT_EQ(d.caps.Encoder, "libx264");
  auto* enc = Find(d.caps, "h264_nvenc", "encode");
  ASSERT_NE(enc, nullptr);
  EXPECT_FALSE(enc->OK);
  EXPECT_EQ(enc->Detail, "ffmpeg exited: exit status 1: cannot open device");
  auto* sel = Find(d.caps, "nvenc", "selection");
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->Detail, "requested hardware backend is unavailable on the selected adapter");
  EXPECT_NE(d.log.find("requested hardware encoder unavailable; using software"), std::string::npos);
  EXPECT_NE(d.log.find("hardware encoder not usable"), std::string::npos);

  // With "auto" nothing is warned.
  FakeFFmpeg g = f;
  Detection a = Detect(g, "auto");
  EXPECT_EQ(a.caps.HWAccel, "software");
  EXPECT_EQ(Find(a.caps, "auto", "selection"), nullptr);
  EXPECT_EQ(a.log.find("WARN"), std::string::npos) << a.log;
}

TEST(DetectTest, FiltersAndBitstreamFilters) {
  FakeFFmpeg f;
  f.filters = " ... zscale V->V\n ... subtitles V->V\n ... alimiter A->A\n ... tonemapx V->V\n";
  f.bsfs = "null\ndovi_rpu\n";
  Detection d = Detect(f, "software");
  EXPECT_FALSE(d.caps.zscale);  // tonemap is missing
  EXPECT_FALSE(d.caps.ToneMap);
  EXPECT_TRUE(d.caps.LibASS);
  EXPECT_FALSE(d.caps.Overlay);
  EXPECT_TRUE(d.caps.doviStrip);
  EXPECT_EQ(d.caps.audio, (AudioFilters{true, true, false}));
  // tonemapx exists but its help lacks apply_dovi (the fake prints nothing).
  EXPECT_FALSE(d.caps.DoviToneMap);
  // The help call is made because tonemapx is listed.
  EXPECT_TRUE(std::any_of(f.calls.begin(), f.calls.end(), [](const V& a) { return a == V{"-h", "filter=tonemapx"}; }));
}

TEST(DetectTest, SoftwarePreferenceSkipsGPUChecks) {
  FakeFFmpeg f;
  f.encoders += " V....D h264_vaapi x\n";
  // h264_vaapi is listed and passes, yet the software preference keeps libx264 and runs no GPU
  // checks.
  f.working = {"h264_vaapi"};
  Detection d = Detect(f, "software");
  EXPECT_EQ(d.caps.HWAccel, "software");
  EXPECT_FALSE(d.caps.Device);
  EXPECT_TRUE(d.caps.HEVCEncoder.empty());
  EXPECT_EQ(d.caps.Speed4K, 0);
  EXPECT_FALSE(d.caps.GPUFilters);
  EXPECT_EQ(d.caps.MaxHeight, 1080);
  EXPECT_EQ(d.caps.Encoders, (V{"libx264", "h264_vaapi"}));
}

TEST(DetectTest, InvalidPreferenceRunsNothing) {
  FakeFFmpeg f;
  // videotoolbox with device 0 on linux fails validation, so no FFmpeg call is made.
  Detection d = Detect(f, "videotoolbox", 0);
  EXPECT_TRUE(f.calls.empty());
  EXPECT_TRUE(d.caps.Encoders.empty());
  EXPECT_EQ(d.caps.Encoder, "libx264");
  ASSERT_EQ(d.caps.Diagnostics.size(), 1u);
  EXPECT_EQ(d.caps.Diagnostics[0].Stage, "device");
  EXPECT_EQ(d.caps.Diagnostics[0].Device, 0);
}

TEST(DetectTest, MissingRenderNode) {
  FakeFFmpeg f;
  f.encoders += " V....D h264_vaapi x\n V....D h264_qsv x\n";
  // Without a device, both the vaapi and qsv rows need a render node and each gets a device
  // diagnostic.
  Detection d = Detect(f, "auto", std::nullopt, NoNode);
  auto* va = Find(d.caps, "h264_vaapi", "device");
  ASSERT_NE(va, nullptr);
  EXPECT_EQ(va->Detail, "no /dev/dri render node is visible; in Docker start the container with --device /dev/dri");
  EXPECT_NE(Find(d.caps, "h264_qsv", "device"), nullptr);

  FakeFFmpeg g;
  g.encoders = f.encoders;
  // Device 3 names renderD131 in the message.
  Detection e = Detect(g, "vaapi", 3, NoNode);
  EXPECT_EQ(Find(e.caps, "h264_vaapi", "device")->Detail,
            "/dev/dri/renderD131 does not exist; the render node number counts from 0 at renderD128");
  EXPECT_EQ(Find(e.caps, "h264_qsv", "device"), nullptr);  // another backend than the requested one
}

TEST(DetectTest, PermissionHintAndPathsInDetails) {
  FakeFFmpeg f;
  f.encoders += " V....D h264_vaapi x\n";
  f.fail_text = "/opt/ff/bin/ffmpeg: Permission denied";
  // Device 1 resolves to renderD129, which appears in the permission hint.
  Detection d = Detect(f, "vaapi", 1);
  auto* enc = Find(d.caps, "h264_vaapi", "encode");
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(enc->Detail,
            "ffmpeg: Permission denied (the server's user cannot open /dev/dri/renderD129: it needs the group that "
            "owns the device, or in Docker pass --device /dev/dri and let the entrypoint add the group)");
  EXPECT_EQ(enc->Device, 1);
}

TEST(DetectTest, HardwareBackendRunsGPUChecksAndBenchmark) {
  FakeFFmpeg f;
  f.encoders += " V....D h264_vaapi x\n V....D hevc_vaapi x\n";
  f.working = {"h264_vaapi", "hevc_vaapi"};
  // nvenc and qsv are not listed, so auto moves on to vaapi.
  Detection d = Detect(f, "auto");
  EXPECT_EQ(d.caps.HWAccel, "vaapi");
  EXPECT_EQ(d.caps.Encoder, "h264_vaapi");
  EXPECT_EQ(d.caps.HEVCEncoder, "hevc_vaapi");
  EXPECT_TRUE(d.caps.GPUFilters);
  EXPECT_TRUE(d.caps.gpuToneMap);
  EXPECT_TRUE(d.caps.ToneMap);
  EXPECT_DOUBLE_EQ(d.caps.Speed4K, 60);
  EXPECT_EQ(d.caps.MaxHeight, 2160);
  EXPECT_NE(Find(d.caps, "libx264", "fixture"), nullptr);
  EXPECT_NE(Find(d.caps, "libx265", "fixture"), nullptr);
  auto* bench = Find(d.caps, "h264_vaapi", "4k-pipeline");
  ASSERT_NE(bench, nullptr);
  EXPECT_DOUBLE_EQ(bench->FPS, 60);
  // The encode test uploads software frames to the VAAPI device it opens.
  const V* encode = nullptr;
  for (const auto& c : f.calls) {
    if (After(c, "-c:v") == "hevc_vaapi" && Has(c, "lavfi")) encode = &c;
  }
  ASSERT_NE(encode, nullptr);
  EXPECT_EQ(*encode, (V{"-init_hw_device", "vaapi=va:/dev/dri/renderD128", "-filter_hw_device", "va", "-f", "lavfi",
                        "-i", "color=black:s=256x256:d=0.1", "-frames:v", "1", "-vf", "format=p010le,hwupload",
                        "-c:v", "hevc_vaapi", "-profile:v", "main10", "-f", "null", "-"}));
  // The fixtures' folder is removed when the detection ends.
  std::string fixture;
  for (const auto& c : f.calls) {
    if (Has(c, "matroska")) fixture = c.back();
  }
  ASSERT_FALSE(fixture.empty());
  // The hardwareProbe destructor removed the folder that held the fixtures.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(fixture).parent_path()));
}

TEST(DetectTest, BenchmarkThreshold) {
  struct Case {
    double fps;
    int height;
  } cases[] = {{48, 2160}, {47.9, 1080}};
  for (const auto& c : cases) {
    FakeFFmpeg f;
    f.encoders += " V....D h264_vaapi x\n";
    f.working = {"h264_vaapi"};
    // bench_fps becomes the measured rate; 48 reaches the 2160 limit, while 47.9 stays at 1080.
    f.bench_fps = c.fps;
    Detection d = Detect(f, "vaapi");
    EXPECT_EQ(d.caps.MaxHeight, c.height) << c.fps;
  }
}

TEST(DetectTest, MissingLibx265SkipsBenchmark) {
  FakeFFmpeg f;
  // Without libx265 the HDR fixture cannot be built, so both HDR-dependent checks carry its
  // message and no benchmark run happens.
  f.encoders = " V....D libx264 x\n V....D h264_vaapi x\n";
  f.working = {"h264_vaapi"};
  Detection d = Detect(f, "vaapi");
  std::string text = "libx265 is unavailable; cannot create the synthetic decoder input";
  ASSERT_NE(Find(d.caps, "h264_vaapi", "4k-pipeline"), nullptr);
  EXPECT_EQ(Find(d.caps, "h264_vaapi", "4k-pipeline")->Detail, text);
  EXPECT_EQ(Find(d.caps, "h264_vaapi", "decode-tonemap")->Detail, text);
  EXPECT_EQ(Find(d.caps, "libx265", "fixture"), nullptr);
  EXPECT_EQ(d.caps.Speed4K, 0);
  EXPECT_FALSE(std::any_of(f.calls.begin(), f.calls.end(), [](const V& a) { return Has(a, "-progress"); }));
}

TEST(DetectTest, PipelineFPS) {
  // Two times per frame=/progress= pair, one for each line.
  std::vector<std::chrono::nanoseconds> t = {0ns, 0ns, 1s, 1s, 2s, 2s};
  auto fps = pipelineFPS("frame=12\nprogress=continue\nframe=30\nprogress=continue\nframe=48\nprogress=end\n", t);
  ASSERT_TRUE(fps);
  EXPECT_DOUBLE_EQ(*fps, 18);  // (48 - 12) / 2 s
  auto third = pipelineFPS("frame=1\nprogress=continue\nframe=48\nprogress=end\n", {0ns, 0ns, 3s, 3s});
  EXPECT_DOUBLE_EQ(*third, 15.6);  // 47 / 3 = 15.66.. rounded down
  // a is already 48 at the first progress line.
  auto at_once = pipelineFPS("frame=48\nprogress=end\n", {1s, 1s});
  EXPECT_EQ(at_once.error().message(), "4K pipeline reported all 48 frames at once, so they could not be timed");
  // Only 40 frames are reported, so the 48-frame check fails first.
  auto short_run = pipelineFPS("frame=40\nprogress=end\n", {1s, 1s});
  EXPECT_EQ(short_run.error().message(), "4K pipeline did not report all 48 encoded frames");
}

TEST(DetectTest, BenchmarkArgumentsInSoftwareForm) {
  Capabilities c = defaultCaps();
  c.Encoder = "h264_qsv";
  c.HWAccel = "qsv";
  // GPUFilters and gpuToneMap stay false, so the software filter form is expected, with device
  // arguments for the qsv upload.
  c.Device = 0;
  V a = pipelineBenchmarkArgs("/tmp/in.mkv", c, "linux", Node);
  EXPECT_EQ(V(a.begin(), a.begin() + 4),
            (V{"-init_hw_device", "qsv=qs:hw,child_device=/dev/dri/renderD128", "-filter_hw_device", "qs"}));
  EXPECT_EQ(After(a, "-vf"),
            "scale=3840:2160,zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
            "zscale=t=bt709:m=bt709:r=tv,format=yuv420p,format=nv12,hwupload=extra_hw_frames=64");
  EXPECT_EQ(After(a, "-maxrate"), "20000000");
  // The fixed tail of 12 arguments that follows the encoder options.
  EXPECT_EQ(V(a.end() - 12, a.end()), (V{"-frames:v", "48", "-g", "120", "-progress", "pipe:1", "-stats_period",
                                         "0.05", "-nostats", "-f", "null", "-"}));
}

// The real FFmpeg of this machine: libx264 in software, its filters found,
// the filters it lacks (tonemapx, dovi_rpu) detected absent.
TEST(DetectTest, RealFFmpeg) {
  core::Context ctx;
  std::string out;
  core::Logger log(core::level::kInfo, core::Logger::Format::kText, [&](std::string_view l) { out += l; });
  // Needs an ffmpeg on the PATH; the test fails without one.
  std::string ffmpeg = lookPath("ffmpeg");
  ASSERT_FALSE(ffmpeg.empty());
  Capabilities c = DetectOnDevice(ctx, ffmpeg, "auto", std::nullopt, log);
  EXPECT_EQ(c.Encoder, "libx264");
  EXPECT_EQ(c.HWAccel, "software");
  EXPECT_TRUE(std::find(c.Encoders.begin(), c.Encoders.end(), "libx264") != c.Encoders.end());
  EXPECT_TRUE(c.LibASS);
  EXPECT_TRUE(c.Overlay);
  EXPECT_TRUE(c.zscale);
  EXPECT_FALSE(c.DoviToneMap);
  EXPECT_FALSE(c.doviStrip);
  EXPECT_NE(c.Detected, core::TimePoint{});
}

}  // namespace
}  // namespace pellucine::playback
