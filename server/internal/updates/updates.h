// The update check: reads the project's release list when asked, picks the
// newest release that suits this installation, compares it with the running
// version and keeps the result. It never downloads or installs anything.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"

namespace pellucine::httpx {
class Client;
}

namespace pellucine::updates {

inline constexpr core::Code kErrUnreachable{"could not reach the release list"};

// The install kinds; anything else counts as "binary".
inline constexpr std::string_view kInstallKinds[] = {"macos-app", "windows-app", "docker", "deb", "rpm", "binary"};
// The release list is never read beyond this many bytes.
inline constexpr int64_t kMaxListBytes = 1 << 20;

// One downloadable file of a release.
struct Asset {
  std::string URL;
  int64_t Size = 0;
};

struct Release {
  std::string Version;
  std::string Date;
  std::string Notes;
  bool Yanked = false;
  std::map<std::string, Asset> Assets;
};

// The release list.
struct Manifest {
  std::vector<Release> Releases;
};

// Reads the release list's JSON: missing members are empty, unknown ones
// ignored, a member of the wrong type is an error.
core::Result<Manifest> ParseManifest(std::string_view body);

// The file to fetch for this installation.
struct Download {
  std::string URL;
  int64_t Size = 0;
};

// What the latest check found.
struct Status {
  std::string Current;
  bool Development = false;
  std::string Install;
  std::string Source;                    // host (and port) of the release list
  std::optional<core::TimePoint> Checked;  // the last check that worked
  std::string Latest;
  bool UpdateAvailable = false;
  std::string Date;
  std::string Notes;
  std::optional<updates::Download> Download;
  std::string Error;  // why the most recent check failed
};

// The rank of a version: higher is newer, a release above its own
// pre-releases; nullopt for a version that doesn't follow the pattern or is
// out of range.
std::optional<int64_t> Rank(std::string_view version);
bool IsPrerelease(std::string_view version);

class Checker {
 public:
  // url: the release list's address (empty: checking is off); version: the
  // running version; install: the install kind. platform: "<os>-<arch>" of
  // this build (empty: the build's own).
  Checker(std::string url, std::string version, std::string install,
          const core::Clock& clock = core::SystemClock::Instance(), std::string platform = "");
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  const std::string URL;
  const std::string Version;
  const std::string Install;
  const std::string Platform;

  // The latest result, without any network access.
  updates::Status Status() const;
  // Reads the release list now; a failure lands in the status's Error with
  // the fields of the last check that worked.
  updates::Status Check(const core::Context& ctx);

 private:
  core::Result<Manifest> Fetch(const core::Context& ctx) const;
  updates::Status Compare(const Manifest& m) const;
  updates::Status Base() const;

  const core::Clock& clock_;
  std::unique_ptr<httpx::Client> client_;
  mutable std::mutex mu_;
  updates::Status last_;
};

}  // namespace pellucine::updates
