// The library endpoints: libraries with their file counts, their folders,
// the folder checks and the server folder browser. What they need of the
// scanner and the matcher arrives through the small interfaces below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/operation.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "db/queries_file_item.h"
#include "db/queries_library.h"
#include "db/queries_library_move.h"
#include "db/queries_match.h"
#include "db/queries_media_file.h"
#include "db/queries_media_lists.h"
#include "db/queries_settings.h"
#include "db/queries_title.h"
#include "events/bus.h"
#include "library/move.h"

namespace pellucine::auth {
class Service;
}

namespace pellucine::api {


// ---------------------------------------------------------------- reply records

struct WatchStatus {
  std::string state = "off";
  int64_t folders = 0;
  int64_t unwatched = 0;
  bool operator==(const WatchStatus&) const = default;
};
void Describe(Record<WatchStatus>& r);

struct ScanProgress {
  int64_t libraryId = 0;
  int64_t scanned = 0;
  int64_t total = 0;
  std::string current;
};
void Describe(Record<ScanProgress>& r);

struct MatchProgress {
  int64_t libraryId = 0;
  int64_t done = 0;
  int64_t total = 0;
  std::string current;
};
void Describe(Record<MatchProgress>& r);

struct LibraryFolder {
  int64_t id = 0;
  std::string path;
  std::optional<int64_t> fileCount;  // only when counts were asked for
  std::optional<core::TimePoint> lastScannedAt;
  std::optional<std::string> lastScanError;
  std::optional<core::TimePoint> lastScanErrorAt;
  std::optional<WatchStatus> watch;
};
void Describe(Record<LibraryFolder>& r);

struct Library {
  int64_t id = 0;
  std::string type;
  std::string name;
  std::string path;
  std::vector<LibraryFolder> folders;
  int64_t fileCount = 0;
  int64_t missingCount = 0;
  int64_t pendingCount = 0;
  int64_t unmatchedCount = 0;
  std::optional<core::TimePoint> lastScannedAt;
  std::optional<std::string> lastScanError;
  std::optional<core::TimePoint> lastScanErrorAt;
  std::optional<ScanProgress> scan;
  std::optional<MatchProgress> match;
  WatchStatus watch;
  core::TimePoint createdAt{};
  core::TimePoint updatedAt{};
};
void Describe(Record<Library>& r);

// ---------------------------------------------------------------- services

// What the library endpoints use of the scanner.
class LibraryScanner {
 public:
  virtual ~LibraryScanner() = default;
  // Queues a scan of the whole library.
  virtual void Request(int64_t library_id) = 0;
  // A running scan of the library.
  virtual std::optional<ScanProgress> Progress(int64_t library_id) const = 0;
  virtual WatchStatus LibraryWatch(int64_t library_id) const = 0;
  virtual WatchStatus FolderWatch(std::string_view path) const = 0;
};

// The scanner as the endpoints see it, for any scanner with Request,
// Progress, WatchStatus and FolderWatchStatus.
template <class S>
class ScannerLink final : public LibraryScanner {
 public:
  explicit ScannerLink(S& s) : s_(s) {}
  void Request(int64_t id) override { s_.Request(id); }
  std::optional<ScanProgress> Progress(int64_t id) const override {
    auto [p, running] = s_.Progress(id);
    if (!running) return std::nullopt;
    return ScanProgress{p.LibraryID, p.Scanned, p.Total, p.Current};
  }
  WatchStatus LibraryWatch(int64_t id) const override { return Convert(s_.WatchStatus(id)); }
  WatchStatus FolderWatch(std::string_view path) const override { return Convert(s_.FolderWatchStatus(path)); }

 private:
  template <class W>
  static WatchStatus Convert(const W& w) {
    return WatchStatus{w.State, w.Folders, w.Unwatched};
  }
  S& s_;
};

// What the library endpoints use of the metadata matcher.
class LibraryMatcher {
 public:
  virtual ~LibraryMatcher() = default;
  // Whether its TMDB client holds an API key.
  virtual bool Ready() const = 0;
  // Starts matching the library, or marks a running match to run again.
  virtual void Request(int64_t library_id, bool rematch) = 0;
  virtual std::optional<MatchProgress> Progress(int64_t library_id) const = 0;
};

// The matcher as the endpoints see it, for any matcher with Configured,
// Request and Progress.
template <class M>
class MatcherLink final : public LibraryMatcher {
 public:
  explicit MatcherLink(M& m) : m_(m) {}
  bool Ready() const override { return m_.Configured(); }
  void Request(int64_t id, bool rematch) override { m_.Request(id, rematch); }
  std::optional<MatchProgress> Progress(int64_t id) const override {
    auto [p, running] = m_.Progress(id);
    if (!running) return std::nullopt;
    return MatchProgress{p.LibraryID, p.Done, p.Total, p.Current};
  }

 private:
  M& m_;
};

class FileRecordings;  // api/files.h
class MatchFixer;      // api/rematch.h

// Who may call an operation.
enum class Access { kSignedIn, kAdmin };

// The query domains the library endpoints read and write (titles through
// the folder moves, settings through the "seeded" mark, lists and row
// layouts of a removed library's screen).
using LibraryAreaQueries = db::Domains<db::LibraryQueries, db::LibraryMoveQueries, db::MatchQueries,
                                       db::MediaFileQueries, db::MediaListQueries, db::SettingsQueries,
                                       db::TitleQueries, db::FileItemQueries>;

// The library endpoints' share of the API's dependencies.
struct LibraryDeps {
  explicit LibraryDeps(LibraryAreaQueries q) : Queries(q) {}
  LibraryAreaQueries Queries;
  std::shared_ptr<LibraryScanner> Scanner;  // none: no scans, watch "off"
  std::shared_ptr<LibraryMatcher> Matcher;  // none: matching answers 503
  std::shared_ptr<MatchFixer> Fixer;        // none: matching a file by hand answers 503
  // Deletes a household setting (the default row layout of a removed library).
  std::function<core::Status(const core::Context&, const std::string& key)> DeleteSetting;
  // Points recordings that named a removed library at the one it merged into.
  std::function<core::Status(const core::Context&, int64_t from, int64_t to)> RecordingsMoved;
  // The roots of the folder browser; none: folderRoots.
  std::function<std::vector<std::pair<std::string, std::string>>()> Roots;
  // Where library changes are announced; none: not announced.
  std::shared_ptr<events::Bus> Bus;
  // The service that knows an admin's recent confirmation; none: nobody is confirmed.
  std::shared_ptr<auth::Service> Accounts;
  // What the DVR says of the files it recorded (api/files.h); none: no file carries it.
  std::shared_ptr<FileRecordings> Recordings;
};

// ---------------------------------------------------------------- shared helpers

// What every library handler holds for the life of the process.
struct LibEnv {
  std::shared_ptr<LibraryDeps> lib;
  std::shared_ptr<events::Bus> bus;
  core::Logger log;
  LibraryAreaQueries& q() const { return lib->Queries; }
};
std::shared_ptr<const LibEnv> libEnv(API& api, std::shared_ptr<LibraryDeps> lib);

// Adds the access check to the operation (and marks admin-only ones).
Operation guarded(Operation op, Access level, const LibEnv& env);
// Nothing when the admin may take the action now (on a trusted network, or
// with a fresh confirmation), else the 403 asking for one; target 0: none.
core::Status confirmed(const LibEnv& env, httpd::Request& r, const std::string& action, int64_t target);

struct StatusCounts {
  int64_t present = 0;
  int64_t missing = 0;
  int64_t pending = 0;
  int64_t unmatched = 0;
};
core::Result<std::map<int64_t, StatusCounts>> fileStatusCounts(const core::Context& ctx, LibraryAreaQueries& q);
core::Result<std::map<int64_t, StatusCounts>> fileCounts(const core::Context& ctx, LibraryAreaQueries& q);
core::Result<Library> libraryReply(const core::Context& ctx, const LibEnv& env, int64_t library_id);
// The library row, or 404 "library not found".
core::Result<db::Library> getLibrary(const core::Context& ctx, db::LibraryQueries q, int64_t id);
// The file row (404 "file not found") and its library with Path set to the
// library folder that holds the file.
core::Result<std::pair<db::MediaFile, db::Library>> fileAndLibrary(const core::Context& ctx,
                                                                   LibraryAreaQueries& q, int64_t id);

// The trimmed, cleaned, absolute path of an existing folder the server can
// list, or an error whose text is shown to the admin.
core::Result<std::string> libraryPath(std::string_view path);
// The target relative to the base, and whether it is the base or inside it.
std::pair<std::string, bool> below(std::string_view base, std::string_view target);
// Nothing, or the 409 problem of a folder that meets a folder of a library.
core::Status overlapping(const core::Context& ctx, std::string_view replaced, std::string_view folder,
                         LibraryAreaQueries& q);
// Forgets a removed library's row layouts and moves its lists Home; never fails.
void forgetLibraryRows(const core::Context& ctx, int64_t library_id, const LibEnv& env);
// The folder picker's roots as (name, path).
std::vector<std::pair<std::string, std::string>> folderRoots();

// The library areas; lib none: their operations answer 503.
void registerLibraries(API& api, std::shared_ptr<LibraryDeps> lib);
void registerLibraryFolders(API& api, std::shared_ptr<LibraryDeps> lib);
void registerLibrarySettings(API& api, std::shared_ptr<LibraryDeps> lib);

}  // namespace pellucine::api
