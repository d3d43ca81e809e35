/*
 * Checks a hardware backend name and an adapter index against per-system rules, returning a failed
 * status with the text users see for the first rule broken. The checks run in a fixed order:
 * unknown backend, then an absent or default index (accepted for any known backend), then the
 * index range, then which backend may take an explicit index on which system. Validate binds the
 * rules to kOS, and Index maps the default -1 to absent for storage.
 */
#include "hwdevice/device.h"

#include <array>
#include <string>

#include "core/text.h"

namespace pellucine::hwdevice {

namespace {

constexpr std::array<std::string_view, 7> kBackends = {"", "auto", "software", "videotoolbox", "nvenc", "qsv",
                                                        "vaapi"};
constexpr int64_t kMaxIndex = 2147483647;

// "amf" is accepted here besides the table; matching is exact and case-sensitive, so "Auto" is
// unknown.
bool KnownBackend(std::string_view backend) {
  if (backend == "amf") return true;
  for (std::string_view b : kBackends) {
    if (b == backend) return true;
  }
  return false;
}

}  // namespace

core::Status ValidateOn(std::string_view backend, std::optional<int64_t> index, std::string_view os) {
  if (!KnownBackend(backend)) {
    return core::Fail(core::kInvalid, "unknown hardware backend " + core::Quote(backend));
  }
  if (!index || *index == -1) return {};
  // The range check comes before any system check, so "vaapi" with -2 on darwin reports the range,
  // not the system.
  if (*index < -1 || *index > kMaxIndex) {
    return core::Fail(core::kInvalid, "hardware device must be -1 (default) or a nonnegative adapter index");
  }
  std::string name(backend);
  if (backend == "nvenc") return {};
  if (backend == "qsv") {
    if (os == "windows" || os == "linux") return {};
    return core::Fail(core::kInvalid, "explicit " + name + " adapter indices are supported on Windows and Linux only");
  }
  if (backend == "amf") {
    if (os == "windows") return {};
    return core::Fail(core::kInvalid, "explicit " + name + " adapter indices are supported on Windows only");
  }
  if (backend == "vaapi") {
    if (os == "linux") return {};
    return core::Fail(core::kInvalid, "explicit " + name + " render nodes are supported on Linux only");
  }
  // Reached by known backends that take no explicit adapter, such as "software", "auto" or
  // "videotoolbox" with index 0.
  return core::Fail(core::kInvalid,
                    "an explicit adapter requires nvenc, qsv, vaapi or amf; choose a hardware backend before its device");
}

core::Status Validate(std::string_view backend, std::optional<int64_t> index) {
  return ValidateOn(backend, index, kOS);
}

std::optional<int64_t> Index(std::optional<int64_t> index) {
  if (!index || *index == -1) return std::nullopt;
  return index;
}

}  // namespace pellucine::hwdevice
