/*
 * Gives each scanner record its JSON object through nlohmann's to_json lookup, using camelCase
 * keys. String fields that may be empty are added only when they hold text.
 */
#include "scanner/records.h"

#include <nlohmann/json.hpp>

namespace pellucine::scanner {

void to_json(nlohmann::json& j, const WatchStatus& v) {
  j = nlohmann::json{{"state", v.State}, {"folders", v.Folders}, {"unwatched", v.Unwatched}};
}

void to_json(nlohmann::json& j, const ScanStarted& v) {
  j = nlohmann::json{{"libraryId", v.LibraryID}, {"total", v.Total}};
}

void to_json(nlohmann::json& j, const ScanProgress& v) {
  j = nlohmann::json{{"libraryId", v.LibraryID}, {"scanned", v.Scanned}, {"total", v.Total}};
  // "current" is added only when a file was named.
  if (!v.Current.empty()) j["current"] = v.Current;
}

void to_json(nlohmann::json& j, const ScanFinished& v) {
  // Announced is not written; it stays on the record only.
  j = nlohmann::json{{"libraryId", v.LibraryID}, {"added", v.Added},       {"updated", v.Updated},
                     {"unchanged", v.Unchanged}, {"reparsed", v.Reparsed}, {"missing", v.Missing},
                     {"skipped", v.Skipped},     {"failed", v.Failed},     {"restored", v.Restored},
                     {"partial", v.Partial},     {"durationMs", v.DurationMs}};
}

void to_json(nlohmann::json& j, const ScanFailed& v) {
  j = nlohmann::json{{"libraryId", v.LibraryID}};
  // "folder" is left out when empty, and "error" always follows it.
  if (!v.Folder.empty()) j["folder"] = v.Folder;
  j["error"] = v.Error;
}

void to_json(nlohmann::json& j, const LibraryChanged& v) { j = nlohmann::json{{"libraryId", v.LibraryID}}; }

void to_json(nlohmann::json& j, const Ping& v) { j = nlohmann::json{{"time", v.Time}}; }

}  // namespace pellucine::scanner
