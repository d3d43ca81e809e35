/*
 * Registers the library endpoints (list, get, scan now, match now) and builds their Library
 * replies. A reply merges three sources: the library and folder rows, per-library file counts from
 * the status and match count queries, and the scanner's and matcher's live progress and watch
 * state. libEnv builds one shared LibEnv, and every handler lambda captures it. guarded puts a 503
 * middleware ahead of the access check when the catalogue deps are absent, so handlers never run
 * without env->lib. getLibrary, fileAndLibrary, fileCounts, libraryReply and confirmed are shared
 * with the other library areas through the header.
 */
#include "api/libraries.h"

#include <unordered_map>

#include "api/access.h"
#include "api/api.h"
#include "api/playback.h"
#include "db/stored_time.h"
#include "library/library.h"
#include "core/path.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<WatchStatus>& r) {
  r.Name("WatchStatus");
  r.Field("state", &WatchStatus::state,
          {.doc = "watching, partial or off", .enum_values = {"watching", "partial", "off"}});
  r.Field("folders", &WatchStatus::folders, {.doc = "Folders the watcher follows"});
  r.Field("unwatched", &WatchStatus::unwatched, {.doc = "Folders found but not followed"});
}

void Describe(Record<ScanProgress>& r) {
  r.Name("ScanProgress");
  r.Field("libraryId", &ScanProgress::libraryId);
  r.Field("scanned", &ScanProgress::scanned);
  r.Field("total", &ScanProgress::total);
  r.Field("current", &ScanProgress::current, {.omit_empty = true});
}

void Describe(Record<MatchProgress>& r) {
  r.Name("MatchProgress");
  r.Field("libraryId", &MatchProgress::libraryId);
  r.Field("done", &MatchProgress::done);
  r.Field("total", &MatchProgress::total);
  r.Field("current", &MatchProgress::current, {.omit_empty = true});
}

void Describe(Record<LibraryFolder>& r) {
  r.Name("LibraryFolder");
  r.Field("id", &LibraryFolder::id);
  r.Field("path", &LibraryFolder::path, {.doc = "The folder on the server"});
  r.Field("fileCount", &LibraryFolder::fileCount, {.doc = "Present files in the folder", .omit_empty = true});
  r.Field("lastScannedAt", &LibraryFolder::lastScannedAt, {.omit_empty = true});
  r.Field("lastScanError", &LibraryFolder::lastScanError, {.omit_empty = true});
  r.Field("lastScanErrorAt", &LibraryFolder::lastScanErrorAt, {.omit_empty = true});
  r.Field("watch", &LibraryFolder::watch, {.omit_empty = true});
}

void Describe(Record<Library>& r) {
  r.Name("Library");
  r.Field("id", &Library::id);
  r.Field("type", &Library::type, {.enum_values = {"movie", "tv"}});
  r.Field("name", &Library::name);
  r.Field("path", &Library::path, {.doc = "The library's first folder"});
  r.Field("folders", &Library::folders, {.doc = "The folders the library reads, first first", .omit_empty = true});
  r.Field("fileCount", &Library::fileCount);
  r.Field("missingCount", &Library::missingCount);
  r.Field("pendingCount", &Library::pendingCount);
  r.Field("unmatchedCount", &Library::unmatchedCount);
  r.Field("lastScannedAt", &Library::lastScannedAt, {.omit_empty = true});
  r.Field("lastScanError", &Library::lastScanError, {.omit_empty = true});
  r.Field("lastScanErrorAt", &Library::lastScanErrorAt, {.omit_empty = true});
  r.Field("scan", &Library::scan, {.omit_empty = true});
  r.Field("match", &Library::match, {.omit_empty = true});
  r.Field("watch", &Library::watch);
  r.Field("createdAt", &Library::createdAt);
  r.Field("updatedAt", &Library::updatedAt);
}

namespace {

// Reply body of listLibraries, with one entry per library in the order ListLibraries returns them.
struct LibraryList {
  std::vector<Library> items;
};
void Describe(Record<LibraryList>& r) {
  r.Name("LibraryList");
  r.Field("items", &LibraryList::items);
}

// Reply of the scan and match endpoints; they only ever return it with queued true, since failures
// come back as errors instead.
struct ScanRequested {
  bool queued = false;
};
void Describe(Record<ScanRequested>& r) {
  r.Name("ScanRequested");
  r.Field("queued", &ScanRequested::queued);
}

// Off by default, so a plain listing skips the per-folder counting that folderFileCounts does.
struct ListLibrariesInput {
  bool folderCounts = false;
};
void Describe(Record<ListLibrariesInput>& r) {
  r.Query("folderCounts", &ListLibrariesInput::folderCounts,
          {.doc = "Also count each folder's files (folders[].fileCount), for the page that lists folders. From API "
                  "level 37."});
}

struct LibraryListOutput {
  LibraryList body;
};
void Describe(Record<LibraryListOutput>& r) { r.Body(&LibraryListOutput::body); }

struct LibraryIDInput {
  int64_t id = 0;
};
void Describe(Record<LibraryIDInput>& r) { r.Path("id", &LibraryIDInput::id, {.doc = "Library ID."}); }

struct MatchLibraryInput {
  int64_t id = 0;
  bool rematch = false;
};
void Describe(Record<MatchLibraryInput>& r) {
  r.Path("id", &MatchLibraryInput::id, {.doc = "Library ID."});
  r.Query("rematch", &MatchLibraryInput::rematch, {.doc = "Also retry files that were unmatched or failed before."});
}

struct ScanRequestedOutput {
  ScanRequested body;
};
void Describe(Record<ScanRequestedOutput>& r) { r.Body(&ScanRequestedOutput::body); }

// The getLibrary handler always leaves status at 0.
struct LibraryOutput {
  int status = 0;
  Library body;
};
void Describe(Record<LibraryOutput>& r) {
  r.Status(&LibraryOutput::status);
  r.Body(&LibraryOutput::body);
}

std::optional<core::TimePoint> Stamp(const std::optional<std::string>& s) { return db::ParseTimePtr(s); }

// The folders' reply entries, in the order given; counts keyed by cleaned path.
std::vector<LibraryFolder> libraryFolders(const LibEnv& env, const std::vector<db::LibraryFolder>& rows,
                                          const std::map<std::string, int64_t>* counts) {
  std::vector<LibraryFolder> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    LibraryFolder f;
    f.id = row.ID;
    f.path = row.Path;
    f.lastScannedAt = Stamp(row.LastScannedAt);
    // The error text and its time are reported only when the stored error is present and
    // non-empty, so an empty stored string reads as no error.
    if (row.LastScanError && !row.LastScanError->empty()) {
      f.lastScanError = row.LastScanError;
      f.lastScanErrorAt = Stamp(row.LastScanErrorAt);
    }
    if (env.lib->Scanner) {
      auto w = env.lib->Scanner->FolderWatch(row.Path);
      // Watch is left unset only when the scanner returns exactly {"", 0, 0}. WatchStatus defaults
      // its state to "off", so an "off" status with zero counts still differs from that value and
      // is reported.
      if (w != WatchStatus{"", 0, 0}) f.watch = w;
    }
    // With counts null, fileCount stays unset and the field is omitted. With counts given, a
    // folder missing from the map gets 0 instead of being omitted.
    if (counts) {
      // The map is keyed by cleaned paths, so the row's path is cleaned before the lookup, or an
      // unnormalised stored path would never match.
      auto it = counts->find(core::CleanPath(row.Path));
      f.fileCount = it == counts->end() ? 0 : it->second;
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The caller passes c, which is all zeros for a library with no file rows.
Library libraryFromDB(const LibEnv& env, const db::Library& row, const StatusCounts& c,
                      std::vector<LibraryFolder> folders) {
  Library l;
  l.id = row.ID;
  l.type = row.Type;
  l.name = row.Name;
  l.path = row.Path;
  l.folders = std::move(folders);
  l.fileCount = c.present;
  l.missingCount = c.missing;
  l.pendingCount = c.pending;
  l.unmatchedCount = c.unmatched;
  l.lastScannedAt = Stamp(row.LastScannedAt);
  if (row.LastScanError && !row.LastScanError->empty()) {
    l.lastScanError = row.LastScanError;
    l.lastScanErrorAt = Stamp(row.LastScanErrorAt);
  }
  l.createdAt = db::ParseTime(row.CreatedAt);
  l.updatedAt = db::ParseTime(row.UpdatedAt);
  // Without a scanner, scan stays unset and watch keeps its default "off" with zero counts.
  if (env.lib->Scanner) {
    l.scan = env.lib->Scanner->Progress(row.ID);
    l.watch = env.lib->Scanner->LibraryWatch(row.ID);
  }
  // Without a matcher, match stays unset.
  if (env.lib->Matcher) l.match = env.lib->Matcher->Progress(row.ID);
  return l;
}

// Present files per folder of one library, keyed by cleaned folder path.
core::Result<std::map<std::string, int64_t>> folderFileCounts(const core::Context& ctx, const LibEnv& env,
                                                              int64_t library_id,
                                                              const std::vector<db::LibraryFolder>& folders,
                                                              int64_t present) {
  std::map<std::string, int64_t> out;
  // A single folder must hold every present file, so the library's present count is used directly
  // and the path query is skipped. For example, one folder with present 12 maps its cleaned path
  // to 12.
  if (folders.size() == 1) {
    out[core::CleanPath(folders[0].Path)] = present;
    return out;
  }
  // With several folders, every present path is attributed to the root that RootOf picks for it.
  std::vector<std::string> roots;
  for (const auto& f : folders) roots.push_back(core::CleanPath(f.Path));
  auto paths = TRY(env.q().ListLibraryPresentPaths(ctx, library_id));
  for (const auto& p : paths) {
    auto root = library::RootOf(roots, p);
    // Paths under no root are dropped, so the per-folder counts can sum to less than present. A
    // folder with no attributed paths is absent from the map, and libraryFolders then reports it
    // as 0.
    if (!root.empty()) ++out[root];
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::shared_ptr<const LibEnv> libEnv(API& api, std::shared_ptr<LibraryDeps> lib) {
  // A null deps pointer gives a null bus as well.
  auto bus = lib ? lib->Bus : nullptr;
  return std::make_shared<const LibEnv>(LibEnv{std::move(lib), std::move(bus), api.config().log});
}

Operation guarded(Operation op, Access level, const LibEnv& env) {
  // The operations are registered even without the catalogue (the API
  // document lists them all); they answer 503 until it is there.
  if (!env.lib) {
    // Inserted first so it runs before the access middlewares. It writes the 503 and never calls
    // the next step, so the handler and its env->lib dereferences are never reached.
    op.middlewares.insert(op.middlewares.begin(),
                          [](httpd::ResponseWriter& w, httpd::Request&, const std::function<void()>&) {
                            WriteProblem(w, APIError{503, "libraries are not available", "", {}, {}});
                          });
  }
  // Admin operations get only adminOp and signed-in ones only signedInOp; the two are exclusive.
  if (level == Access::kAdmin) {
    adminOp(op);
    return op;
  }
  signedInOp(op);
  return op;
}

core::Status confirmed(const LibEnv& env, httpd::Request& r, const std::string& action, int64_t target) {
  // A target of 0 is passed on as no target (monostate). Without deps, requireConfirmed receives a
  // null accounts service.
  return requireConfirmed(r, action, target ? AuditTarget(target) : AuditTarget(std::monostate{}), env.lib ? env.lib->Accounts.get() : nullptr);
}

core::Result<db::Library> getLibrary(const core::Context& ctx, db::LibraryQueries q, int64_t id) {
  auto lib = q.GetLibrary(ctx, id);
  // Only the no-rows error becomes a 404; any other query failure is returned unchanged.
  if (!lib && lib.error().Is(db::kErrNoRows)) return core::Fail(NewError(404, "library not found"));
  return lib;
}

core::Result<db::Library> libraryAt(const core::Context& ctx, db::LibraryQueries q, const std::string& path,
                                    db::Library lib) {
  return library::At(ctx, q, lib, path);
}

core::Result<std::pair<db::MediaFile, db::Library>> fileAndLibrary(const core::Context& ctx,
                                                                   LibraryAreaQueries& q, int64_t id) {
  auto file = q.GetMediaFile(ctx, id);
  // Only the file lookup is mapped through notFound. Failures of the library lookup or of
  // library::At are returned as they come.
  if (!file) return core::Fail(notFound(file.error(), "file not found"));
  auto lib = TRY(q.GetLibrary(ctx, file->LibraryID));
  // Replaces the library row with the one library::At derives for the file's path.
  auto at = TRY(libraryAt(ctx, q, file->Path, std::move(lib)));
  return std::pair{std::move(*file), std::move(at)};
}

core::Result<std::map<int64_t, StatusCounts>> fileStatusCounts(const core::Context& ctx, LibraryAreaQueries& q) {
  auto rows = TRY(q.CountMediaFilesByStatus(ctx));
  std::map<int64_t, StatusCounts> out;
  for (const auto& row : rows) {
    // Only the present and missing statuses are counted; rows with any other status are ignored.
    // Counts are added, so several rows for the same library and status accumulate.
    if (row.Status == "present") out[row.LibraryID].present += row.Count;
    else if (row.Status == "missing") out[row.LibraryID].missing += row.Count;
  }
  return out;
}

// Builds on fileStatusCounts by adding match counts. Unmatched and failed both land in unmatched,
// so 3 unmatched plus 2 failed give unmatchedCount 5. Libraries with no rows are absent from the
// map.
core::Result<std::map<int64_t, StatusCounts>> fileCounts(const core::Context& ctx, LibraryAreaQueries& q) {
  auto out = TRY(fileStatusCounts(ctx, q));
  auto rows = TRY(q.CountMediaFilesByMatch(ctx));
  for (const auto& row : rows) {
    if (row.MatchStatus == "pending") out[row.LibraryID].pending += row.Count;
    else if (row.MatchStatus == "unmatched" || row.MatchStatus == "failed") out[row.LibraryID].unmatched += row.Count;
  }
  return out;
}

// Folders are built without counts, so every folder's fileCount is unset in this reply.
core::Result<Library> libraryReply(const core::Context& ctx, const LibEnv& env, int64_t library_id) {
  auto& q = env.q();
  auto row = TRY(q.GetLibrary(ctx, library_id));
  // Counts are queried for all libraries, and only this one's entry is used.
  auto counts = TRY(fileCounts(ctx, q));
  auto folders = TRY(library::Folders(ctx, q, row));
  StatusCounts c;
  // A library with no counted files keeps zero counts.
  if (auto it = counts.find(row.ID); it != counts.end()) c = it->second;
  return libraryFromDB(env, row, c, libraryFolders(env, folders, nullptr));
}

// ---------------------------------------------------------------- operations

void registerLibraries(API& api, std::shared_ptr<LibraryDeps> lib) {
  // The single env is shared by every handler below for the life of the process.
  auto env = libEnv(api, std::move(lib));

  Register<ListLibrariesInput, LibraryListOutput>(
      api,
      guarded({.method = "GET", .path = "/api/libraries", .operation_id = "listLibraries", .summary = "List libraries",
               .tags = {"libraries"}},
              Access::kSignedIn, *env),
      [env](httpd::Request& r, ListLibrariesInput& in) -> core::Result<LibraryListOutput> {
        auto& q = env->q();
        auto libs = TRY(q.ListLibraries(r.ctx));
        auto counts = TRY(fileCounts(r.ctx, q));
        // All folders are fetched with one query and grouped by library id, instead of one query
        // per library.
        auto folders = TRY(q.ListFolders(r.ctx));
        std::unordered_map<int64_t, std::vector<db::LibraryFolder>> by_library;
        for (auto& f : folders) by_library[f.LibraryID].push_back(std::move(f));
        LibraryListOutput out;
        for (const auto& lib : libs) {
          StatusCounts c;
          if (auto it = counts.find(lib.ID); it != counts.end()) c = it->second;
          // operator[] yields an empty folder list for a library that has no folder rows.
          const auto& mine = by_library[lib.ID];
          std::optional<std::map<std::string, int64_t>> per_folder;
          // Only when asked for. A library with several folders then costs one more path query,
          // and any failure aborts the whole listing.
          if (in.folderCounts) per_folder = TRY(folderFileCounts(r.ctx, *env, lib.ID, mine, c.present));
          out.body.items.push_back(
              libraryFromDB(*env, lib, c, libraryFolders(*env, mine, per_folder ? &*per_folder : nullptr)));
        }
        return out;
      });

  Register<LibraryIDInput, LibraryOutput>(
      api,
      guarded({.method = "GET", .path = "/api/libraries/{id}", .operation_id = "getLibrary", .summary = "Get a library",
               .tags = {"libraries"}, .errors = {404}},
              Access::kSignedIn, *env),
      [env](httpd::Request& r, LibraryIDInput& in) -> core::Result<LibraryOutput> {
        auto lib = TRY(getLibrary(r.ctx, env->q(), in.id));
        // getLibrary first gives the 404 for an unknown id; libraryReply then reads the row again
        // and adds counts, folders and progress.
        return LibraryOutput{0, TRY(libraryReply(r.ctx, *env, lib.ID))};
      });

  Register<LibraryIDInput, ScanRequestedOutput>(
      api,
      guarded({.method = "POST", .path = "/api/libraries/{id}/scan", .operation_id = "scanLibrary",
               .summary = "Scan a library now",
               .description = "Queues a scan of the library folder. Progress is reported on the events stream.",
               .tags = {"libraries"}, .default_status = 202, .errors = {404, 503}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, LibraryIDInput& in) -> core::Result<ScanRequestedOutput> {
        auto lib = TRY(getLibrary(r.ctx, env->q(), in.id));
        // The deps can exist without a running scanner, which is reported as 503 after the library
        // lookup succeeds.
        if (!env->lib->Scanner) return core::Fail(NewError(503, "scanner not running"));
        env->lib->Scanner->Request(lib.ID);
        // Only says the scan was queued; its progress later appears as scan in library replies
        // while Scanner->Progress reports it running.
        return ScanRequestedOutput{{true}};
      });

  Register<MatchLibraryInput, ScanRequestedOutput>(
      api,
      guarded({.method = "POST", .path = "/api/libraries/{id}/match", .operation_id = "matchLibrary",
               .summary = "Match the library's files to TMDB now",
               .description = "Queues metadata matching for pending files; with rematch=true, unmatched and failed "
                              "files are retried too. Progress is reported on the events stream.",
               .tags = {"libraries"}, .default_status = 202, .errors = {404, 503}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, MatchLibraryInput& in) -> core::Result<ScanRequestedOutput> {
        auto lib = TRY(getLibrary(r.ctx, env->q(), in.id));
        const auto& m = env->lib->Matcher;
        // A missing matcher and a matcher without an API key give the same 503 message.
        if (!m || !m->Ready()) return core::Fail(NewError(503, "TMDB API key not configured"));
        // rematch is passed straight through, so the matcher also retries unmatched and failed
        // files when it is true.
        m->Request(lib.ID, in.rematch);
        return ScanRequestedOutput{{true}};
      });
}

}  // namespace pellucine::api
