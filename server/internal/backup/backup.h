// Backups of the server's state: one gzip-compressed tar archive holding a
// consistent snapshot of the database with its secrets removed, the
// configuration file, the downloaded subtitles and the custom artwork.
// Archives are saved under time-stamped names in the data directory's
// "backups" folder, listed newest first, pruned to the newest few, and made
// every 24 hours while the server runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_io.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/wait_clock.h"

namespace pellucine::db {
class DB;
}

namespace pellucine::backup {

// One saved archive.
struct Info {
  std::string Name;  // the file name
  int64_t Size = 0;  // bytes
  core::TimePoint ModTime;
};

inline constexpr std::string_view kBackupsFolder = "backups";
inline constexpr std::string_view kNamePrefix = "pellucine-backup-";
inline constexpr std::string_view kNameSuffix = ".tar.gz";
// The nightly task's first run after start, and its period.
inline constexpr std::chrono::minutes kFirstRun{5};
inline constexpr std::chrono::hours kInterval{24};

// Writes one archive to w: the scrubbed snapshot as "pellucine.db", the
// configuration file as "config.yaml" when it exists (config_path, or
// config.yaml in the data directory when that is empty), then every regular
// file below "subtitles-downloaded" and "artwork". Symbolic links, pipes and
// other special files in those folders are left out.
core::Status Write(const core::Context& ctx, db::DB& database, const std::string& data_dir,
                   const std::string& config_path, core::Writer& w);

// Writes one archive into the backups folder under a fresh time-stamped
// name and, when keep is above 0, deletes the archives beyond the newest
// keep. Returns the archive's path.
core::Result<std::string> Save(const core::Context& ctx, db::DB& database, const std::string& data_dir,
                               const std::string& config_path, int64_t keep,
                               const core::Clock& clock = core::SystemClock::Instance());

// The saved archives, newest first; empty when the folder can't be read.
std::vector<Info> List(const std::string& data_dir);

// The archive name for a moment: pellucine-backup-YYYYMMDD-HHMMSS-mmm.tar.gz
// in UTC, with "-n" before ".tar.gz" for n above 0.
std::string ArchiveName(core::TimePoint t, int n = 0);

// The configuration file's path when it is set and is not the data
// directory's own config.yaml; else the empty text.
std::string ConfigElsewhere(const std::string& data_dir, const std::string& config_path);

// The number of archives to keep, read from the setting's text as a decimal
// integer; text that is not one gives an error (callers count it as 0).
core::Result<int64_t> ParseKeep(std::string_view text);

// Gives the number of archives to keep for the next nightly run.
using KeepFunc = std::function<core::Result<int64_t>(const core::Context&)>;

// Runs until ctx ends: a backup 5 minutes after the start, then one every 24
// hours after the start. A keep of 0 or less (or an error) skips the run.
void RunNightly(const core::Context& ctx, db::DB& database, const std::string& data_dir,
                const std::string& config_path, const KeepFunc& keep, const core::Logger& log,
                const core::WaitClock& clock = core::SystemWaitClock::Instance());

}  // namespace pellucine::backup
