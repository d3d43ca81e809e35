/*
 * Serializes the capability types to and from JSON and caches detected capabilities on disk.
 * capsKeyForDevice names an FFmpeg binary by its resolved path, size, modification time and the
 * first line of "-version", plus the device and preference. loadCaps returns cached capabilities
 * only when the stored key equals that key. storeCaps writes the file, with the private fields
 * kept beside the public "caps" object, through a temporary file that is then renamed into place.
 */
#include "playback/capabilities.h"

#include "core/time_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/random.h"
#include "ffexec/cmd.h"
#include "ffexec/tail.h"
#include "core/text.h"

namespace pellucine::playback {

using json = nlohmann::ordered_json;

void to_json(json& j, const AudioFilters& f) {
  // Only the flags that are true are written; from_json reads a missing flag as false.
  j = json::object();
  if (f.NoDialogueEnhance) j["noDialogueEnhance"] = true;
  if (f.NoCompressor) j["noCompressor"] = true;
  if (f.NoLimiter) j["noLimiter"] = true;
}

void from_json(const json& j, AudioFilters& f) {
  // The filters are reset first, so input that is not an object gives all defaults.
  f = AudioFilters{};
  if (!j.is_object()) return;
  f.NoDialogueEnhance = j.value("noDialogueEnhance", false);
  f.NoCompressor = j.value("noCompressor", false);
  f.NoLimiter = j.value("noLimiter", false);
}

void to_json(json& j, const HardwareDiagnostic& d) {
  j = json::object();
  j["encoder"] = d.Encoder;
  j["stage"] = d.Stage;
  j["ok"] = d.OK;
  if (d.Device) j["device"] = *d.Device;
  if (!d.Detail.empty()) j["detail"] = d.Detail;
  if (d.FPS != 0) j["fps"] = d.FPS;
}

void from_json(const json& j, HardwareDiagnostic& d) {
  d = HardwareDiagnostic{};
  d.Encoder = j.value("encoder", "");
  d.Stage = j.value("stage", "");
  d.OK = j.value("ok", false);
  // device is kept only when it is an integer; any other value leaves it unset.
  if (auto it = j.find("device"); it != j.end() && it->is_number_integer()) d.Device = it->get<int64_t>();
  d.Detail = j.value("detail", "");
  d.FPS = j.value("fps", 0.0);
}

void to_json(json& j, const Capabilities& c) {
  j = json::object();
  j["ffmpeg"] = c.FFmpeg;
  j["encoders"] = c.Encoders;  // an empty vector writes []
  j["encoder"] = c.Encoder;
  if (!c.HEVCEncoder.empty()) j["hevcEncoder"] = c.HEVCEncoder;
  j["hwaccel"] = c.HWAccel;
  j["maxHeight"] = c.MaxHeight;
  if (c.Speed4K != 0) j["speed4k"] = c.Speed4K;
  if (c.Device) j["device"] = *c.Device;
  j["gpuFilters"] = c.GPUFilters;
  j["toneMap"] = c.ToneMap;
  j["libass"] = c.LibASS;
  j["overlay"] = c.Overlay;
  j["detected"] = FormatTime(c.Detected);
  j["doviToneMap"] = c.DoviToneMap;
}

void from_json(const json& j, Capabilities& c) {
  c.FFmpeg = j.value("ffmpeg", "");
  // Encoders is rebuilt from scratch, and entries that are not strings are skipped.
  c.Encoders.clear();
  if (auto it = j.find("encoders"); it != j.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) c.Encoders.push_back(e.get<std::string>());
    }
  }
  c.Encoder = j.value("encoder", "");
  c.HEVCEncoder = j.value("hevcEncoder", "");
  c.HWAccel = j.value("hwaccel", "");
  c.MaxHeight = j.value("maxHeight", 0);
  c.Speed4K = j.value("speed4k", 0.0);
  c.Device.reset();
  // Device is cleared first, so a missing or non-integer device does not keep an earlier value.
  if (auto it = j.find("device"); it != j.end() && it->is_number_integer()) c.Device = it->get<int64_t>();
  c.GPUFilters = j.value("gpuFilters", false);
  c.ToneMap = j.value("toneMap", false);
  c.LibASS = j.value("libass", false);
  c.Overlay = j.value("overlay", false);
  // An unparsable time reads as the zero time.
  c.Detected = ParseTime(j.value("detected", "")).value_or(core::TimePoint{});
  c.DoviToneMap = j.value("doviToneMap", false);
}


std::string FormatTime(core::TimePoint t) {
  // The zero time stands for "never", written as "0001-01-01T00:00:00Z".
  if (t == core::TimePoint{}) return "0001-01-01T00:00:00Z";
  return core::FormatRFC3339(t, false);
}

std::optional<core::TimePoint> ParseTime(std::string_view s) {
  // The "never" text maps back to the zero time, matching FormatTime.
  if (s == "0001-01-01T00:00:00Z") return core::TimePoint{};
  return core::ParseRFC3339(s);
}

Capabilities defaultCaps() {
  Capabilities c;
  c.Encoder = "libx264";
  c.HWAccel = "software";
  c.MaxHeight = 1080;
  return c;
}

// Searches PATH the way a shell does: a name with a slash is checked as given, and an empty PATH
// entry means the current directory. An unset PATH therefore searches only ".".
std::string lookPath(std::string_view name) {
  auto executable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string_view::npos) return executable(std::string(name)) ? std::string(name) : "";
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "";
  size_t start = 0;
  // The loop condition includes start == size, so a trailing ':' still yields a final empty entry,
  // read as ".".
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(name);
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

capsKey capsKeyForDevice(const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                         std::optional<int64_t> device, const ffexec::Tracker* tracking) {
  std::string resolved = lookPath(ffmpeg);
  // Any failure returns an empty key, which loadCaps and storeCaps check with None().
  if (resolved.empty()) return {};
  std::error_code ec;
  std::string abs = std::filesystem::absolute(resolved, ec).string();
  if (ec) abs = resolved;
  struct stat st {};
  if (::stat(abs.c_str(), &st) != 0) return {};
  // The "-version" run gets 15 s; an error or timeout there also gives the empty key.
  auto [run_ctx, cancel] = core::Context::WithTimeout(ctx, std::chrono::seconds(15));
  auto cmd = ffexec::Command(run_ctx, abs, ffexec::FFmpegArgs({"-version"}));
  cmd->Tracking = tracking;
  auto [out, status] = cmd->Output();
  cancel();
  if (!status) return {};
  std::string first = out.substr(0, out.find('\n'));
  capsKey key;
  key.Revision = kCapsRevision;
  // No device is stored as -1.
  key.Device = device.value_or(-1);
  key.Path = abs;
  key.Size = static_cast<int64_t>(st.st_size);
  // The modification time in nanoseconds, so replacing the binary in place still changes the key.
  key.ModTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Only the first output line, trimmed, is kept as the version.
  key.Version = std::string(core::Trim(first));
  key.Pref = pref;
  return key;
}

namespace {

json KeyJSON(const capsKey& k) {
  json j = json::object();
  j["revision"] = k.Revision;
  j["device"] = k.Device;
  j["path"] = k.Path;
  j["size"] = k.Size;
  j["modTime"] = k.ModTime;
  j["version"] = k.Version;
  j["pref"] = k.Pref;
  return j;
}

capsKey KeyFrom(const json& j) {
  capsKey k;
  k.Revision = j.value("revision", int64_t{0});
  k.Device = j.value("device", int64_t{0});
  k.Path = j.value("path", "");
  k.Size = j.value("size", int64_t{0});
  k.ModTime = j.value("modTime", int64_t{0});
  k.Version = j.value("version", "");
  k.Pref = j.value("pref", "");
  return k;
}

}  // namespace

std::optional<Capabilities> loadCaps(const std::string& path, const capsKey& key) {
  if (path.empty() || key.None()) return std::nullopt;
  // Read through a close-on-exec descriptor: detections start FFmpeg children
  // on other threads meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[8192];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read cut short by a signal is retried; any other read error drops the cache.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  try {
    json file = json::parse(text);
    if (!file.is_object()) return std::nullopt;
    auto k = file.find("key");
    auto c = file.find("caps");
    if (k == file.end() || !k->is_object() || c == file.end() || !c->is_object()) return std::nullopt;
    // A key that differs in any field, such as another FFmpeg build or preference, makes the
    // cached capabilities unusable.
    if (KeyFrom(*k) != key) return std::nullopt;
    Capabilities caps;
    from_json(*c, caps);
    // Capabilities without an encoder are treated as no cache.
    if (caps.Encoder.empty()) return std::nullopt;
    caps.zscale = file.value("zscale", false);
    caps.gpuToneMap = file.value("gpuToneMap", false);
    caps.doviStrip = file.value("doviStrip", false);
    if (auto a = file.find("audioFilters"); a != file.end()) from_json(*a, caps.audio);
    if (auto d = file.find("diagnostics"); d != file.end() && d->is_array()) {
      // A diagnostic that fails to convert throws a json exception, which the catch below turns
      // into no cache.
      for (const auto& e : *d) caps.Diagnostics.push_back(e.get<HardwareDiagnostic>());
    }
    return caps;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

void storeCaps(const std::string& path, const capsKey& key, const Capabilities& caps) {
  if (path.empty() || key.None()) return;
  std::string data;
  try {
    json file = json::object();
    file["key"] = KeyJSON(key);
    file["caps"] = caps;
    file["zscale"] = caps.zscale;
    file["gpuToneMap"] = caps.gpuToneMap;
    file["doviStrip"] = caps.doviStrip;
    file["audioFilters"] = caps.audio;
    if (!caps.Diagnostics.empty()) file["diagnostics"] = caps.Diagnostics;
    // Compact output; invalid UTF-8 is replaced instead of throwing.
    data = file.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception&) {
    return;
  }
  auto suffix = core::RandomHex(8);
  if (!suffix) return;
  // A random suffix and O_EXCL keep concurrent writers from sharing a temporary file; a failed
  // random draw skips the store.
  std::string tmp = path + "." + *suffix + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = true;
  size_t off = 0;
  // Short writes continue from the offset, EINTR retries, and a zero or failed write stops the
  // store.
  while (ok && off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  // The rename replaces the cache file only after a complete write and close; any failure deletes
  // the temporary file.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
}

void logCaps(const core::Logger& log, std::string_view message, const Capabilities& caps) {
  log.Info(message, {{"encoder", caps.Encoder},
                     {"hevc", caps.HEVCEncoder},
                     {"hwaccel", caps.HWAccel},
                     {"gpu_filters", caps.GPUFilters},
                     {"device", caps.Device.value_or(-1)},
                     {"max_height", caps.MaxHeight},
                     {"speed_4k", caps.Speed4K},
                     {"tonemap", caps.ToneMap},
                     {"dovi_tonemap", caps.DoviToneMap},
                     {"libass", caps.LibASS}});
}

}  // namespace pellucine::playback
