// Adding, changing and removing libraries, and the folder checks the
// settings page runs before it picks a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>

#include "api/access.h"
#include "api/api.h"
#include "api/libraries.h"
#include "core/path.h"
#include "core/text.h"
#include "library/library.h"
#include "parser/parser.h"

namespace pellucine::api {

namespace {

// Caps the folders a path check walks. CheckPath counts the chosen folder as the first one, so at
// most 999 subfolders below it are read.
constexpr size_t kMaxCheckFolders = 1000;
// The number of entry names CheckPath returns as a sample.
constexpr size_t kSampleNames = 5;

// A path with an embedded NUL would be cut short by c_str() at the system call and name a
// different file, so every caller rejects such paths first.
bool HasNUL(std::string_view s) { return s.find('\0') != std::string_view::npos; }

struct Entry {
  std::string name;
  bool dir = false;  // a folder itself, not a link to one
};

// The folder's entries sorted by name; false when it can't be read.
bool ReadDir(const std::string& path, std::vector<Entry>& out) {
  // Cleared first so a failed read leaves an empty list.
  out.clear();
  if (HasNUL(path)) return false;
  // O_DIRECTORY makes the open fail for anything that is not a folder, so a file path reports
  // false here.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success fdopendir takes over fd and closedir releases it. On failure fd is still ours,
  // which is why it is closed by hand below.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // A symbolic link reports DT_LNK, not DT_DIR, so a link to a folder is marked as not a folder.
    bool dir = e->d_type == DT_DIR;
    // Some file systems report DT_UNKNOWN. fstatat against the open folder with
    // AT_SYMLINK_NOFOLLOW keeps the same no-link rule, and a failing stat counts as not a folder.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st{};
      dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), dir});
  }
  ::closedir(d);
  // Plain byte order, so "Zeta" sorts before "alpha". Browse re-sorts its own list, while
  // CheckPath's sample keeps this order.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

// A library's name as stored: trimmed, not blank, and free of control and
// format characters, so no empty or look-alike name reaches a list.
core::Result<std::string> libraryName(std::string_view raw) {
  // Trimming comes first, so an all-space name is rejected as blank with 422.
  std::string name(core::Trim(raw));
  if (name.empty()) return core::Fail(NewError(422, "name must not be blank"));
  if (core::HasControlOrFormat(name)) {
    return core::Fail(NewError(422, "name must not contain control or format characters"));
  }
  return name;
}

// The parent is worked out from the text of an already cleaned path: "/a/b" gives "/a", "/a" gives
// "/", "/" gives "/" and a bare "a" gives ".". Browse relies on "/" being its own parent to leave
// out the parent link at the top.
std::string Parent(const std::string& clean) {
  auto at = clean.rfind('/');
  if (at == std::string::npos) return ".";
  if (at == 0) return "/";
  return clean.substr(0, at);
}

// ---------------------------------------------------------------- records

struct PathInputBody {
  std::string path;
};
void Describe(Record<PathInputBody>& r) {
  r.Name("PathInputBody");
  // The path is declared with a minimum length of one.
  r.Field("path", &PathInputBody::path, {.doc = "A folder on the server", .min_length = 1});
}
struct PathInput {
  PathInputBody body;
};
void Describe(Record<PathInput>& r) { r.Body(&PathInput::body); }

// The result of a folder check. exists without readable means a folder the server may not search
// or list. A path that names a file reports neither flag.
struct PathCheck {
  std::string path;
  bool exists = false;
  bool readable = false;
  int64_t videoFiles = 0;
  std::vector<std::string> sample;
  bool truncated = false;
};
void Describe(Record<PathCheck>& r) {
  r.Name("PathCheck");
  r.Field("path", &PathCheck::path, {.doc = "The cleaned path"});
  r.Field("exists", &PathCheck::exists);
  r.Field("readable", &PathCheck::readable);
  // Three levels means the chosen folder, its subfolders and their subfolders, matching
  // CountVideos' level 1 to 3.
  r.Field("videoFiles", &PathCheck::videoFiles, {.doc = "Video files found down to three levels"});
  r.Field("sample", &PathCheck::sample, {.doc = "A few entry names"});
  r.Field("truncated", &PathCheck::truncated,
          {.doc = "The count stopped after the first thousand folders", .omit_empty = true});
}
struct PathCheckOutput {
  PathCheck body;
};
void Describe(Record<PathCheckOutput>& r) { r.Body(&PathCheckOutput::body); }

struct BrowseInput {
  std::string path;
};
void Describe(Record<BrowseInput>& r) {
  r.Query("path", &BrowseInput::path, {.doc = "The folder to list; empty for the file-system roots"});
}

struct BrowseEntry {
  std::string name;
  std::string path;
};
void Describe(Record<BrowseEntry>& r) {
  r.Name("BrowseEntry");
  r.Field("name", &BrowseEntry::name);
  r.Field("path", &BrowseEntry::path);
}

struct BrowseResult {
  std::string path;
  std::string parent;
  std::vector<BrowseEntry> entries;
};
void Describe(Record<BrowseResult>& r) {
  r.Name("BrowseResult");
  r.Field("path", &BrowseResult::path);
  r.Field("parent", &BrowseResult::parent, {.omit_empty = true});
  r.Field("entries", &BrowseResult::entries);
}
struct BrowseOutput {
  BrowseResult body;
};
void Describe(Record<BrowseOutput>& r) { r.Body(&BrowseOutput::body); }

struct CreateLibraryBody {
  std::string type;
  std::string name;
  std::string path;
};
void Describe(Record<CreateLibraryBody>& r) {
  r.Name("CreateLibraryInputBody");
  // Only "movie" and "tv" are declared as library types.
  r.Field("type", &CreateLibraryBody::type, {.enum_values = {"movie", "tv"}});
  r.Field("name", &CreateLibraryBody::name, {.min_length = 1, .max_length = 64});
  r.Field("path", &CreateLibraryBody::path, {.min_length = 1});
}
struct CreateLibraryInput {
  CreateLibraryBody body;
};
void Describe(Record<CreateLibraryInput>& r) { r.Body(&CreateLibraryInput::body); }

struct UpdateLibraryBody {
  std::string name;
  std::string path;
};
void Describe(Record<UpdateLibraryBody>& r) {
  r.Name("UpdateLibraryInputBody");
  r.Field("name", &UpdateLibraryBody::name, {.min_length = 1, .max_length = 64});
  r.Field("path", &UpdateLibraryBody::path, {.min_length = 1});
}
struct UpdateLibraryInput {
  // Taken from the {id} segment of the request path.
  int64_t id = 0;
  UpdateLibraryBody body;
};
void Describe(Record<UpdateLibraryInput>& r) {
  r.Path("id", &UpdateLibraryInput::id);
  r.Body(&UpdateLibraryInput::body);
}

struct LibraryIDInput {
  int64_t id = 0;
};
void Describe(Record<LibraryIDInput>& r) { r.Path("id", &LibraryIDInput::id, {.doc = "Library ID."}); }

struct LibraryOutput {
  Library body;
};
void Describe(Record<LibraryOutput>& r) { r.Body(&LibraryOutput::body); }

// ---------------------------------------------------------------- checks

void CountVideos(const std::string& dir, int level, size_t& folders, PathCheck& out) {
  std::vector<Entry> entries;
  if (!ReadDir(dir, entries)) return;
  for (const auto& e : entries) {
    if (e.dir) continue;
    if (!e.name.starts_with(".") && parser::IsVideo(e.name)) ++out.videoFiles;
  }
  // Files are counted before this test, so a level-3 folder has its videos counted but is not
  // descended into. For example, root (1) → /a (2) → /a/b (3) is counted, but /a/b/c is not.
  if (level > 2) return;
  for (const auto& e : entries) {
    if (!e.dir || parser::IgnoreDir(e.name)) continue;
    // Once the cap is hit, every remaining folder is skipped but still flags truncated, and the
    // loop continues without reading anything more.
    if (folders >= kMaxCheckFolders) {
      out.truncated = true;
      continue;
    }
    ++folders;
    CountVideos(core::ChildPath(dir, e.name), level + 1, folders, out);
  }
}

// stat follows links, so a link to a folder is accepted as the chosen folder, unlike links found
// inside it. errno is read straight after the failed stat. EACCES means the path exists behind a
// folder the server can't search, so the result is exists without readable, while any other
// failure such as ENOENT leaves both false.
PathCheck CheckPath(const std::string& raw) {
  PathCheck out;
  out.path = core::CleanPath(raw);
  struct stat st{};
  if (HasNUL(out.path) || ::stat(out.path.c_str(), &st) != 0) {
    if (!HasNUL(out.path) && errno == EACCES) out.exists = true;
    return out;
  }
  if (!S_ISDIR(st.st_mode)) return out;
  out.exists = true;
  std::vector<Entry> entries;
  if (!ReadDir(out.path, entries)) return out;
  out.readable = true;
  for (const auto& e : entries) {
    // The first five non-hidden names in byte order, files and folders alike.
    if (out.sample.size() >= kSampleNames) break;
    if (!e.name.starts_with(".")) out.sample.push_back(e.name);
  }
  // Starts at 1 so the chosen folder itself counts against kMaxCheckFolders.
  size_t folders = 1;
  CountVideos(out.path, 1, folders, out);
  return out;
}

// An empty or all-space path returns the roots from lib->Roots when set, otherwise from
// folderRoots. In that case path and parent stay empty, and parent is then left out of the reply.
BrowseResult Browse(const LibEnv& env, std::string_view raw) {
  BrowseResult out;
  auto trimmed = core::Trim(raw);
  if (trimmed.empty()) {
    auto roots = env.lib->Roots ? env.lib->Roots() : folderRoots();
    for (auto& [name, path] : roots) out.entries.push_back({std::move(name), std::move(path)});
    return out;
  }
  out.path = core::CleanPath(trimmed);
  auto parent = Parent(out.path);
  // Only set when it differs, which for "/" it never does.
  if (parent != out.path) out.parent = parent;
  // Only absolute folders are listed: a relative path would name a place
  // that depends on where the server was started.
  if (!out.path.starts_with("/")) return out;
  std::vector<Entry> entries;
  if (!ReadDir(out.path, entries)) return out;
  for (const auto& e : entries) {
    // Only real, non-hidden folders not ignored by the parser are listed, so files, links and
    // dot-folders never appear.
    if (!e.dir || e.name.starts_with(".") || parser::IgnoreDir(e.name)) continue;
    out.entries.push_back({e.name, core::ChildPath(out.path, e.name)});
  }
  // Re-sorted by ASCII-lowercased name. The stable sort keeps ReadDir's byte order among names
  // that differ only in case, so "Movies" stays before "movies".
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const BrowseEntry& a, const BrowseEntry& b) { return core::AsciiLower(a.name) < core::AsciiLower(b.name); });
  return out;
}

// Turns a database unique-key violation into the same 409 that overlapping gives for an exact
// match. Any other error passes through unchanged.
core::Error Unique(core::Error e) {
  if (db::IsUniqueViolation(e)) return NewError(409, "a library already uses that folder");
  return e;
}

}  // namespace

// ---------------------------------------------------------------- folder rules

core::Result<std::string> libraryPath(std::string_view path) {
  // Applies the same tests as CheckPath but returns them as errors, and returns the trimmed,
  // cleaned path that gets stored. The errors carry no status, and the handlers wrap them as 422.
  std::string clean = core::CleanPath(core::Trim(path));
  if (!clean.starts_with("/")) return core::Fail("path must be absolute");
  struct stat st{};
  if (HasNUL(clean)) return core::Fail("folder not found: " + clean);
  if (::stat(clean.c_str(), &st) != 0) {
    // As the folder check: a folder the server may not reach exists but is
    // not readable.
    if (errno == EACCES) return core::Fail("folder not readable: " + clean);
    return core::Fail("folder not found: " + clean);
  }
  if (!S_ISDIR(st.st_mode)) return core::Fail("not a folder: " + clean);
  // A folder the server cannot list would be a library that never shows a
  // file; the folder check calls it not readable.
  std::vector<Entry> entries;
  if (!ReadDir(clean, entries)) return core::Fail("folder not readable: " + clean);
  return clean;
}

// Compares cleaned text only, with no link resolution. It gives the target's path relative to
// base: ("/a","/a") gives (".", true), ("/","/x/y") gives ("x/y", true), ("/a","/a/b") gives ("b",
// true), and ("/a","/ab") gives false because the character after "/a" is 'b', not '/'.
std::pair<std::string, bool> below(std::string_view base, std::string_view target) {
  std::string b = core::CleanPath(base), t = core::CleanPath(target);
  if (b == t) return {".", true};
  if (b == "/" && t.starts_with("/")) return {t.substr(1), true};
  if (t.size() > b.size() && t.starts_with(b) && t[b.size()] == '/') return {t.substr(b.size() + 1), true};
  return {"", false};
}

// Rejects a folder that equals, lies inside or contains any listed library's folder. Paths are
// cleaned and NFC-normalised, so differently composed Unicode spellings match. replaced is the
// library's own current path, which is skipped on update, and it is empty on create. Callers pass
// the transaction's queries so the check and the write see the same rows.
core::Status overlapping(const core::Context& ctx, std::string_view replaced, std::string_view folder,
                         LibraryAreaQueries& q) {
  auto listed = TRY(library::EachFolder(ctx, q));
  auto norm = [](std::string_view p) { return library::NFC(core::CleanPath(p)); };
  std::string want = norm(folder);
  std::string skip = replaced.empty() ? std::string() : norm(replaced);
  for (const auto& lib : listed) {
    std::string have = norm(lib.Path);
    if (!skip.empty() && have == skip) continue;
    // Tested before below, because below also reports equal paths as true and would otherwise give
    // the "inside" message for an exact match.
    if (have == want) return core::Fail(NewError(409, "a library already uses that folder"));
    if (below(have, want).second) {
      return core::Fail(
          NewError(409, fmt::format("that folder is inside the {} library ({})", core::Quote(lib.Name), lib.Path)));
    }
    if (below(want, have).second) {
      return core::Fail(
          NewError(409, fmt::format("that folder holds the {} library ({})", core::Quote(lib.Name), lib.Path)));
    }
  }
  return {};
}

// Best-effort cleanup after a library row is deleted. Each step only logs on failure, so the
// delete request still succeeds. For id 7 it removes preferences keyed "rows.library.7" and the
// setting "rows.default.library.7", and moves lists under "library-7" to Home.
void forgetLibraryRows(const core::Context& ctx, int64_t library_id, const LibEnv& env) {
  auto warn = [&](const char* msg, const core::Error& e) {
    env.log.Warn(msg, {{"library", library_id}, {"err", e.message()}});
  };
  if (auto st = env.q().DeleteUserPreferencesByKey(ctx, fmt::format("rows.library.{}", library_id)); !st) {
    warn("could not forget a deleted library's layouts", st.error());
  }
  // DeleteSetting is optional, and without it the default layout setting is left as is.
  if (env.lib->DeleteSetting) {
    if (auto st = env.lib->DeleteSetting(ctx, fmt::format("rows.default.library.{}", library_id)); !st) {
      warn("could not forget a deleted library's default layout", st.error());
    }
  }
  if (auto st = env.q().MoveMediaListsToHome(ctx, fmt::format("library-{}", library_id)); !st) {
    warn("could not move a deleted library's lists to Home", st.error());
  }
}

// "/" always comes first, then whichever of the fixed mount folders exist as folders (stat follows
// links), then HOME when set and not empty, added without a folder check. Each entry uses the same
// string as name and path.
std::vector<std::pair<std::string, std::string>> folderRoots() {
  std::vector<std::pair<std::string, std::string>> out{{"/", "/"}};
  auto is_dir = [](const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  for (const char* p : {"/Volumes", "/mnt", "/media", "/movies", "/tv", "/data"}) {
    if (is_dir(p)) out.emplace_back(p, p);
  }
  if (const char* home = std::getenv("HOME"); home && *home) out.emplace_back(home, home);
  return out;
}

// ---------------------------------------------------------------- operations

void registerLibrarySettings(API& api, std::shared_ptr<LibraryDeps> lib) {
  // env is built once and captured by each handler that needs it, so all five share the same
  // dependencies.
  auto env = libEnv(api, std::move(lib));

  // Every operation here is registered through guarded with Access::kAdmin.
  Register<PathInput, PathCheckOutput>(
      api,
      guarded({.method = "POST", .path = "/api/settings/check-path", .operation_id = "checkPath",
               .summary = "Check a library folder on the server (admin)", .tags = {"settings"}},
              Access::kAdmin, *env),
      [](httpd::Request&, PathInput& in) -> core::Result<PathCheckOutput> {
        // A missing or unreadable folder is still a normal result, and the flags in the body
        // describe it.
        return PathCheckOutput{CheckPath(in.body.path)};
      });

  Register<BrowseInput, BrowseOutput>(
      api,
      guarded({.method = "GET", .path = "/api/settings/browse", .operation_id = "browseFolders",
               .summary = "List folders on the server for picking a library path (admin)", .tags = {"settings"}},
              Access::kAdmin, *env),
      [env](httpd::Request&, BrowseInput& in) -> core::Result<BrowseOutput> {
        return BrowseOutput{Browse(*env, in.path)};
      });

  Register<CreateLibraryInput, LibraryOutput>(
      api,
      guarded({.method = "POST", .path = "/api/libraries", .operation_id = "createLibrary",
               .summary = "Add a library (admin)", .tags = {"libraries"}, .default_status = 201,
               .errors = {409, 422}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, CreateLibraryInput& in) -> core::Result<LibraryOutput> {
        const auto& lib = *env->lib;
        // Called with id 0 because the library has no id yet. A failed confirmation ends the
        // request before any folder is checked.
        TRY(confirmed(*env, r, "createLibrary", 0));
        auto path = libraryPath(in.body.path);
        // Every folder-rule failure becomes 422 with libraryPath's message.
        if (!path) return core::Fail(NewError(422, path.error().message()));
        std::string name = TRY(libraryName(in.body.name));
        // The overlap check and the insert share one write transaction, so
        // two requests can't both pass the check.
        db::Library created;
        TRY(db::Transaction(r.ctx, env->q().db(), [&](LibraryAreaQueries& tx) -> core::Status {
          TRY(overlapping(r.ctx, "", *path, tx));
          auto row = tx.CreateLibrary(r.ctx, in.body.type, name, *path);
          // A unique violation from the insert becomes 409, covering a clash the overlap check did
          // not catch.
          if (!row) return core::Fail(Unique(row.error()));
          created = *row;
          return {};
        }));
        // Done only after the transaction commits, so a failed create sets no audit target.
        setAdminAuditTarget(r, created.ID);
        // A failure here is only logged, since the library already exists.
        if (auto st = library::MarkSeeded(r.ctx, env->q()); !st) {
          env->log.Warn("could not record that the server has a library", {{"err", st.error().message()}});
        }
        // The scanner is optional. When present it is asked to scan the new library.
        if (lib.Scanner) lib.Scanner->Request(created.ID);
        // The reply is read back by id rather than built from the inserted row.
        return LibraryOutput{TRY(libraryReply(r.ctx, *env, created.ID))};
      });

  Register<UpdateLibraryInput, LibraryOutput>(
      api,
      guarded({.method = "PUT", .path = "/api/libraries/{id}", .operation_id = "updateLibrary",
               .summary = "Rename a library or move its first folder (admin)", .tags = {"libraries"},
               .errors = {404, 409, 422}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, UpdateLibraryInput& in) -> core::Result<LibraryOutput> {
        const auto& lib = *env->lib;
        // Read first so a missing library fails before confirmation or folder checks.
        auto current = TRY(getLibrary(r.ctx, env->q(), in.id));
        // Confirmation is asked only when the trimmed, cleaned path differs from the stored one,
        // so a rename alone skips it.
        if (core::CleanPath(core::Trim(in.body.path)) != current.Path) {
          TRY(confirmed(*env, r, "updateLibrary", current.ID));
        }
        // An unchanged path is still rechecked on disk, so a rename fails with 422 if the folder
        // has become missing or unreadable.
        auto path = libraryPath(in.body.path);
        if (!path) return core::Fail(NewError(422, path.error().message()));
        std::string name = TRY(libraryName(in.body.name));
        TRY(db::Transaction(r.ctx, env->q().db(), [&](LibraryAreaQueries& tx) -> core::Status {
          // Re-read inside the transaction so a library deleted meanwhile gives 404, and the
          // overlap check skips the path as it stands now.
          auto now = tx.GetLibrary(r.ctx, current.ID);
          if (!now) {
            if (now.error().Is(db::kErrNoRows)) return core::Fail(NewError(404, "library not found"));
            return std::unexpected(now.error());
          }
          TRY(overlapping(r.ctx, now->Path, *path, tx));
          auto row = tx.UpdateLibrary(r.ctx, name, *path, current.ID);
          if (!row) return core::Fail(Unique(row.error()));
          return {};
        }));
        // A scan is requested even when only the name changed.
        if (lib.Scanner) lib.Scanner->Request(current.ID);
        return LibraryOutput{TRY(libraryReply(r.ctx, *env, current.ID))};
      });

  Register<LibraryIDInput, Empty>(
      api,
      guarded({.method = "DELETE", .path = "/api/libraries/{id}", .operation_id = "deleteLibrary",
               .summary = "Remove a library and everything indexed from it (admin)",
               .description = "Files on disk are untouched. Watch history for its items is removed. Away from home "
                              "it needs the password entered again (confirmPassword).",
               .tags = {"libraries"}, .errors = {404}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, LibraryIDInput& in) -> core::Result<Empty> {
        // The lookup, confirmation and delete run in that order, so an unknown id fails before any
        // confirmation is asked.
        auto current = TRY(getLibrary(r.ctx, env->q(), in.id));
        TRY(confirmed(*env, r, "deleteLibrary", current.ID));
        TRY(env->q().DeleteLibrary(r.ctx, current.ID));
        // Runs after the delete, and its failures never change the empty success reply.
        forgetLibraryRows(r.ctx, current.ID, *env);
        return Empty{};
      });
}

}  // namespace pellucine::api
