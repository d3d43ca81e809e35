/*
 * Implements the backup command. It loads the config from the environment and opens the database
 * without migrating it. With a path, it streams the archive into that file through a local writer.
 * Without one, it saves the archive with backup::Save and prints the path that call returns.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "backup/backup.h"
#include "commands.h"
#include "core/byte_io.h"
#include "core/os_error.h"
#include "db/db.h"

namespace pellucine::cmd {

namespace {

class FileWriter final : public core::Writer {
 public:
  FileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // write may accept fewer bytes than asked, so this loops until every byte is out; EINTR retries
  // without advancing, and any other error returns a PathError naming the file.
  core::Result<size_t> Write(std::string_view p) override {
    size_t done = 0;
    while (done < p.size()) {
      ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(core::PathError("write", path_, errno));
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

core::Status BackupCommand(const std::vector<std::string>& args, const Writer& out, const config::EnvLookup& env) {
  auto cfg = TRY(config::Load(env));
  // The database is read as it is: a backup never migrates it.
  auto database = TRY(db::Open(cfg.DBPath()));
  core::Context ctx;

  // Only args[0] is read; any further arguments are ignored.
  if (!args.empty()) {
    const std::string& path = args[0];
    // A new file is owner-only; an existing one is truncated and keeps its mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(core::PathError("open", path, errno));
    FileWriter w(fd, path);
    auto st = backup::Write(ctx, *database, cfg.DataDir, cfg.File, w);
    // The descriptor is closed before the backup status is checked, so it is released on both
    // paths; a backup failure wins over a close failure.
    int rc = ::close(fd);
    if (!st) return st;
    if (rc != 0) return std::unexpected(core::PathError("close", path, errno));
    return {};
  }

  auto saved = TRY(backup::Save(ctx, *database, cfg.DataDir, cfg.File, 0));
  out(saved + "\n");
  return {};
}

}  // namespace pellucine::cmd
