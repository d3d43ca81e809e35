// The scan of one library folder and the narrow view of the scanner it works
// through: its queries, prober, clock, options, events and progress.
#pragma once

#include <any>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/clock.h"
#include "core/context.h"
#include "core/log.h"
#include "db/queries_library.h"
#include "db/queries_media_file.h"
#include "db/queries_title.h"
#include "probe/probe.h"
#include "scanner/records.h"
#include "scanner/scope.h"
#include "scanner/troubles.h"

namespace pellucine::scanner {

// Name guesses known to be what the parser gives now, so that a rescan of an
// unchanged file whose stored guess is current parses nothing. A guess is
// known by its library type, relative path and text; entries last as long as
// the scanner. Safe for concurrent use.
class CurrentGuesses {
 public:
  bool Contains(std::string_view type, std::string_view rel, std::string_view parsed) const;
  void Add(std::string_view type, std::string_view rel, std::string_view parsed);

 private:
  static uint64_t Key(std::string_view type, std::string_view rel, std::string_view parsed);
  mutable std::mutex mu_;
  std::unordered_set<uint64_t> keys_;
};

// What a scan reads and writes: libraries and their folders, their files, and
// the episode links of a file that changed.
using Queries = db::Domains<db::LibraryQueries, db::MediaFileQueries, db::TitleQueries>;

class ScanHost {
 public:
  virtual ~ScanHost() = default;
  virtual scanner::Queries& Queries() = 0;
  virtual const core::Logger& Log() const = 0;
  virtual core::TimePoint Now() const = 0;
  // Files changed less than this ago (either way) wait; zero turns the test off.
  virtual core::Duration StableFor() const = 0;
  // Probe workers per folder scan.
  virtual int Workers() const = 0;
  // Probes a file once a server-wide probe slot is free; nullopt when ctx
  // ends first.
  virtual std::optional<core::Result<probe::MediaInfo>> Probe(const core::Context& ctx, const std::string& path) = 0;
  // record: a typed copy for subscribers in this process (none when empty).
  virtual void Publish(const std::string& type, nlohmann::json data, std::any record = {}) = 0;
  virtual void SetProgress(const ScanProgress& p) = 0;
  virtual void ClearProgress(int64_t library_id) = 0;
  // Whether a match run follows a scan that found new files.
  virtual bool MatchesAfter() const = 0;
  // Scans the paths of the library again after d.
  virtual void RescanLater(int64_t library_id, core::Duration d, std::vector<std::string> paths) = 0;
  virtual CurrentGuesses& Guesses() = 0;
  // Mount points, unreachable folders and probes the machine failed.
  virtual scanner::Troubles& Troubles() = 0;
};

// One folder of a library, within scope; other_roots are the library's other
// folders (a path belongs to the deepest folder that holds it).
core::Result<ScanFinished> ScanFolder(ScanHost& host, const core::Context& ctx, const db::Library& lib,
                                      const db::LibraryFolder& folder, std::vector<std::string> other_roots,
                                      const Scope& scope);

}  // namespace pellucine::scanner
