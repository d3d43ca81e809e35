/*
 * Implements probe-transcoder. A small FlagSet parses -ffmpeg, -hwaccel and -device, writing
 * errors and usage to log, then ProbeCommand checks the values. It then scans adapters when a
 * scanner is given, runs FFmpeg capability detection under a 120-second context and writes an
 * ordered JSON report to out. Even after the report, it fails when that context has ended or when
 * the chosen encoder is not among the detected encoders.
 */
#include <charconv>
#include <map>

#include "commands.h"
#include "config/config.h"
#include "core/text.h"
#include "core/log.h"
#include "hwdevice/device.h"
#include "playback/detect.h"
#include "version.h"

#include <nlohmann/json.hpp>

namespace pellucine::cmd {

namespace {

// A request for the usage text (-h or -help): not a failure.
inline constexpr core::Code kHelp{"help requested"};

// Single-dash flags in the usual command-line style: "-name value",
// "-name=value", "--name" alike; parsing stops at the first argument that is
// not a flag, or after "--".
class FlagSet {
 public:
  // value starts as the default and is replaced by each occurrence of the flag. default_text is
  // what the usage shows, quoted for strings.
  struct Flag {
    std::string type;  // "string" or "int"
    std::string usage;
    std::string value;
    std::string default_text;
  };

  FlagSet(std::string name, Writer log) : name_(std::move(name)), log_(std::move(log)) {}

  void String(const std::string& name, std::string def, std::string usage) {
    flags_[name] = Flag{"string", std::move(usage), def, core::Quote(def)};
  }
  void Int(const std::string& name, int64_t def, std::string usage) {
    flags_[name] = Flag{"int", std::move(usage), std::to_string(def), std::to_string(def)};
  }
  const std::string& Value(const std::string& name) const { return flags_.at(name).value; }

  // The arguments left after the flags.
  const std::vector<std::string>& Rest() const { return rest_; }

  // A single pass over args: an argument shorter than two characters or not starting with '-' ends
  // the flags, so a lone "-" lands in Rest. A repeated flag keeps its last value. For example,
  // {"-device=3", "x"} sets device to "3" and leaves {"x"}.
  core::Status Parse(const std::vector<std::string>& args) {
    size_t i = 0;
    while (i < args.size()) {
      const std::string& s = args[i];
      if (s.size() < 2 || s[0] != '-') break;
      size_t minuses = 1;
      if (s[1] == '-') {
        minuses = 2;
        if (s.size() == 2) {  // "--" ends the flags
          ++i;
          break;
        }
      }
      std::string name = s.substr(minuses);
      // After one or two dashes are removed, a name still starting with '-' or '=' is refused;
      // "---hwaccel=auto" leaves "-hwaccel=auto".
      if (name.empty() || name[0] == '-' || name[0] == '=') return Failf("bad flag syntax: " + s);
      ++i;
      std::optional<std::string> value;
      // The search starts after the first character, which the check above has already ruled out
      // as '='.
      if (size_t eq = name.find('=', 1); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      auto it = flags_.find(name);
      if (it == flags_.end()) {
        // help and h work only while no flag has that name. The usage goes to log, and kHelp lets
        // ProbeCommand turn the request into success.
        if (name == "help" || name == "h") {
          Usage();
          return core::Fail(kHelp);
        }
        return Failf("flag provided but not defined: -" + name);
      }
      if (!value) {
        if (i >= args.size()) return Failf("flag needs an argument: -" + name);
        // The next argument is taken whatever it looks like, so "-hwaccel -device" sets hwaccel to
        // "-device".
        value = args[i++];
      }
      if (it->second.type == "int") {
        // Int flags are checked here but kept as text; ProbeCommand converts them afterwards.
        if (auto bad = CheckInt(*value)) {
          return Failf("invalid value " + core::Quote(*value) + " for flag -" + name + ": " + *bad);
        }
      }
      it->second.value = *value;
    }
    rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return {};
  }

 private:
  // Why a text is no integer, or nullopt when it is one.
  static std::optional<std::string> CheckInt(const std::string& v) {
    // One leading '+' is dropped because from_chars does not take it, and a second '+' or a lone
    // '-' is a parse error.
    std::string_view digits = v;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+' || (digits[0] == '-' && digits.size() == 1)) return "parse error";
    int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 10);
    // end is compared before ec, so trailing text after overflowing digits is a parse error, not
    // an out-of-range one.
    if (end != digits.data() + digits.size()) return "parse error";
    if (ec == std::errc::result_out_of_range) return "value out of range";
    if (ec != std::errc()) return "parse error";
    return std::nullopt;
  }

  // Every parse error writes its message and then the usage to log, and returns kInvalid with the
  // same message.
  core::Status Failf(const std::string& message) {
    log_(message + "\n");
    Usage();
    return core::Fail(core::kInvalid, message);
  }

  void Usage() {
    std::string text = "Usage of " + name_ + ":\n";
    for (const auto& [name, f] : flags_) {
      text += "  -" + name + " " + f.type + "\n    \t" + f.usage + " (default " + f.default_text + ")\n";
    }
    log_(text);
  }

  std::string name_;
  Writer log_;
  std::map<std::string, Flag> flags_;  // sorted by name, as the usage lists them
  std::vector<std::string> rest_;
};

bool KnownBackend(const std::string& b) {
  for (const char* name : {"auto", "software", "videotoolbox", "nvenc", "qsv", "vaapi", "amf"}) {
    if (b == name) return true;
  }
  return false;
}

}  // namespace

core::Status ProbeCommand(const core::Context& ctx, const std::vector<std::string>& args, const Writer& out,
                          const Writer& log, const hwdevice::Scanner& scanner) {
  FlagSet flags("probe-transcoder", log);
  flags.String("ffmpeg", config::ResolveTool("ffmpeg"), "FFmpeg binary to test (bundled binary preferred)");
  flags.String("hwaccel", "auto", "auto, software, videotoolbox, nvenc, qsv, vaapi or amf");
  flags.Int("device", -1, "backend-specific adapter index; -1 uses its default");
  if (auto st = flags.Parse(args); !st) {
    // A help request ends the command successfully with nothing on out.
    if (st.error().Is(kHelp)) return {};
    return st;
  }
  const std::string& ffmpeg = flags.Value("ffmpeg");
  const std::string& hwaccel = flags.Value("hwaccel");
  // Parse has already checked the text as an int64, and the default is "-1", so stoll gets a valid
  // number.
  int64_t device = std::stoll(flags.Value("device"));
  if (ffmpeg.empty()) return core::Fail(core::kInvalid, "FFmpeg path must not be empty");
  if (!flags.Rest().empty()) return core::Fail(core::kInvalid, "probe-transcoder takes flags only");
  if (!KnownBackend(hwaccel)) return core::Fail(core::kInvalid, "unknown hardware backend " + core::Quote(hwaccel));
  std::optional<int64_t> index;
  // -1 means no explicit adapter, so Validate and the report see nullopt. Any other value,
  // negative ones included, goes to Validate.
  if (device != -1) index = device;
  TRY(hwdevice::Validate(hwaccel, index));

  // The adapter scan and the detection share this context, so together they get 120 seconds;
  // cancel ends it when the command returns.
  auto [probe_ctx, cancel] = core::Context::WithTimeout(ctx, std::chrono::seconds(120));
  std::optional<hwdevice::Inventory> inventory;
  if (scanner) inventory = scanner(probe_ctx);
  // Detection messages go to log as text lines at info level.
  core::Logger logger(core::level::kInfo, core::Logger::Format::kText, [&log](std::string_view line) { log(line); });
  playback::Capabilities caps = playback::DetectOnDevice(probe_ctx, ffmpeg, hwaccel, index, logger);

  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["version"] = version::kVersion;
  report["platform"] = version::kPlatform;
  report["preference"] = hwaccel;
  if (index) report["requestedDevice"] = *index;
  report["capabilities"] = caps;
  report["diagnostics"] = caps.Diagnostics;
  if (inventory) report["hardwareAdapters"] = *inventory;
  out(report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");

  // The report is written first, so its diagnostics reach out even on failure. An ended context is
  // reported ahead of a missing encoder.
  if (auto err = probe_ctx.Err()) return core::Fail(*err);
  // Success only when the chosen encoder appears among the detected encoders.
  for (const auto& e : caps.Encoders) {
    if (e == caps.Encoder) return {};
  }
  return core::Fail("no usable H.264 encoder; inspect the probe diagnostics");
}

}  // namespace pellucine::cmd
