/*
 * Runs ffprobe and turns its output into media records, chapter lists, start times, keyframe times
 * and packet callbacks. JSON requests go through RunJSON, which prepends the shared output flags,
 * applies a time limit and sorts failures into timeout, caller end or exit error. FromFFprobeJSON
 * then reduces the tree with lenient readers that map missing or malformed values to zero or empty
 * instead of failing. Keyframes and VideoPackets read CSV from a pipe line by line through
 * ForEachLine while the process runs, then Wait for it. RanOnFile separates errors where ffprobe
 * worked on the file from start failures, time limits and outside kills.
 */
#include "probe/probe.h"

#include <cctype>
#include <charconv>
#include <csignal>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.h"
#include "ffexec/cmd.h"
#include "ffexec/tail.h"

namespace pellucine::probe {

namespace {

using json = nlohmann::json;

// This applies when Prober's Timeout is zero or negative.
constexpr auto kDefaultTimeout = std::chrono::seconds(60);
constexpr size_t kMaxLine = 64 * 1024;

// The whole text must be a finite number. For example, "25x", "" and "inf" all give nullopt.
std::optional<double> ParseDouble(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A number ffprobe may write as a JSON number or as text; anything else is 0.
double Num(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return 0;
  if (it->is_number()) {
    double v = it->get<double>();
    return std::isfinite(v) ? v : 0;
  }
  if (it->is_string()) return ParseDouble(it->get_ref<const std::string&>()).value_or(0);
  return 0;
}

// An integer field; text that is not a whole number counts as 0.
int64_t Int(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double v = it->get<double>();
    // The bound keeps the cast inside the int64 range. Text such as "1.5" fails the integer parse
    // below and gives 0.
    return std::isfinite(v) && std::fabs(v) < 9e18 ? static_cast<int64_t>(v) : 0;
  }
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size()) return v;
  }
  return 0;
}

// Numbers are not converted here; any non-string value gives empty.
std::string Text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string Tag(const json& stream, const char* key) {
  auto tags = stream.find("tags");
  if (tags == stream.end() || !tags->is_object()) return {};
  return Text(*tags, key);
}

// A flag counts only when its value is exactly 1, read leniently through Int.
bool Disposition(const json& stream, const char* key) {
  auto d = stream.find("disposition");
  if (d == stream.end() || !d->is_object()) return false;
  return Int(*d, key) == 1;
}

// x scaled and rounded to the nearest integer, halves away from zero.
int64_t Scaled(double x, double scale) {
  double v = x * scale;
  if (!std::isfinite(v) || std::fabs(v) >= 9e18) return 0;
  return std::llround(v);
}

// The value is cut toward zero, so 1.9 µs becomes 1.
int64_t Truncated(double x, double scale) {
  double v = x * scale;
  if (!std::isfinite(v) || std::fabs(v) >= 9e18) return 0;
  return static_cast<int64_t>(v);
}

// "num/den" with both parts above zero, as frames per second with three decimals.
std::optional<double> Ratio(const std::string& s) {
  size_t slash = s.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto num = ParseDouble(std::string_view(s).substr(0, slash));
  auto den = ParseDouble(std::string_view(s).substr(slash + 1));
  if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
  // For example, "24000/1001" gives 23.976. "0/0" fails the above-zero check.
  return std::round(*num / *den * 1000) / 1000;
}

// A side-data number: JSON numbers only, truncated.
int SideInt(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  // The 2e9 bound keeps the cast inside the range of int.
  return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int>(v) : 0;
}

// The first side-data entry whose lowercased type mentions Dolby Vision sets the DV fields and
// returns, so it wins over the transfer check. Otherwise smpte2084 maps to hdr10 and arib-std-b67
// to hlg, and any other transfer leaves HDR unchanged.
void ApplyHDR(const json& s, VideoStream& v) {
  auto side = s.find("side_data_list");
  if (side != s.end() && side->is_array()) {
    for (const auto& e : *side) {
      if (!e.is_object()) continue;
      std::string type = core::AsciiLower(Text(e, "side_data_type"));
      if (type.find("dovi") != std::string::npos || type.find("dolby vision") != std::string::npos) {
        v.HDR = "dolbyvision";
        v.DVProfile = SideInt(e, "dv_profile");
        v.DVCompat = SideInt(e, "dv_bl_signal_compatibility_id");
        v.DVLevel = SideInt(e, "dv_level");
        return;
      }
    }
  }
  std::string transfer = Text(s, "color_transfer");
  if (transfer == "smpte2084") {
    v.HDR = "hdr10";
  } else if (transfer == "arib-std-b67") {
    v.HDR = "hlg";
  }
}

// Only exactly four ASCII letters or digits pass, lowercased; any other length or character gives
// empty.
std::string CodecTag(const std::string& tag) {
  if (tag.size() != 4) return {};
  for (char c : tag) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  }
  return core::AsciiLower(tag);
}

// Non-object entries are skipped. Start and end seconds are rounded to milliseconds, with missing
// times giving 0, and titles are trimmed.
std::vector<Chapter> ReduceChapters(const json& root) {
  std::vector<Chapter> out;
  auto list = root.find("chapters");
  if (list == root.end() || !list->is_array()) return out;
  for (const auto& c : *list) {
    if (!c.is_object()) continue;
    Chapter ch;
    ch.StartMs = Scaled(Num(c, "start_time"), 1000);
    ch.EndMs = Scaled(Num(c, "end_time"), 1000);
    ch.Title = std::string(core::Trim(Tag(c, "title")));
    out.push_back(std::move(ch));
  }
  return out;
}

core::Result<json> Decode(std::string_view text) {
  try {
    // ffprobe copies tags byte for byte, so invalid UTF-8 is replaced before decoding.
    json root = json::parse(core::ValidUTF8(text));
    if (!root.is_object()) return core::Fail("not a JSON object");
    return root;
  } catch (const std::exception& e) {
    return core::Fail(e.what());
  }
}

// The shared empty object lets lookups on a missing section fall through to the readers' defaults.
const json& Object(const json& root, const char* key) {
  static const json kEmpty = json::object();
  auto it = root.find(key);
  return it != root.end() && it->is_object() ? *it : kEmpty;
}

// With no newline, the whole text is kept.
std::string FirstLine(std::string_view s) { return std::string(s.substr(0, s.find('\n'))); }

// The result always holds at least one field, so f[0] is always valid. For example, "a,,b" gives
// "a", "", "b", and an empty line gives one empty field.
std::vector<std::string_view> SplitCommas(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t c = line.find(',');
    out.push_back(line.substr(0, c));
    if (c == std::string_view::npos) break;
    line.remove_prefix(c + 1);
  }
  return out;
}

// Reads a pipe line by line; lines longer than kMaxLine are skipped. fn answers
// false to stop.
core::Status ForEachLine(ffexec::ReadPipe& pipe, const std::function<bool(std::string_view)>& fn) {
  std::string buf;
  std::vector<char> chunk(32 * 1024);
  bool skipping = false;
  for (;;) {
    auto n = pipe.Read(chunk);
    if (!n) return core::Fail(n.error());
    if (*n == 0) break;
    buf.append(chunk.data(), *n);
    size_t start = 0;
    // Lines are views into buf and are valid only during the callback.
    for (size_t nl; (nl = buf.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(buf.data() + start, nl - start);
      // The first newline after an overflow ends the over-long line, and that line is dropped.
      if (skipping) {
        skipping = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A false answer returns success at once, without reading the rest of the pipe.
      if (!fn(line)) return {};
    }
    // Only the unfinished tail stays in buf for the next read.
    buf.erase(0, start);
    // Only this unfinished tail is measured. If it grows past kMaxLine, it is discarded and the
    // rest of its line is skipped.
    if (buf.size() > kMaxLine) {
      buf.clear();
      skipping = true;
    }
  }
  // A last line without a newline is still delivered, and its answer is ignored.
  if (!buf.empty() && !skipping) fn(buf);
  return {};
}

}  // namespace

// Codec names must match exactly. Unknown codecs give an empty view, which FromFFprobeJSON treats
// as not an image.
std::string_view SubtitleKind(std::string_view codec) {
  for (std::string_view t : {"ass", "ssa", "srt", "subrip", "webvtt", "mov_text", "text"}) {
    if (codec == t) return "text";
  }
  for (std::string_view t : {"hdmv_pgs_subtitle", "dvd_subtitle", "dvb_subtitle", "xsub"}) {
    if (codec == t) return "image";
  }
  return {};
}

// The result is marked Extended because the probe fills in start time, chapters and stream
// details. With no streams array, only the format fields are returned.
core::Result<MediaInfo> FromFFprobeJSON(std::string_view text) {
  auto root = TRY(Decode(text));
  MediaInfo info;
  const json& format = Object(root, "format");
  info.FormatName = Text(format, "format_name");
  // For example, "mov,mp4,m4a" gives "mov"; an empty format_name leaves both fields empty.
  info.Container = info.FormatName.substr(0, info.FormatName.find(','));
  info.DurationMs = Scaled(Num(format, "duration"), 1000);
  info.BitRate = Int(format, "bit_rate");
  info.Size = Int(format, "size");
  info.StartUs = Scaled(Num(format, "start_time"), 1e6);
  info.Chapters = ReduceChapters(root);
  info.Extended = true;

  auto streams = root.find("streams");
  if (streams == root.end() || !streams->is_array()) return info;
  for (const auto& s : *streams) {
    if (!s.is_object()) continue;
    std::string type = Text(s, "codec_type");
    int index = static_cast<int>(Int(s, "index"));
    if (type == "audio") {
      AudioStream a;
      a.Index = index;
      a.Codec = Text(s, "codec_name");
      a.Profile = Text(s, "profile");
      a.Channels = static_cast<int>(Int(s, "channels"));
      a.ChannelLayout = Text(s, "channel_layout");
      a.SampleRate = static_cast<int>(Int(s, "sample_rate"));
      a.BitRate = Int(s, "bit_rate");
      a.Language = Tag(s, "language");
      a.Title = Tag(s, "title");
      a.Default = Disposition(s, "default");
      a.Commentary = Disposition(s, "comment");
      a.Descriptive = Disposition(s, "visual_impaired");
      info.Audio.push_back(std::move(a));
    } else if (type == "video") {
      // Streams flagged attached_pic are skipped, so they never reach Video.
      if (Disposition(s, "attached_pic")) continue;  // cover art
      VideoStream v;
      v.Index = index;
      v.Codec = Text(s, "codec_name");
      v.Profile = Text(s, "profile");
      v.Width = static_cast<int>(Int(s, "width"));
      v.Height = static_cast<int>(Int(s, "height"));
      // avg_frame_rate is tried first. If it is missing or "0/0", r_frame_rate is tried, and if
      // both fail the rate stays 0.
      auto rate = Ratio(Text(s, "avg_frame_rate"));
      if (!rate) rate = Ratio(Text(s, "r_frame_rate"));
      v.FrameRate = rate.value_or(0);
      v.PixelFormat = Text(s, "pix_fmt");
      v.BitDepth = static_cast<int>(Int(s, "bits_per_raw_sample"));
      // For example, "yuv420p10le" with no bits_per_raw_sample gives a bit depth of 10.
      if (v.BitDepth == 0 && v.PixelFormat.find("10") != std::string::npos) v.BitDepth = 10;
      v.BitRate = Int(s, "bit_rate");
      v.Language = Tag(s, "language");
      v.Title = Tag(s, "title");
      v.Default = Disposition(s, "default");
      ApplyHDR(s, v);
      v.CodecTag = CodecTag(Text(s, "codec_tag_string"));
      v.FieldOrder = Text(s, "field_order");
      v.Detailed = true;
      info.Video.push_back(std::move(v));
    } else if (type == "subtitle") {
      SubtitleStream t;
      t.Index = index;
      t.Codec = Text(s, "codec_name");
      t.Language = Tag(s, "language");
      t.Title = Tag(s, "title");
      t.Default = Disposition(s, "default");
      t.Forced = Disposition(s, "forced");
      t.Image = SubtitleKind(t.Codec) == "image";
      info.Subtitles.push_back(std::move(t));
    }
  }
  return info;
}

// Prepends the shared quiet JSON flags to args. The run gets its own time-limited child context,
// and Tracking is passed on to the command.
core::Result<std::string> Prober::RunJSON(const core::Context& ctx, std::vector<std::string> args) const {
  auto timeout = Timeout.count() > 0 ? Timeout : core::Duration(kDefaultTimeout);
  auto [run_ctx, cancel] = core::Context::WithTimeout(ctx, timeout);
  std::vector<std::string> full{"-v", "error", "-print_format", "json"};
  full.insert(full.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  ffexec::Cmd cmd(run_ctx, Bin(), std::move(full));
  cmd.Tracking = Tracking;
  auto [out, st] = cmd.Output();
  // On success, stdout is returned and the child context is released.
  if (st) {
    cancel();
    return std::move(out);
  }
  // The probe's own limit ended the run when its context ran out while the
  // caller's is still live. Deadlines are compared here too, in case a
  // context has not yet noticed that its deadline passed.
  const auto now = core::Context::Clock::now();
  auto passed = [&](const core::Context& c) { return c.Deadline() && *c.Deadline() <= now; };
  // The caller's context is checked first, so a caller that ended is never reported as a probe
  // timeout.
  const bool caller_ended = ctx.Done() || passed(ctx);
  const bool ended = run_ctx.Done() || passed(run_ctx);
  const bool timed_out = ended && !caller_ended;
  // The caller's cause is preferred. An ended run with no recorded cause counts as a passed
  // deadline.
  auto cause = ctx.Done() ? ctx.Cause() : run_ctx.Done() ? run_ctx.Cause() : std::nullopt;
  if (!cause && ended) cause = core::Error(core::kDeadlineExceeded);
  cancel();
  if (timed_out) {
    return core::WrapFail(fmt::format("ffprobe timed out after {}", core::FormatDuration(timeout)),
                          core::Error(core::kDeadlineExceeded));
  }
  // This covers a caller that has ended; when it has no cause, the error is reported as canceled.
  if (ended) return core::WrapFail("ffprobe", cause.value_or(core::Error(core::kCanceled)));
  // An exit error with captured tail output is reported through the tail's first line, keeping the
  // ExitError as the typed error.
  if (const auto* ee = st.error().As<ffexec::ExitError>()) {
    std::string tail = cmd.Tail().String();
    if (!tail.empty()) return core::Fail(core::Error::Typed(*ee, "ffprobe: " + FirstLine(tail)));
  }
  return core::WrapFail("ffprobe", st.error());
}

core::Result<MediaInfo> Prober::Probe(const core::Context& ctx, const std::string& path) const {
  // A parse failure is tagged kErrBadOutput, which RanOnFile counts as ffprobe having run on the
  // file.
  auto out = TRY(RunJSON(ctx, {"-show_format", "-show_streams", "-show_chapters", "-i", ffexec::PathArg(path)}));
  auto info = FromFFprobeJSON(out);
  if (!info) return core::Fail(kErrBadOutput, "parse ffprobe output: " + info.error().message());
  return info;
}

bool RanOnFile(const core::Error& err) {
  // Output that could not be parsed means ffprobe did run.
  if (err.Is(kErrBadOutput)) return true;
  auto st = ffexec::ExitStatusOf(err);
  // No exit at all: ffprobe could not start, or a time limit or the caller
  // ended it.
  if (!st) return false;
  // Killed from outside (the kernel's out-of-memory killer, an operator, a
  // stopping service); a crash on the file's data ends with another signal.
  if (st->Signal == SIGKILL || st->Signal == SIGTERM || st->Signal == SIGINT || st->Signal == SIGHUP) return false;
  const auto* ee = err.As<ffexec::ExitError>();
  // Passes the ExitError's tail when there is one, and an empty view otherwise.
  return ffexec::RanOnFile(err, ee ? std::string_view(ee->Tail) : std::string_view());
}

core::Result<std::vector<Chapter>> Prober::Chapters(const core::Context& ctx, const std::string& path) const {
  // Only the chapters section is requested. A decode failure is wrapped with context.
  auto out = TRY(RunJSON(ctx, {"-show_chapters", "-i", ffexec::PathArg(path)}));
  auto root = TRY_WRAP(Decode(out), "parse ffprobe output");
  return ReduceChapters(root);
}

core::Result<int64_t> Prober::StartTime(const core::Context& ctx, const std::string& path) const {
  auto out = TRY(RunJSON(ctx, {"-show_entries", "format=start_time", "-i", ffexec::PathArg(path)}));
  auto root = TRY_WRAP(Decode(out), "parse ffprobe output");
  // The start time is returned in rounded microseconds, and a missing start time gives 0.
  return Scaled(Num(Object(root, "format"), "start_time"), 1e6);
}

core::Result<std::vector<int64_t>> Prober::Keyframes(const core::Context& ctx, const std::string& path) const {
  // Runs on the caller's context directly, so RunJSON's default time limit does not apply here.
  ffexec::Cmd cmd(ctx, Bin(),
                  {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags:format=start_time",
                   "-of", "csv", ffexec::PathArg(path)});
  cmd.Tracking = Tracking;
  auto pipe = cmd.StdoutPipe();
  if (!pipe) return core::WrapFail("ffprobe", pipe.error());
  if (auto st = cmd.Start(); !st) return core::WrapFail("ffprobe", st.error());
  std::vector<int64_t> keys;
  int64_t start = 0;
  (void)ForEachLine(**pipe, [&](std::string_view line) {
    auto f = SplitCommas(line);
    // The code reads f[1] as the time and f[2] as the flags. A flags field beginning with K marks
    // a keyframe, and lines whose time does not parse are skipped.
    if (f[0] == "packet" && f.size() >= 3 && f[2].starts_with('K')) {
      if (auto t = ParseDouble(f[1])) keys.push_back(Truncated(*t, 1e6));
    } else if (f[0] == "format" && f.size() >= 2) {
      if (auto t = ParseDouble(f[1])) start = Truncated(*t, 1e6);
    }
    return true;
  });
  if (auto st = cmd.Wait(); !st) return core::WrapFail("ffprobe", st.error());
  // The start is subtracted only after every line is read, whatever order the format line arrives
  // in. For example, a start of 1.4 s and a keyframe at 1.4 s gives 0.
  for (auto& k : keys) k -= start;
  return keys;
}

core::Status Prober::VideoPackets(const core::Context& ctx, const std::string& path, int64_t start_us,
                                  int64_t end_us, const std::function<bool(const Packet&)>& fn) const {
  // The child context lets an early stop end ffprobe without affecting the caller.
  auto [run_ctx, cancel] = core::Context::WithCancel(ctx);
  // For example, 1500000 µs becomes "1.500000", and the interval is written as start%end.
  auto seconds = [](int64_t us) { return fmt::format("{:.6f}", static_cast<double>(us) / 1e6); };
  ffexec::Cmd cmd(run_ctx, Bin(),
                  {"-v", "error", "-select_streams", "v:0", "-read_intervals", seconds(start_us) + "%" + seconds(end_us),
                   "-show_entries", "packet=pts_time,dts_time,flags", "-of", "csv=p=0", ffexec::PathArg(path)});
  cmd.Tracking = Tracking;
  auto pipe = cmd.StdoutPipe();
  if (!pipe) return core::WrapFail("ffprobe", pipe.error());
  if (auto st = cmd.Start(); !st) return core::WrapFail("ffprobe", st.error());
  bool stopped = false;
  (void)ForEachLine(**pipe, [&](std::string_view line) {
    auto f = SplitCommas(line);
    // Lines with fewer than three fields or an unparseable pts are skipped. A missing dts falls
    // back to pts.
    if (f.size() < 3) return true;
    auto pts = ParseDouble(f[0]);
    if (!pts) return true;
    auto dts = ParseDouble(f[1]).value_or(*pts);
    // Times are rounded to microseconds, and a flags field beginning with K marks a keyframe.
    Packet p{Scaled(*pts, 1e6), Scaled(dts, 1e6), f[2].starts_with('K')};
    if (!fn(p)) {
      stopped = true;
      return false;
    }
    return true;
  });
  // When fn asks to stop, ffprobe is canceled and waited for, and the call reports success.
  if (stopped) {
    cancel();
    (void)cmd.Wait();
    return {};
  }
  auto st = cmd.Wait();
  // This is checked before the exit status, so an ended context is reported with its cause rather
  // than as an ffprobe failure.
  if (run_ctx.Done() || (run_ctx.Deadline() && *run_ctx.Deadline() <= core::Context::Clock::now())) {
    auto cause = run_ctx.Cause();
    cancel();
    return core::WrapFail("ffprobe", cause.value_or(core::Error(core::kDeadlineExceeded)));
  }
  cancel();
  // When the command captured tail output, its first line goes into the message.
  if (!st) {
    std::string tail = cmd.Tail().String();
    if (!tail.empty()) return core::WrapFail("ffprobe: " + FirstLine(tail), st.error());
    return core::WrapFail("ffprobe", st.error());
  }
  return {};
}

}  // namespace pellucine::probe
