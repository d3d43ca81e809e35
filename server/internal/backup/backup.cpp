/*
 * Builds backup archives. Write takes a VACUUM INTO snapshot into a private temporary folder,
 * Scrub strips secrets from that copy, and TarGz streams the snapshot, the configuration file and
 * two data folders as gzip tar into a core::Writer through the Sink callback. Save wraps Write
 * with an exclusively created .tmp file in the backups folder. MoveIntoPlace then renames it
 * without overwriting, and Prune deletes archives past keep. List reads the folder back newest
 * first, and RunNightly calls Save on a schedule anchored to its start time.
 */
#include "backup/backup.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/fd_writer.h"
#include "core/os_error.h"
#include "core/random.h"
#include "db/db.h"
#include "core/path.h"

namespace pellucine::backup {

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // Moving leaves the source at -1, so only one object ever closes a given descriptor.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this check, Reset would close the very descriptor that is about to be kept.
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, reporting the close's error.
  int Close() {
    // Unlike Reset, this returns close's result so that Save can report a failing close. A second
    // call returns 0.
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};


// The temporary folder of one Write, removed with its content on every way out.
class TempFolder {
 public:
  static core::Result<TempFolder> Make(const std::string& data_dir) {
    // Tries up to 10000 random names. mkdir's own EEXIST decides whether a name is free, so two
    // writers never share a folder.
    for (int attempt = 0; attempt < 10000; ++attempt) {
      auto bytes = core::RandomBytes(4);
      if (!bytes) return std::unexpected(bytes.error());
      uint32_t n = 0;
      // Packs the four random bytes big-endian into the decimal suffix, from .backup-0 to
      // .backup-4294967295.
      for (unsigned char c : *bytes) n = (n << 8) | c;
      std::string path = (fs::path(data_dir) / (".backup-" + std::to_string(n))).string();
      // Mode 0700 keeps the snapshot, which holds secrets until Scrub runs, readable by the owner
      // only.
      if (::mkdir(path.c_str(), 0700) == 0) return TempFolder(path);
      if (errno != EEXIST) return std::unexpected(core::PathError("mkdir", path, errno));
    }
    return core::Fail("mkdirtemp " + (fs::path(data_dir) / ".backup-*").string() + ": too many attempts");
  }
  // The moved-from object gets an empty path, which its destructor treats as nothing to remove.
  TempFolder(TempFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // Errors are dropped, since a destructor has no way to report them.
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Gives the context's own error, or kCanceled when the context reports none.
core::Error ContextError(const core::Context& ctx) {
  auto err = ctx.Err();
  return err ? *err : core::Error(core::kCanceled);
}

// Interrupts a statement on the snapshot once the context ends.
int InterruptWhenDone(void* arg) { return static_cast<const core::Context*>(arg)->Done() ? 1 : 0; }

// Opens the snapshot with SQLite's default settings and removes what must
// not leave the server: Plex credentials, sessions and the media token key.
// Secure delete overwrites the removed content in the file itself.
core::Status Scrub(const core::Context& ctx, const std::string& snapshot) {
  sqlite3* h = nullptr;
  // Opens with READWRITE but without CREATE, so a missing snapshot fails here instead of becoming
  // an empty database.
  int rc = sqlite3_open_v2(snapshot.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // h can be set even when the open fails, so its message is preferred and it is still closed.
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    sqlite3_close_v2(h);
    return core::Fail(msg);
  }
  // SQLite calls InterruptWhenDone every 1000 virtual machine steps, and a nonzero return aborts
  // the running statement. The const_cast only carries the pointer through SQLite's void*.
  sqlite3_progress_handler(h, 1000, InterruptWhenDone, const_cast<core::Context*>(&ctx));
  // secure_delete comes first so that the update and deletes after it overwrite the content they
  // remove.
  static constexpr const char* kStatements[] = {
      "PRAGMA secure_delete = ON",
      "UPDATE plex_connections SET credential_ref = NULL, sync_enabled = 0, problem = 'restored_from_backup'",
      "DELETE FROM sessions",
      "DELETE FROM settings WHERE key = 'auth.media_token_key'",
  };
  core::Status st;
  for (const char* sql : kStatements) {
    // Checked before each statement, so a context that ends between statements stops the scrub.
    if (ctx.Done()) {
      st = std::unexpected(ContextError(ctx));
      break;
    }
    char* err = nullptr;
    rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      // An interrupted statement is reported with the context's error rather than SQLite's
      // interrupt text.
      st = ctx.Done() ? std::unexpected(ContextError(ctx)) : core::Fail(msg);
      break;
    }
  }
  rc = sqlite3_close_v2(h);
  // A close failure replaces only a success; an earlier error is kept.
  if (st && rc != SQLITE_OK) st = core::Fail(sqlite3_errstr(rc));
  return st;
}

// The archive being written, with the first failure of the sink kept so that
// it can be reported instead of libarchive's own text.
struct Sink {
  core::Writer* w = nullptr;
  const core::Context* ctx = nullptr;
  // Set by SinkWrite when the writer fails or the context ends; Failure reports it in place of
  // libarchive's text.
  std::optional<core::Error> err;
};

// libarchive's write callback. Returning -1 makes the pending archive call fail, and Failure then
// returns s->err.
la_ssize_t SinkWrite(struct archive*, void* data, const void* buf, size_t n) {
  auto* s = static_cast<Sink*>(data);
  // Checking here lets a cancel stop a long archive at the next block libarchive hands over.
  if (s->ctx->Done()) {
    s->err = ContextError(*s->ctx);
    return -1;
  }
  auto wrote = s->w->Write(std::string_view(static_cast<const char*>(buf), n));
  if (!wrote) {
    s->err = wrote.error();
    return -1;
  }
  return static_cast<la_ssize_t>(*wrote);
}

class TarGz {
 public:
  TarGz(core::Writer& w, const core::Context& ctx) : a_(archive_write_new()) {
    sink_.w = &w;
    sink_.ctx = &ctx;
  }
  // Closes only an archive that Open started and Close didn't end, for example after an AddFile
  // failure.
  ~TarGz() {
    if (open_) archive_write_close(a_);
    archive_write_free(a_);
  }

  core::Status Open() {
    // A bytes-in-last-block value of 1 turns off padding of the final block, so the output ends
    // where the compressed data does.
    if (archive_write_add_filter_gzip(a_) != ARCHIVE_OK ||
        // Plain ustar headers, with pax extensions only where a name or size needs them.
        archive_write_set_format_pax_restricted(a_) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK)
      return Failure("start archive");
    // Only a write callback is given; the open and close callbacks are null, so libarchive never
    // closes the caller's Writer.
    if (archive_write_open2(a_, &sink_, nullptr, SinkWrite, nullptr, nullptr) != ARCHIVE_OK)
      return Failure("start archive");
    // Set only after a successful open, so the destructor never closes an archive that was not
    // opened.
    open_ = true;
    return {};
  }

  // Adds one member from an open regular file.
  core::Status AddFile(int fd, const std::string& source, const std::string& member) {
    // Size and time come from the open descriptor, so they describe the same file that is read
    // below.
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(core::PathError("stat", source, errno));
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, member.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    // Every member gets 0600, whatever the permissions of its source.
    archive_entry_set_perm(e, 0600);
    archive_entry_set_size(e, st.st_size);
    // Whole seconds, rounded to the nearest.
    time_t secs = st.st_mtim.tv_sec + (st.st_mtim.tv_nsec >= 500000000 ? 1 : 0);
    // For example, tv_sec 100 with tv_nsec 600000000 is stored as 101.
    archive_entry_set_mtime(e, secs, 0);
    int rc = archive_write_header(a_, e);
    archive_entry_free(e);
    // Warnings are accepted; only errors stop the backup.
    if (rc < ARCHIVE_WARN) return Failure("write header for " + member);

    char buf[64 * 1024];
    // Exactly the st_size bytes named in the header are copied; data added after fstat is not
    // read.
    int64_t left = st.st_size;
    while (left > 0) {
      ssize_t n = ::read(fd, buf, static_cast<size_t>(std::min<int64_t>(left, sizeof buf)));
      if (n < 0) {
        // A read cut short by a signal is retried.
        if (errno == EINTR) continue;
        return std::unexpected(core::PathError("read", source, errno));
      }
      // An early end would leave the header's size wrong, so it fails instead of padding the
      // member.
      if (n == 0) return core::Fail(source + ": file shrank while it was being archived");
      // Anything short of n means the sink or the compressor failed.
      if (archive_write_data(a_, buf, static_cast<size_t>(n)) != n) return Failure("write " + member);
      left -= n;
    }
    if (archive_write_finish_entry(a_) < ARCHIVE_WARN) return Failure("write " + member);
    return {};
  }

  // Ends the tar stream, then the gzip stream.
  core::Status Close() {
    // Cleared first so that the destructor doesn't close again, even when this close fails.
    open_ = false;
    if (archive_write_close(a_) != ARCHIVE_OK) return Failure("close archive");
    return {};
  }

 private:
  core::Status Failure(const std::string& what) {
    // A sink failure wins, so the caller sees, for example, the writer's own error text.
    if (sink_.err) return std::unexpected(*sink_.err);
    const char* msg = archive_error_string(a_);
    return core::Fail(what + ": " + (msg ? msg : "archive error"));
  }

  archive* a_;
  Sink sink_;
  bool open_ = false;
};

// Opens a file for reading without blocking on a pipe or device; the caller
// checks that what it got is a regular file.
int OpenForReading(int dirfd, const char* name, bool follow) {
  // O_NONBLOCK keeps open from waiting on a FIFO that has no writer.
  return ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

bool IsRegular(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Adds every regular file below the open folder dirfd, depth first, entries
// in lexical order. Links are never followed and special files are skipped,
// so nothing outside the folder gets in and a pipe can't stall the backup.
core::Status AddTree(TarGz& tar, const core::Context& ctx, int dirfd, const std::string& path,
                     const std::string& member) {
  // closedir closes the descriptor given to fdopendir, so a duplicate is used and dirfd stays open
  // for the fstatat and openat calls below.
  int dup_fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) return std::unexpected(core::PathError("open", path, errno));
  DIR* dir = ::fdopendir(dup_fd);
  if (!dir) {
    int err = errno;
    ::close(dup_fd);
    return std::unexpected(core::PathError("open", path, err));
  }
  std::vector<std::string> names;
  // A null readdir means either the end or an error; clearing errno before each call is the only
  // way to tell them apart.
  errno = 0;
  while (dirent* de = ::readdir(dir)) {
    std::string_view n = de->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  int read_err = errno;
  ::closedir(dir);
  if (read_err != 0) return std::unexpected(core::PathError("readdirent", path, read_err));
  // Byte-wise sorting fixes the member order, for example a.srt before b/2.srt.
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    if (ctx.Done()) return std::unexpected(ContextError(ctx));
    std::string child_path = path + "/" + name;
    std::string child_member = member + "/" + name;
    struct stat st{};
    // A link is seen as a link here and then dropped by the regular-file check.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed while we walked
      return std::unexpected(core::PathError("lstat", child_path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW keeps an entry that turned into a link after fstatat from being entered.
      Fd sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.ok()) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // swapped meanwhile
        return std::unexpected(core::PathError("open", child_path, errno));
      }
      // Recursion goes as deep as the folders do; TRY passes the first error up.
      TRY(AddTree(tar, ctx, sub.get(), child_path, child_member));
      continue;
    }
    // Links, pipes, sockets and devices are dropped here.
    if (!S_ISREG(st.st_mode)) continue;
    // Opened relative to dirfd without following links, then checked again with IsRegular, because
    // the entry may have changed since fstatat.
    Fd f(OpenForReading(dirfd, name.c_str(), false));
    if (!f.ok()) {
      // ELOOP means the name became a link after the fstatat.
      if (errno == ENOENT || errno == ELOOP) continue;
      return std::unexpected(core::PathError("open", child_path, errno));
    }
    if (!IsRegular(f.get())) continue;
    TRY(tar.AddFile(f.get(), child_path, child_member));
  }
  return {};
}

// Adds the folder below the data directory when it is a real folder there.
core::Status AddFolder(TarGz& tar, const core::Context& ctx, int data_fd, const std::string& data_dir,
                       const std::string& name) {
  // This path is only for messages; every access goes through data_fd.
  std::string path = (fs::path(data_dir) / name).string();
  Fd dir(::openat(data_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) {
    // Missing, or a link or a file in the folder's place: nothing to add.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return {};
    return std::unexpected(core::PathError("open", path, errno));
  }
  // The member prefix is the bare folder name, giving members such as artwork/poster.jpg.
  return AddTree(tar, ctx, dir.get(), path, name);
}

// Uses lstat, so a dangling link still counts as taken.
bool Exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

core::Status Write(const core::Context& ctx, db::DB& database, const std::string& data_dir,
                   const std::string& config_path, core::Writer& w) {
  // The folder is inside data_dir, and its destructor removes the snapshot on every return below.
  auto tmp = TRY(TempFolder::Make(data_dir));

  // An absolute path, so that SQLite never reads it as a URI.
  std::error_code ec;
  std::string snapshot = fs::absolute(fs::path(tmp.path()) / "pellucine.db", ec).string();
  // When absolute fails, the joined path is used as it is.
  if (ec) snapshot = (fs::path(tmp.path()) / "pellucine.db").string();
  // VACUUM INTO writes a consistent copy of the live database to the new file and leaves the
  // original unchanged.
  if (auto st = database.Exec(ctx, "VACUUM INTO ?", {snapshot}); !st)
    return core::WrapFail("snapshot database", st.error());
  // Both failures share this prefix, so a canceled context reads "snapshot database: ...".
  if (auto st = Scrub(ctx, snapshot); !st) return core::WrapFail("snapshot database", st.error());

  TarGz tar(w, ctx);
  // Opened only after the snapshot succeeds, so a failed snapshot writes nothing to w.
  TRY(tar.Open());

  {
    // The block closes the snapshot's descriptor as soon as it is archived.
    Fd f(OpenForReading(AT_FDCWD, snapshot.c_str(), false));
    if (!f.ok()) return std::unexpected(core::PathError("open", snapshot, errno));
    TRY(tar.AddFile(f.get(), snapshot, "pellucine.db"));
  }

  // The configuration file is the owner's own choice of path, so a link to
  // it is followed; anything but a regular file is left out.
  std::string cfg = config_path.empty() ? (fs::path(data_dir) / "config.yaml").string() : config_path;
  struct stat cst{};
  // stat follows links, and a missing file, or any stat error, skips the configuration without an
  // error.
  if (::stat(cfg.c_str(), &cst) == 0) {
    Fd f(OpenForReading(AT_FDCWD, cfg.c_str(), true));
    if (!f.ok()) return std::unexpected(core::PathError("open", cfg, errno));
    // A folder or device at that path is left out without an error.
    if (IsRegular(f.get())) TRY(tar.AddFile(f.get(), cfg, "config.yaml"));
  }

  // Opened once, so both folders are resolved against the same directory.
  Fd data(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!data.ok()) return std::unexpected(core::PathError("open", data_dir, errno));
  TRY(AddFolder(tar, ctx, data.get(), data_dir, "subtitles-downloaded"));
  TRY(AddFolder(tar, ctx, data.get(), data_dir, "artwork"));

  // Close's status is the result, so a failure while flushing the last compressed bytes is
  // reported.
  return tar.Close();
}

std::string ArchiveName(core::TimePoint t, int n) {
  using namespace std::chrono;
  auto ms_total = duration_cast<milliseconds>(t.time_since_epoch()).count();
  auto secs = static_cast<time_t>(ms_total / 1000);
  int ms = static_cast<int>(ms_total % 1000);
  // Before the epoch, % gives a negative remainder. Borrowing a second keeps ms in 0..999: -1 ms
  // in total becomes second -1 with ms 999.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  struct tm tm{};
  gmtime_r(&secs, &tm);
  // For example, 2026-01-31 08:05:09.120 gives pellucine-backup-20260131-080509-120.
  std::string name = fmt::format("{}{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}-{:03d}", kNamePrefix, tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  // n of 0 adds nothing, so the first name has no number.
  if (n > 0) name += fmt::format("-{}", n);
  name += kNameSuffix;
  return name;
}

std::vector<Info> List(const std::string& data_dir) {
  std::vector<Info> out;
  std::string folder = (fs::path(data_dir) / kBackupsFolder).string();
  DIR* dir = ::opendir(folder.c_str());
  // A missing or unreadable folder gives an empty list, not an error.
  if (!dir) return out;
  while (dirent* de = ::readdir(dir)) {
    std::string_view name = de->d_name;
    // Only the prefix and suffix are checked, so .tmp files are skipped while any middle part
    // passes.
    if (!name.starts_with(kNamePrefix) || !name.ends_with(kNameSuffix)) continue;
    struct stat st{};
    // Not following links: a link is listed with its own size and time.
    if (::fstatat(dirfd(dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only folders are dropped here.
    if (S_ISDIR(st.st_mode)) continue;
    Info info;
    info.Name = std::string(name);
    info.Size = st.st_size;
    info.ModTime = core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    out.push_back(std::move(info));
  }
  ::closedir(dir);
  // Newest first by modification time; stable_sort keeps readdir order among equal times.
  std::stable_sort(out.begin(), out.end(), [](const Info& a, const Info& b) { return a.ModTime > b.ModTime; });
  return out;
}

namespace {

// Deletes every entry after the first keep in List's newest-first order, ignoring unlink errors. A
// keep of 0 or less would delete all of them, so Save calls this only for keep above 0.
void Prune(const std::string& data_dir, int64_t keep) {
  auto list = List(data_dir);
  fs::path folder = fs::path(data_dir) / kBackupsFolder;
  for (size_t i = static_cast<size_t>(std::max<int64_t>(keep, 0)); i < list.size(); ++i)
    ::unlink((folder / list[i].Name).c_str());
}

// Moves the finished archive to the first free name from n on without ever
// replacing a file that appeared meanwhile.
core::Result<std::string> MoveIntoPlace(const std::string& tmp, const fs::path& folder, core::TimePoint t, int n) {
  // n starts at the number that claimed the .tmp file and climbs past names taken since then.
  for (;; ++n) {
    std::string dest = (folder / ArchiveName(t, n)).string();
    // RENAME_NOREPLACE makes the check and the move a single step; EEXIST means the name is taken.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return dest;
    int err = errno;
    if (err == EEXIST) continue;
    // renameat2 reports an unsupported flag or call with EINVAL or ENOSYS.
    if (err == EINVAL || err == ENOSYS) {
      // A file system without the no-replace move: the plain one.
      if (Exists(dest)) continue;
      if (::rename(tmp.c_str(), dest.c_str()) == 0) return dest;
      err = errno;
    }
    return std::unexpected(core::PathError("rename", tmp, err));
  }
}

}  // namespace

core::Result<std::string> Save(const core::Context& ctx, db::DB& database, const std::string& data_dir,
                               const std::string& config_path, int64_t keep, const core::Clock& clock) {
  fs::path folder = fs::path(data_dir) / kBackupsFolder;
  std::error_code ec;
  // Succeeds when the folder already exists.
  fs::create_directories(folder, ec);
  if (ec) return core::Fail(core::Error::Typed(core::OSError{ec.value()}, "mkdir " + folder.string() + ": " +
                                                                               core::ErrnoText(ec.value())));
  // Runs every time, so an existing folder with a looser mode is tightened to 0700.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(core::PathError("chmod", folder.string(), errno));

  // The temporary file is made exclusively: two saves in the same
  // millisecond take different numbers instead of sharing one file.
  core::TimePoint now = clock.Now();
  // A single clock reading serves both the .tmp name and the final name, so they share a
  // timestamp.
  int n = 0;
  std::string tmp;
  Fd file;
  // For each n, a final name already in use is skipped. O_EXCL on the .tmp then claims n, and an
  // EEXIST from a concurrent save moves on to n+1.
  for (;; ++n) {
    std::string dest = (folder / ArchiveName(now, n)).string();
    if (Exists(dest)) continue;
    tmp = dest + ".tmp";
    // O_NOFOLLOW makes open fail on a link at the .tmp name rather than write through it.
    file = Fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.ok()) break;
    if (errno != EEXIST) return std::unexpected(core::PathError("open", tmp, errno));
  }
  // The umask can clear bits from open's 0600; fchmod sets exactly 0600.
  if (::fchmod(file.get(), 0600) != 0) {
    int err = errno;
    file.Close();
    ::unlink(tmp.c_str());
    return std::unexpected(core::PathError("chmod", tmp, err));
  }

  core::FdWriter w(file.get(), tmp);
  if (auto st = Write(ctx, database, data_dir, config_path, w); !st) {
    file.Close();
    ::unlink(tmp.c_str());
    return std::unexpected(st.error());
  }
  // close can report a delayed write error, so its result decides success before the rename.
  if (file.Close() != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(core::PathError("close", tmp, err));
  }
  // The file is complete at this point; only a free name is still needed.
  auto dest = MoveIntoPlace(tmp, folder, now, n);
  if (!dest) {
    ::unlink(tmp.c_str());
    return dest;
  }
  // Pruning runs after the move, so the new archive counts toward keep.
  if (keep > 0) Prune(data_dir, keep);
  return dest;
}

std::string ConfigElsewhere(const std::string& data_dir, const std::string& config_path) {
  if (config_path.empty()) return "";
  // Both sides are cleaned, so a form like /srv/./data/config.yaml matches.
  if (core::CleanPath(config_path) == core::JoinPath(data_dir, "config.yaml")) return "";
  return config_path;
}

core::Result<int64_t> ParseKeep(std::string_view text) {
  std::string_view digits = text;
  // One leading plus is allowed, since from_chars rejects it; a second plus fails the check below,
  // so "++3" is invalid.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  int64_t v = 0;
  bool ok = !digits.empty() && digits[0] != '+';
  if (ok) {
    // from_chars accepts a leading minus, so "-2" gives -2.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Too many digits, such as "99999999999999999999", give the out-of-range text.
    if (ec == std::errc::result_out_of_range)
      return core::Fail("strconv.Atoi: parsing " + core::Quote(text) + ": value out of range");
    // The whole text must be consumed: "7x" stops at the x and " 7" fails at the space.
    ok = ec == std::errc() && ptr == digits.data() + digits.size();
  }
  if (!ok) return core::Fail("strconv.Atoi: parsing " + core::Quote(text) + ": invalid syntax");
  return v;
}

void RunNightly(const core::Context& ctx, db::DB& database, const std::string& data_dir,
                const std::string& config_path, const KeepFunc& keep, const core::Logger& log,
                const core::WaitClock& clock) {
  const core::TimePoint start = clock.Now();
  // The first wake is kFirstRun after start.
  core::TimePoint next = start + kFirstRun;
  int64_t ticks = 0;
  for (;;) {
    // When Sleep returns false while ctx is still live, the loop sleeps again toward the same next
    // without counting a tick.
    bool passed = clock.Sleep(next - clock.Now(), ctx.StopToken());
    if (ctx.Done()) return;
    if (!passed) continue;
    // The timer and the ticker both count from the start: 5 minutes, then
    // 24 hours, 48 hours and so on.
    ++ticks;
    // Computed from start rather than from now, so a slow backup doesn't push later runs back:
    // tick 1 is start+24h and tick 2 is start+48h.
    next = start + kInterval * ticks;

    // A missing keep function counts as 0.
    auto n = keep ? keep(ctx) : core::Result<int64_t>(0);
    // An error or a keep of 0 or less skips the run silently, and the schedule still advances.
    if (!n || *n <= 0) continue;
    auto path = Save(ctx, database, data_dir, config_path, *n);
    if (!path) {
      // A failure is logged and the loop waits for the next tick.
      log.Error("nightly backup failed", {{"err", path.error()}});
      continue;
    }
    log.Info("backup written", {{"path", *path}});
  }
}

}  // namespace pellucine::backup
