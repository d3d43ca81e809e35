// Session folders: removing one after its session stopped, and clearing what
// an earlier run left behind at start.
#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "playback/manager.h"

namespace pellucine::playback {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRemoveTries = 5;
constexpr core::Duration kRemovePause = 2s;

// Whether a folder holds nothing but files that session runs write: it can be
// listed and every entry is a regular file with such a name. Links, folders
// and anything else keep it.
bool onlySessionFiles(const fs::path& dir) {
  static const RE2 kSessionFile(R"(^(index\.m3u8|init\.mp4|seg\d{5}\.m4s|r\d+(\.m3u8|-init\.mp4|-\d{5}\.m4s))(\.tmp)?$)");
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    auto st = it->symlink_status(ec);
    if (ec || !fs::is_regular_file(st)) return false;
    if (!RE2::FullMatch(it->path().filename().string(), kSessionFile)) return false;
  }
  return !ec;
}

}  // namespace

void Manager::removeDir(const std::string& dir, std::stop_token st) {
  for (int i = 0; i < kRemoveTries; ++i) {
    if (removeOutputDir(dir)) return;
    if (i + 1 == kRemoveTries || !clock_->Sleep(kRemovePause, st)) return;
  }
}

core::Status Manager::Clean() {
  std::error_code ec;
  fs::remove_all(root_, ec);
  if (ec) return core::Fail("remove " + root_ + ": " + ec.message());
  fs::create_directories(root_, ec);
  if (ec) return core::Fail("mkdir " + root_ + ": " + ec.message());
  fs::permissions(root_, fs::perms(0755), ec);
  if (ec) return core::Fail("chmod " + root_ + ": " + ec.message());

  static const RE2 kSessionDir("^[0-9a-f]{16}$");
  const fs::path parent = fs::path(root_).parent_path();
  std::vector<fs::path> leftovers;
  fs::directory_iterator it(parent, ec);
  if (ec) return core::Fail("read " + parent.string() + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return core::Fail("read " + parent.string() + ": " + ec.message());
    std::error_code sec;
    if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
    if (!RE2::FullMatch(it->path().filename().string(), kSessionDir)) continue;
    if (onlySessionFiles(it->path())) leftovers.push_back(it->path());
  }
  for (const auto& dir : leftovers) removeDir(dir.string());
  return {};
}

}  // namespace pellucine::playback
