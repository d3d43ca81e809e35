/*
 * Adds the movie and TV libraries named in the configuration, then records a setting so that later
 * calls return at once. Unusable checks a folder on disk and returns either a reason or an empty
 * string. EnsureFromConfig reads the seeded setting and adds no config folder if any library
 * already exists. It creates libraries for the usable folders and writes the mark only when at
 * least one library exists.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/errors.h"
#include "library/library.h"

namespace pellucine::library {

// Returns an empty string only for a readable directory holding at least one entry whose name
// doesn't start with a dot; otherwise returns a short reason.
std::string Unusable(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return "folder not found";
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // fdopendir takes over fd on success, so fd is closed by hand only when fdopendir fails.
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    return "folder can't be read: open " + folder + ": " + std::strerror(err);
  }
  std::string reason = "folder is empty";
  // readdir returns null both at the end and on an error; errno is cleared so the two can be told
  // apart after the loop.
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!name.starts_with('.')) {
      reason.clear();
      break;
    }
  }
  // A read error is reported only when no visible entry was found before it.
  if (!reason.empty() && errno != 0)
    reason = "folder can't be read: readdirent " + folder + ": " + std::strerror(errno);
  ::closedir(dir);
  return reason;
}

core::Status MarkSeeded(const core::Context& ctx, SeedQueries q) {
  return q.SetSetting(ctx, std::string(kSeededKey), "1");
}

core::Status EnsureFromConfig(const core::Context& ctx, SeedQueries q, std::string_view movies,
                              std::string_view tv, const core::Logger& log) {
  auto seeded = q.GetSetting(ctx, std::string(kSeededKey));
  if (!seeded) {
    // A missing row is the unseeded state; any other read error stops seeding.
    if (!seeded.error().Is(db::kErrNoRows)) return std::unexpected(seeded.error());
  } else if (*seeded == "1") {
    return {};
  }
  // Read before the loop: if libraries already existed, no config folder is added, but the mark is
  // still written below.
  const bool existed = TRY(q.HasLibraries(ctx));

  struct Entry {
    std::string_view type, name, folder;
  };
  for (const Entry& e : {Entry{"movie", "Movies", movies}, Entry{"tv", "TV Shows", tv}}) {
    if (existed || e.folder.empty()) continue;
    std::string folder(e.folder);
    if (std::string reason = Unusable(folder); !reason.empty()) {
      log.Warn("library folder from config not added",
               {{"type", e.type}, {"path", folder}, {"reason", reason}});
      continue;
    }
    auto lib = q.CreateLibrary(ctx, e.type, e.name, folder);
    if (!lib) return core::WrapFail("add " + std::string(e.type) + " library", lib.error());
    log.Info("library added from config", {{"id", lib->ID}, {"type", e.type}, {"path", folder}});
  }

  // With nothing added and none existing, the mark stays unset so a later start with a usable
  // folder can still seed.
  if (!TRY(q.HasLibraries(ctx))) return {};
  return MarkSeeded(ctx, q);
}

}  // namespace pellucine::library
