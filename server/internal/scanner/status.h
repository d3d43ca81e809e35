// The scanner's public records: the watch status and the payloads of the scan
// events.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace pellucine::scanner {

// How much of a library, or of one library folder, the folder watcher follows.
struct WatchStatus {
  std::string State = "off";  // "watching", "partial" or "off"
  int64_t Folders = 0;        // folders watched
  int64_t Unwatched = 0;      // folders found but not watched
  bool operator==(const WatchStatus&) const = default;
};
void to_json(nlohmann::json& j, const WatchStatus& s);

}  // namespace pellucine::scanner
