// Backups on demand: an archive written into the data directory now, and a
// fresh archive streamed to the admin's browser.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "api/access.h"
#include "api/api.h"
#include "backup/backup.h"
#include "core/byte_io.h"
#include "core/os_error.h"
#include "db/errors.h"
#include "settings/store.h"

namespace pellucine::api {

namespace {

// The answer of createBackup: the written archive's file name, size and modification time.
struct BackupInfo {
  std::string name;
  int64_t size = 0;
  core::TimePoint modTime{};
};
void Describe(Record<BackupInfo>& r) {
  r.Name("Info", "backup");
  r.Field("name", &BackupInfo::name, {.doc = "The archive's file name"});
  r.Field("size", &BackupInfo::size, {.doc = "Bytes"});
  r.Field("modTime", &BackupInfo::modTime, {.doc = "Its modification time"});
}
struct BackupInfoOutput {
  BackupInfo body;
};
void Describe(Record<BackupInfoOutput>& r) { r.Body(&BackupInfoOutput::body); }

// The response as a byte sink for the archive writer.
class ResponseSink final : public core::Writer {
 public:
  explicit ResponseSink(httpd::ResponseWriter& w) : w_(w) {}
  core::Result<size_t> Write(std::string_view p) override { return w_.Write(p); }

 private:
  httpd::ResponseWriter& w_;
};

}  // namespace

// The problem to answer for a failed backup, or none.
std::optional<core::Error> backupError(const core::Error& err) {
  // Disk-full errors map to 507, and permission or read-only errors to a 500 with a readable
  // detail. Any other error gives none, and the caller returns it as is.
  if (db::IsDiskFull(err) || core::HasErrno(err, ENOSPC))
    return NewError(507, "not enough space in the data folder for a backup");
  if (core::HasErrno(err, EACCES) || core::HasErrno(err, EPERM) || core::HasErrno(err, EROFS))
    return NewError(500, "the server can't write to the data folder");
  return std::nullopt;
}

void registerBackups(API& api, const BackupDeps& deps) {
  const core::Logger log = api.config().log;
  Operation create{.method = "POST",
                   .path = "/api/backups",
                   .operation_id = "createBackup",
                   .summary = "Write a backup archive into the data directory now (admin)",
                   .tags = {"settings"},
                   .default_status = 201,
                   .errors = {503, 507}};
  adminOp(create);
  Register<Empty, BackupInfoOutput>(
      api, std::move(create), [deps, log](httpd::Request& r, Empty&) -> core::Result<BackupInfoOutput> {
        // Confirmation is checked before the database, so an unconfirmed admin is refused even
        // while backups are unavailable.
        TRY(requireConfirmed(r, "createBackup", std::monostate{}, deps.Accounts.get()));
        db::DB* database = TRY(deps.DB.Need());
        // Without a settings store, seven archives are kept. A stored value that fails to parse
        // gives a keep of 0.
        int64_t keep = 7;
        if (deps.Settings) {
          auto text = TRY(deps.Settings->Get(r.ctx, "backup.keep", "7"));
          keep = backup::ParseKeep(text).value_or(0);
        }
        auto path = backup::Save(r.ctx, *database, deps.DataDir, deps.ConfigFile, keep);
        if (!path) {
          if (auto mapped = backupError(path.error())) {
            // Logged because the answer carries only the mapped detail, not the underlying error.
            log.Warn("backup failed", {{"err", path.error()}});
            return core::Fail(*mapped);
          }
          return core::Fail(path.error());
        }
        // The size and time reported come from the saved file itself. Its seconds and nanoseconds
        // are added into one time point.
        struct stat st{};
        if (::stat(path->c_str(), &st) != 0) return core::Fail(core::PathError("stat", *path, errno));
        BackupInfoOutput out;
        // Only the file name is returned, never the data directory's path.
        out.body.name = std::filesystem::path(*path).filename().string();
        out.body.size = st.st_size;
        out.body.modTime = core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        return out;
      });

  Operation prepare{.method = "POST",
                    .path = "/api/backups/download",
                    .operation_id = "prepareBackupDownload",
                    .summary = "Check password confirmation before navigating to the backup download",
                    .tags = {"settings"},
                    .default_status = 204};
  adminOp(prepare);
  // The client checks confirmation here with a POST before navigating the browser to the GET;
  // success is a bodiless 204.
  Register<Empty, Empty>(api, std::move(prepare), [deps](httpd::Request& r, Empty&) -> core::Result<Empty> {
    TRY(requireConfirmed(r, "prepareBackupDownload", std::monostate{}, deps.Accounts.get()));
    return Empty{};
  });

  // A plain route: the browser navigates to it to download.
  api.router().Handle("GET", "/api/backups/download", [deps, log](httpd::ResponseWriter& w, httpd::Request& r) {
    // The GET checks confirmation again itself, since it can be reached without the prepare step.
    if (auto st = requireConfirmed(r, "downloadBackup", std::monostate{}, deps.Accounts.get()); !st)
      return writeAdminError(w, st.error());
    auto database = deps.DB.Need();
    if (!database) return writeAdminError(w, database.error());
    // Set before any archive byte is written. Once bytes are sent, the status can no longer
    // change, so a later failure is only logged.
    w.header().Set("Content-Type", "application/gzip");
    w.header().Set("Content-Disposition", "attachment; filename=\"pellucine-backup.tar.gz\"");
    ResponseSink sink(w);
    // Made now for this download and never stored; a failure ends the
    // response where it stopped.
    if (auto st = backup::Write(r.ctx, **database, deps.DataDir, deps.ConfigFile, sink); !st)
      log.Error("backup download failed", {{"err", st.error()}});
  });
}

}  // namespace pellucine::api
