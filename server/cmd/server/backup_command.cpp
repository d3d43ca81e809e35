#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "backup/backup.h"
#include "commands.h"
#include "core/byte_io.h"
#include "core/fd_writer.h"
#include "core/os_error.h"
#include "db/db.h"

namespace pellucine::cmd {


core::Status BackupCommand(const std::vector<std::string>& args, const Writer& out, const config::EnvLookup& env) {
  auto cfg = TRY(config::Load(env));
  // The database is read as it is: a backup never migrates it.
  auto database = TRY(db::Open(cfg.DBPath()));
  core::Context ctx;

  if (!args.empty()) {
    const std::string& path = args[0];
    // A new file is owner-only; an existing one is truncated and keeps its mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(core::PathError("open", path, errno));
    core::FdWriter w(fd, path);
    auto st = backup::Write(ctx, *database, cfg.DataDir, cfg.File, w);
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
