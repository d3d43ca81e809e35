// The GPU adapter inventory: what an adapter scan found, in the JSON form the
// settings answer and the gpu-adapters command print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/context.h"
#include "core/error.h"

namespace pellucine::hwdevice {

// Limits of the inventory's lists and texts.
inline constexpr size_t kMaxAdapters = 128;
inline constexpr size_t kMaxDiagnostics = 2;
inline constexpr size_t kMaxNameChars = 128;
inline constexpr size_t kMaxDetailChars = 512;

struct Adapter {
  std::string Namespace;  // "cuda" or "directx"
  int64_t Index = 0;      // the backend-specific ordinal
  std::string Name;
  uint32_t VendorID = 0;  // left out of JSON when 0
};

struct EnumerationDiagnostic {
  std::string Namespace;  // "cuda" or "directx"
  bool OK = false;
  std::string Detail;  // left out of JSON when empty
};

struct Inventory {
  bool Supported = false;  // the platform can list adapters
  bool Checking = false;   // a scan is running; left out of JSON when false
  std::vector<Adapter> Adapters;
  std::vector<EnumerationDiagnostic> Diagnostics;

  // A copy with copied lists.
  Inventory Clone() const { return *this; }
};

// An adapter scanner: lists the adapters of this machine. An empty function
// means the platform has none.
using Scanner = std::function<Inventory(const core::Context&)>;

// JSON with members in the order above; lists are never null.
void to_json(nlohmann::ordered_json& j, const Adapter& a);
void to_json(nlohmann::ordered_json& j, const EnumerationDiagnostic& d);
void to_json(nlohmann::ordered_json& j, const Inventory& inv);

// The native adapter listing of one namespace ("cuda" or "directx") as compact
// JSON: {"adapters":[...],"error":"..."}. Any other namespace fails with
// "unknown adapter namespace".
core::Result<std::string> WriteNative(std::string_view ns);

// The form every adapter name and diagnostic text takes: invalid UTF-8 becomes
// U+FFFD, control characters of the Latin-1 range become spaces, surrounding
// white space is trimmed, and the result is cut to max_chars characters.
std::string CleanText(std::string_view text, size_t max_chars);

}  // namespace pellucine::hwdevice
