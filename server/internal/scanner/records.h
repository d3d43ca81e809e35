// The scanner's public records: the watch status and the payloads of the scan
// events, with their JSON forms.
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

// "scan.started"
struct ScanStarted {
  int64_t LibraryID = 0;
  int64_t Total = 0;  // video files found in the folder, or in the requested paths
};

// "scan.progress", and the progress a running scan keeps per library.
struct ScanProgress {
  int64_t LibraryID = 0;
  int64_t Scanned = 0;
  int64_t Total = 0;
  std::string Current;  // the file most recently processed, relative to the folder; left out when empty
  bool operator==(const ScanProgress&) const = default;
};

// "scan.finished"
struct ScanFinished {
  int64_t LibraryID = 0;
  int64_t Added = 0;
  int64_t Updated = 0;
  int64_t Unchanged = 0;
  int64_t Reparsed = 0;
  int64_t Missing = 0;
  int64_t Skipped = 0;
  int64_t Failed = 0;
  int64_t Restored = 0;
  bool Partial = false;
  int64_t DurationMs = 0;
  bool Announced = false;  // this scan published "library.changed" itself; not in the JSON
};

// "scan.failed"
struct ScanFailed {
  int64_t LibraryID = 0;
  std::string Folder;  // left out when empty
  std::string Error;
};

// "library.changed"
struct LibraryChanged {
  int64_t LibraryID = 0;
};

// The event stream's keep-alive "ping"; never published by the scanner.
struct Ping {
  std::string Time;
};

void to_json(nlohmann::json& j, const WatchStatus& v);
void to_json(nlohmann::json& j, const ScanStarted& v);
void to_json(nlohmann::json& j, const ScanProgress& v);
void to_json(nlohmann::json& j, const ScanFinished& v);
void to_json(nlohmann::json& j, const ScanFailed& v);
void to_json(nlohmann::json& j, const LibraryChanged& v);
void to_json(nlohmann::json& j, const Ping& v);

}  // namespace pellucine::scanner
