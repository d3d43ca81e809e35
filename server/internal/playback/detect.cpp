/*
 * Detects what the local FFmpeg can do by running it on tiny synthetic inputs, and records one
 * HardwareDiagnostic per check. detectHardwareOn drives the sequence: it validates the preference
 * and device, lists and test-encodes encoders, reads the filter and bitstream-filter listings,
 * picks a backend, and only for a hardware backend checks GPU decode-scale and tone-map and times
 * a 4K benchmark. A hardwareProbe holds the state one detection shares: the runners, the encoder
 * listing, a temporary folder made on first need with cached fixture files, and the diagnostics,
 * which are copied into the result at every return. GPU checks and the benchmark run under a
 * process-wide one-at-a-time slot.
 */
#include "playback/detect.h"

#include <stdlib.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stop_token>

#include "core/text.h"
#include "ffexec/cmd.h"
#include "ffexec/tail.h"
#include "hwdevice/device.h"
#include "playback/effects.h"
#include "playback/encoders.h"

namespace pellucine::playback {

namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// Upper bound, in UTF-8 characters, on a diagnostic's Detail after path redaction and any
// permission hint.
constexpr size_t kMaxDetailChars = 2000;

// Collects a run's standard output and the arrival time of each line.
class lineClock final : public ffexec::Writer {
 public:
  lineClock() : start_(std::chrono::steady_clock::now()) {}
  core::Status Write(std::string_view piece) override {
    std::lock_guard lock(mu_);
    text_.append(piece);
    auto elapsed = std::chrono::steady_clock::now() - start_;
    // Every newline in one piece gets the same timestamp, the piece's arrival, so lines delivered
    // together cannot be told apart in time; pipelineFPS rejects that all-at-once case.
    for (char c : piece) {
      if (c == '\n') lines_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
    }
    return {};
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  std::vector<std::chrono::nanoseconds> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::chrono::steady_clock::time_point start_;
  std::string text_;
  std::vector<std::chrono::nanoseconds> lines_;
};

// A process-wide slot with room for one: GPU checks and the 4K benchmark of
// two detections never run at the same time.
class Slot {
 public:
  // False when the context ended first.
  bool Acquire(const core::Context& ctx) {
    std::stop_token st = ctx.StopToken();
    std::unique_lock lock(mu_);
    // The stop_token-aware wait returns the predicate's value, so it is false only when stop was
    // requested while another detection still held the slot.
    if (!cv_.wait(lock, st, [&] { return !busy_; })) return false;
    busy_ = true;
    return true;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      busy_ = false;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool busy_ = false;
};

// Function-local static, so every detection in the process shares one slot, created on first use.
Slot& gpuCheckSlot() {
  static Slot slot;
  return slot;
}

// Requires a space on both sides of the name, so "libx264" does not match inside "libx264rgb" in a
// listing.
bool Listed(std::string_view listing, std::string_view name) {
  return listing.find(" " + std::string(name) + " ") != std::string_view::npos;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Skipping past the inserted text keeps a replacement that itself contains from from being
    // matched again without end.
    pos += to.size();
  }
}

// Cuts a UTF-8 text to at most n characters.
std::string CutChars(std::string s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only bytes that are not 10xxxxxx continuation bytes start a character; e.g. "héllo" with n=2
    // counts h and é, then returns "hé" when it reaches the l.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

void Append(Strings& to, const Strings& from) { to.insert(to.end(), from.begin(), from.end()); }

bool Contains(const Strings& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// One cache entry per fixture file, holding the path on success or the error, so a failed build is
// not retried within the same detection.
struct Fixture {
  std::string path;
  std::optional<core::Error> err;
};

// The state of one detection.
class hardwareProbe {
 public:
  hardwareProbe(const core::Context& ctx, std::string ffmpeg, std::optional<int64_t> device, const core::Logger& log,
                std::string os, renderNodeFunc render_node, probeRunnerFunc run, probeRunnerFunc run_low)
      : ctx_(ctx),
        ffmpeg_(std::move(ffmpeg)),
        device_(hwdevice::Index(device)),
        log_(log),
        os_(std::move(os)),
        render_node_(std::move(render_node)),
        run_(std::move(run)),
        run_low_(std::move(run_low)) {}

  // Removes the temporary folder with all fixtures when the detection ends; removal errors are
  // ignored.
  ~hardwareProbe() {
    if (!tmp_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(tmp_, ec);
    }
  }

  std::string platform() const { return os_.empty() ? "darwin" : os_; }
  std::string renderNodeFor(std::optional<int64_t> index) const {
    return render_node_ ? render_node_(index) : renderNode(index);
  }
  // The returned function captures this, so it must not outlive the probe.
  renderNodeFunc nodeFunc() const {
    return [this](std::optional<int64_t> i) { return renderNodeFor(i); };
  }

  // Appends one diagnostic and returns whether result succeeded, so callers can record and branch
  // in one expression.
  bool record(const std::string& what, const std::string& stage, double fps, const core::Status& result) {
    HardwareDiagnostic d;
    d.Encoder = what;
    d.Stage = stage;
    d.OK = result.has_value();
    d.Device = device_;
    d.FPS = fps;
    if (!result) {
      std::string text = result.error().message();
      // Redacts the temporary folder and the FFmpeg path; e.g. "/opt/ff/bin/ffmpeg: Permission
      // denied" becomes "ffmpeg: Permission denied".
      if (!tmp_.empty()) ReplaceAll(text, tmp_, "<hardware-probe>");
      ReplaceAll(text, ffmpeg_, "ffmpeg");
      // Matching "ermission denied" catches both capital and lower-case p; the hint is added only
      // for backends that open a render node, and only when a node path is found for the device.
      if (needsRenderNode(hwaccelOf(what), platform()) && text.find("ermission denied") != std::string::npos) {
        std::string node = renderNodeFor(device_);
        if (!node.empty()) {
          text += " (the server's user cannot open " + node +
                  ": it needs the group that owns the device, or in Docker pass --device /dev/dri and let the "
                  "entrypoint add the group)";
        }
      }
      d.Detail = CutChars(std::move(text), kMaxDetailChars);
    }
    diags_.push_back(std::move(d));
    return result.has_value();
  }

  Strings encoderProbeArgs(const std::string& name) const {
    // hevc_ encoders are tested as 10-bit main10 with p010le frames, all others as 8-bit nv12.
    bool ten_bit = name.starts_with("hevc_");
    auto [dev, opts] = encoderDeviceArgsOn(name, device_, platform(), nodeFunc());
    Strings a = dev;
    Append(a, {"-f", "lavfi", "-i", "color=black:s=256x256:d=0.1", "-frames:v", "1"});
    std::string up = EncoderUploadFilter(name, device_, ten_bit);
    a.push_back("-vf");
    // A backend upload filter, when one exists, replaces the plain format filter; the tests show
    // it carries its own format step, e.g. format=p010le,hwupload.
    a.push_back(!up.empty() ? up : (ten_bit ? "format=p010le" : "format=nv12"));
    Append(a, {"-c:v", name});
    if (ten_bit) Append(a, {"-profile:v", "main10"});
    Append(a, opts);
    Append(a, {"-f", "null", "-"});
    return a;
  }

  core::Result<std::string> fixture(bool hdr) {
    std::string encoder = hdr ? "libx265" : "libx264";
    // Checked before the cache and never recorded, so a missing encoder shows only in the caller's
    // diagnostic.
    if (!Listed(listing_, encoder)) {
      return core::Fail(encoder + " is unavailable; cannot create the synthetic decoder input");
    }
    std::string file = hdr ? "hevc10-hdr.mkv" : "h264.mkv";
    if (auto it = fixtures_.find(file); it != fixtures_.end()) {
      if (it->second.err) return core::Fail(*it->second.err);
      return it->second.path;
    }
    // The folder is created once per probe, on the first fixture that must be built, under the
    // system temp directory or under /tmp when that lookup fails.
    if (tmp_.empty()) {
      std::error_code ec;
      std::string base = std::filesystem::temp_directory_path(ec).string();
      if (ec) base = "/tmp";
      std::string tmpl = base + "/pellucine-hardware-XXXXXX";
      if (::mkdtemp(tmpl.data()) == nullptr) return core::Fail("create hardware probe folder: " + std::string(std::strerror(errno)));
      tmp_ = tmpl;
    }
    std::string path = tmp_ + "/" + file;
    Strings a = {"-y", "-f", "lavfi", "-i", hdr ? "testsrc2=s=3840x2160:r=24" : "color=black:s=512x288:r=24",
                 "-frames:v", hdr ? "12" : "2", "-an", "-c:v", encoder, "-preset", "ultrafast"};
    if (hdr) {
      Append(a, {"-vf", "format=yuv420p10le,setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc",
                 "-pix_fmt", "yuv420p10le", "-x265-params",
                 "pools=1:frame-threads=1:log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc",
                 "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"});
    } else {
      Append(a, {"-pix_fmt", "yuv420p"});
    }
    Append(a, {"-f", "matroska", path});
    core::Status st;
    // The 4K HDR fixture is built first below normal priority within 20 s; only a timeout that is
    // not the caller's own cancellation retries it at normal priority within 60 s.
    if (hdr) {
      st = run_low_(ctx_, a, 20s).status;
      if (!st && st.error().Is(core::kDeadlineExceeded) && !ctx_.Done()) {
        log_.Info("4K probe input timed out below normal priority; building it at normal priority");
        st = run_(ctx_, a, 60s).status;
      }
    } else {
      st = run_(ctx_, a, 15s).status;
    }
    if (st) {
      struct stat sb {};
      // A successful exit is not enough: the output must exist, be a regular file and be
      // non-empty.
      if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_size == 0) {
        st = core::Fail("synthetic input was not written");
      }
    }
    // Any partial file is removed, and the failure is cached under the same file name.
    if (!st) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      fixtures_[file] = Fixture{"", st.error()};
    } else {
      fixtures_[file] = Fixture{path, std::nullopt};
    }
    // Each build, passing or failing, leaves one fixture diagnostic; cache hits leave none.
    record(encoder, "fixture", 0, st);
    if (!st) return core::Fail(st.error());
    return path;
  }

  // Decodes one frame of a fixture through the backend's decode arguments, its strict decode
  // filter and its GPU chain down to 256x144, then encodes it with the chosen encoder; tone_map
  // switches to the HDR fixture and an hdr10 10-bit plan.
  bool gpuWorks(const std::string& encoder, bool tone_map, const pipeline& p) {
    std::string stage = tone_map ? "decode-tonemap" : "decode-scale";
    auto input = fixture(tone_map);
    if (!input) return record(encoder, stage, 0, core::Fail(input.error()));
    VideoPlan v;
    v.codec = "h264";
    v.width = 256;
    v.height = 144;
    v.bitDepth = 8;
    if (tone_map) {
      v.hdr = "hdr10";
      v.bitDepth = 10;
      v.toneMap = true;
    }
    Strings a = p.decode;
    Append(a, p.devices);
    std::string graph = strictDecodeFilter(p) + "," + core::Join(gpuChain(false, p, v), ",");
    Append(a, {"-i", *input, "-frames:v", "1", "-an", "-vf", graph, "-c:v", encoder});
    Append(a, encoderDeviceArgsOn(encoder, device_, platform(), nodeFunc()).second);
    Append(a, {"-f", "null", "-"});
    return record(encoder, stage, 0, run_(ctx_, a, 15s).status);
  }

  double speed4K(const Capabilities& caps) {
    auto input = fixture(true);
    core::Status st;
    // The benchmark needs both the HDR fixture and a tone-map path, on the GPU or through zscale;
    // a fixture error wins the message because it is assigned last.
    if (input && !caps.gpuToneMap && !caps.zscale) st = core::Fail("no HDR-to-SDR filter path is available");
    if (!input) st = core::Fail(input.error());
    if (!st) {
      record(caps.Encoder, "4k-pipeline", 0, st);
      return 0;
    }
    RunResult r = run_(ctx_, pipelineBenchmarkArgs(*input, caps, platform(), nodeFunc()), 30s);
    double fps = 0;
    // A clean exit without a measurable rate still counts as a failure, with the parser's error as
    // the detail.
    if (r.status) {
      auto measured = pipelineFPS(r.out, r.lines);
      if (measured) fps = *measured;
      else r.status = core::Fail(measured.error());
    }
    record(caps.Encoder, "4k-pipeline", r.status ? fps : 0, r.status);
    return r.status ? fps : 0;
  }

  const core::Context& ctx_;
  std::string ffmpeg_;
  std::optional<int64_t> device_;
  const core::Logger& log_;
  std::string os_;
  renderNodeFunc render_node_;
  // run_ serves normal-priority runs; run_low_ is used only for the first attempt at the 4K
  // fixture.
  probeRunnerFunc run_;
  probeRunnerFunc run_low_;
  std::string listing_;
  std::string tmp_;
  std::map<std::string, Fixture> fixtures_;
  std::vector<HardwareDiagnostic> diags_;
};

}  // namespace

probeRunnerFunc probeRunner(const std::string& ffmpeg, bool low_priority, const ffexec::Tracker* tracking) {
  return [ffmpeg, low_priority, tracking](const core::Context& ctx, const std::vector<std::string>& args,
                                          std::chrono::nanoseconds limit) {
    // Each run gets its own deadline on top of the caller's context; cancel releases it once the
    // outcome has been read.
    auto [run_ctx, cancel] = core::Context::WithTimeout(ctx, limit);
    auto cmd = ffexec::Command(run_ctx, ffmpeg, ffexec::FFmpegArgs(args));
    cmd->LowPriority = low_priority;
    cmd->Tracking = tracking;
    lineClock clock;
    // clock lives until the lambda returns, which is after Run, so the command's stdout pointer
    // stays valid for the whole run.
    cmd->Stdout = &clock;
    core::Status st = cmd->Run();
    RunResult r;
    // If the run's context ended, its error replaces the command status even when Run succeeded,
    // so a timeout reaches the caller as the context's deadline error that fixture checks for.
    if (auto err = run_ctx.Err()) st = core::Fail(*err);
    cancel();
    r.out = clock.Text();
    r.lines = clock.Lines();
    r.status = std::move(st);
    return r;
  };
}

bool needsRenderNode(std::string_view backend, std::string_view os) {
  // VAAPI needs a render node on any system; QSV needs one only on Linux.
  return backend == "vaapi" || (backend == "qsv" && os == "linux");
}

std::vector<std::string> autoBackends(std::string_view os) {
  // Order is preference order: the first backend whose H.264 encoder passed its test is selected.
  if (os == "linux") return {"nvenc", "qsv", "vaapi"};
  if (os == "windows") return {"nvenc", "qsv", "amf"};
  return {"videotoolbox"};
}

Capabilities DetectOnDevice(const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                            std::optional<int64_t> device, const core::Logger& log,
                            const ffexec::Tracker* tracking) {
  return detectHardwareOn(ctx, ffmpeg, pref, device, log, probeRunner(ffmpeg, false, tracking),
                          probeRunner(ffmpeg, true, tracking), runningOS(), renderNode);
}

Capabilities detectHardwareOn(const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                              std::optional<int64_t> device, const core::Logger& log, const probeRunnerFunc& run,
                              const probeRunnerFunc& run_low, std::string_view os,
                              const renderNodeFunc& render_node) {
  // Defaults stay in force for everything that a failed or skipped step does not set.
  Capabilities caps = defaultCaps();
  caps.FFmpeg = ffmpeg;
  caps.Detected = core::SystemClock::Instance().Now();
  hardwareProbe p(ctx, ffmpeg, device, log, std::string(os), render_node, run, run_low);
  // Copies the diagnostics into caps at each return, so every exit path reports what was checked.
  auto finish = [&]() {
    caps.Diagnostics = p.diags_;
    return caps;
  };

  // An invalid preference or device stops detection before FFmpeg is run at all.
  if (auto st = hwdevice::ValidateOn(pref, p.device_, p.platform()); !st) {
    p.record(pref, "device", 0, st);
    return finish();
  }

  RunResult enc = run(ctx, {"-encoders"}, 15s);
  // A failed listing is recorded but not fatal; the loop then considers only what the partial
  // output lists.
  if (!enc.status) p.record("ffmpeg", "encoders", 0, enc.status);
  p.listing_ = enc.out;

  for (const auto& row : encoderTable()) {
    if (ctx.Done()) break;
    if (!Listed(p.listing_, row.Name)) continue;
    // With an explicit device, only software rows and rows of the preferred backend are
    // considered.
    if (p.device_ && row.HWAccel != "software" && row.HWAccel != pref) continue;
    if (needsRenderNode(row.HWAccel, p.platform()) && p.renderNodeFor(p.device_).empty()) {
      // The message counts render nodes from renderD128, e.g. device 3 names renderD131.
      std::string text = p.device_ ? "/dev/dri/renderD" + std::to_string(128 + *p.device_) +
                                         " does not exist; the render node number counts from 0 at renderD128"
                                   : "no /dev/dri render node is visible; in Docker start the container with "
                                     "--device /dev/dri";
      p.record(row.Name, "device", 0, core::Fail(text));
      continue;
    }
    // Software encoders are accepted once listed, without a test encode.
    if (row.HWAccel == "software") {
      caps.Encoders.push_back(row.Name);
      continue;
    }
    core::Status st = run(ctx, p.encoderProbeArgs(row.Name), 15s).status;
    if (p.record(row.Name, "encode", 0, st)) {
      caps.Encoders.push_back(row.Name);
    } else {
      log.Info("hardware encoder not usable", {{"encoder", row.Name}, {"err", st.error()}});
    }
  }

  RunResult filters = run(ctx, {"-filters"}, 15s);
  if (!filters.status) p.record("ffmpeg", "filters", 0, filters.status);
  const std::string& fl = filters.out;
  // zscale counts only together with tonemap; ToneMap can later also become true through the GPU
  // tone-map check.
  caps.zscale = Listed(fl, "zscale") && Listed(fl, "tonemap");
  caps.ToneMap = caps.zscale;
  caps.LibASS = Listed(fl, "subtitles");
  caps.Overlay = Listed(fl, "overlay");
  caps.audio = audioFiltersFrom(fl);
  if (Listed(fl, "tonemapx")) {
    // tonemapx counts for Dolby Vision only if its help text mentions apply_dovi.
    RunResult help = run(ctx, {"-h", "filter=tonemapx"}, 15s);
    caps.DoviToneMap = help.status.has_value() && help.out.find("apply_dovi") != std::string::npos;
  }

  RunResult bsfs = run(ctx, {"-bsfs"}, 15s);
  {
    // Splits the listing on whitespace and compares whole words, so only the exact name dovi_rpu
    // sets doviStrip.
    std::istringstream words(bsfs.out);
    std::string w;
    while (words >> w) {
      if (w == "dovi_rpu") caps.doviStrip = true;
    }
  }

  // In auto mode nothing is recorded or warned when no hardware backend passes; caps keep the
  // default encoder.
  if (pref.empty() || pref == "auto") {
    for (const auto& backend : autoBackends(p.platform())) {
      auto e = encoderOn(backend, "h264");
      if (e && Contains(caps.Encoders, e->Name)) {
        caps.Encoder = e->Name;
        caps.HWAccel = backend;
        break;
      }
    }
  } else {
    auto e = encoderOn(pref, "h264");
    if (e && Contains(caps.Encoders, e->Name)) {
      caps.Encoder = e->Name;
      caps.HWAccel = pref;
    } else if (pref != "software") {
      log.Warn("requested hardware encoder unavailable; using software", {{"requested", pref}});
      p.record(pref, "selection", 0, core::Fail("requested hardware backend is unavailable on the selected adapter"));
    }
  }

  // The software fallback needs libx264 among the passed encoders; without it there is no H.264
  // encoder for transcoding.
  if (caps.HWAccel == "software" && !Contains(caps.Encoders, "libx264")) {
    p.record("libx264", "selection", 0, core::Fail("FFmpeg has no usable H.264 encoder; transcoding is unavailable"));
    log.Warn("ffmpeg has no usable H.264 encoder");
  }

  // GPU checks and the benchmark run only for a selected hardware backend, and only in one
  // detection at a time across the process.
  if (caps.HWAccel != "software" && !ctx.Done()) {
    if (!gpuCheckSlot().Acquire(ctx)) {
      // If the wait is cut short, the context's error is recorded against the encoder, or a
      // canceled error when none is set.
      p.record(caps.Encoder, "selection", 0, core::Fail(ctx.Err().value_or(core::Error(core::kCanceled))));
      return finish();
    }
    // Its destructor releases the slot on every way out of this block, including early returns.
    struct Release {
      ~Release() { gpuCheckSlot().Release(); }
    } release;
    caps.Device = p.device_;
    if (auto pl = pipelineOnOS(caps.HWAccel, caps.Device, p.platform(), p.nodeFunc())) {
      caps.GPUFilters = p.gpuWorks(caps.Encoder, false, *pl);
      // Tone-mapping on the GPU is tried only after plain decode-scale passed.
      if (caps.GPUFilters) caps.gpuToneMap = p.gpuWorks(caps.Encoder, true, *pl);
      if (caps.gpuToneMap) caps.ToneMap = true;
    }
    if (auto h = encoderOn(caps.HWAccel, "hevc"); h && Contains(caps.Encoders, h->Name)) caps.HEVCEncoder = h->Name;
    caps.Speed4K = p.speed4K(caps);
    // 48 frames per second or more raises the height limit to 2160; e.g. 47.9 keeps the default.
    if (caps.Speed4K >= 48) caps.MaxHeight = 2160;
  }
  return finish();
}

// A frame= line sets the current count, and lines[i] gives the time of the i-th output line. The
// first progress line seen after a nonzero count fixes the start frame a and time c; progress=end
// fixes the end time b. The rate is (48 - a) / (b - c) in seconds, floored to one decimal; e.g.
// a=12 at 0 s with the end at 2 s gives 36 / 2 = 18.
core::Result<double> pipelineFPS(std::string_view out, const std::vector<std::chrono::nanoseconds>& lines) {
  int64_t frames = 0;
  bool first = false;
  int64_t a = 0;
  std::chrono::nanoseconds c{0}, b{0};
  bool end = false;
  size_t i = 0;
  size_t start = 0;
  while (start <= out.size()) {
    size_t nl = out.find('\n', start);
    std::string_view line = out.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    line = core::Trim(line);
    if (line.starts_with("frame=")) {
      std::string_view n = core::Trim(line.substr(6));
      int64_t v = 0;
      bool ok = !n.empty();
      for (char ch : n) {
        if (ch < '0' || ch > '9') {
          ok = false;
          break;
        }
        v = v * 10 + (ch - '0');
      }
      // An empty value, or one with any non-digit, resets the count to 0.
      frames = ok ? v : 0;
    } else if (line.starts_with("progress=") && i < lines.size()) {
      if (!first && frames > 0) {
        first = true;
        a = frames;
        c = lines[i];
      }
      if (line.substr(9) == "end") {
        end = true;
        b = lines[i];
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    ++i;
  }
  if (frames == 48 && end) {
    // a == 48 or equal times mean all frames arrived in one block, leaving no interval to divide
    // by.
    if (a != 48 && c < b) {
      double secs = std::chrono::duration<double>(b - c).count();
      // e.g. a=1 over 3 s: 47 / 3 = 15.66…, times 10 is 156.6, floored to 156, divided by 10 gives
      // 15.6.
      return std::floor(static_cast<double>(48 - a) / secs * 10) / 10;
    }
    return core::Fail("4K pipeline reported all 48 frames at once, so they could not be timed");
  }
  return core::Fail("4K pipeline did not report all 48 encoded frames");
}

// Uses the backend's full GPU decode and tone-map chain only when both GPU checks passed;
// otherwise it decodes in software, scales to 3840x2160, tone-maps with the software filters, and
// uploads to the encoder's device when the encoder has an upload filter.
std::vector<std::string> pipelineBenchmarkArgs(const std::string& input, const Capabilities& caps,
                                               std::string_view os, const renderNodeFunc& render_node) {
  auto p = pipelineOnOS(caps.HWAccel, caps.Device, os, render_node);
  auto [dev, opts] = encoderDeviceArgsOn(caps.Encoder, caps.Device, os, render_node);
  Strings a;
  Strings filters;
  if (p && caps.GPUFilters && caps.gpuToneMap) {
    a = p->decode;
    Append(a, p->devices);
    VideoPlan v;
    v.codec = "h264";
    v.width = 3840;
    v.height = 2160;
    v.hdr = "hdr10";
    v.bitDepth = 10;
    v.toneMap = true;
    filters.push_back(strictDecodeFilter(*p));
    Append(filters, gpuChain(false, *p, v));
  } else {
    a = dev;
    filters.push_back("scale=3840:2160");
    Append(filters, ToneMapFilters());
    filters.push_back("format=yuv420p");
    std::string up = EncoderUploadFilter(caps.Encoder, caps.Device, false);
    if (!up.empty()) filters.push_back(up);
  }
  // -stream_loop -1 repeats the short fixture so the run can reach 48 frames.
  Append(a, {"-stream_loop", "-1", "-i", input, "-an", "-vf", core::Join(filters, ","), "-c:v", caps.Encoder});
  // The tests show the 20000000 rate appearing as -maxrate.
  Append(a, encoderArgs(caps.Encoder, 20000000, 2160, false));
  Append(a, opts);
  // -progress pipe:1 with a 0.05 s period writes the frame= and progress= lines that pipelineFPS
  // parses, and -nostats keeps the usual stats line out.
  Append(a, {"-frames:v", "48", "-g", "120", "-progress", "pipe:1", "-stats_period", "0.05", "-nostats", "-f", "null",
             "-"});
  return a;
}

}  // namespace pellucine::playback
