// Black-box tests of scans that meet the troubles of real disks: a library
// folder whose disk was unmounted, a library folder that disappears and comes
// back, and a probe that failed because of the machine rather than the file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "db/db.h"
#include "support/media.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using pellucine::testsupport::CookieOf;
using pellucine::testsupport::Do;
using pellucine::testsupport::FreePort;
using pellucine::testsupport::ServerProcess;

struct FileRow {
  int64_t id = 0;
  int64_t size = 0;
  std::string status;
  std::string added_at;
  std::string probe;
  std::string probe_error;
  bool operator==(const FileRow&) const = default;
};

// The media-file rows of the server's database, by path.
std::map<std::string, FileRow> Files(const fs::path& data) {
  std::map<std::string, FileRow> out;
  auto handle = pellucine::db::Open((data / "pellucine.db").string());
  if (!handle) {
    ADD_FAILURE() << handle.error().message();
    return out;
  }
  {
    auto ctx = pellucine::core::Context::Background();
    auto rows = (*handle)->Query(ctx,
                                 "SELECT path, id, size, status, added_at, COALESCE(probe, ''), "
                                 "COALESCE(probe_error, '') FROM media_files");
    if (!rows) {
      ADD_FAILURE() << rows.error().message();
      return out;
    }
    for (;;) {
      auto next = rows->Next();
      if (!next || !*next) break;
      std::string path;
      FileRow r;
      if (auto st = rows->row().Scan(path, r.id, r.size, r.status, r.added_at, r.probe, r.probe_error); !st) {
        ADD_FAILURE() << st.error().message();
        break;
      }
      out.emplace(std::move(path), std::move(r));
    }
  }
  (*handle)->Close();
  return out;
}

// Reads the server's output for a while, so that later waits start after it.
size_t Settle(ServerProcess& s, std::chrono::milliseconds d) {
  s.WaitFor("\x01 never printed", d);
  return s.output().size();
}

fs::path Clip(const fs::path& dir, const std::string& name, double seconds) {
  pellucine::testsupport::ClipOptions opts;
  opts.seconds = seconds;
  return pellucine::testsupport::MakeClip(dir, name, opts);
}

// A library folder on a disk of its own (a tmpfs bind-mounted at the folder),
// so that unmounting it leaves the bare mount point behind. Needs root.
class Disk {
 public:
  Disk(fs::path store, fs::path at) : store_(std::move(store)), at_(std::move(at)) {
    fs::create_directories(store_);
    fs::create_directories(at_);
    if (::mount("none", store_.c_str(), "tmpfs", 0, nullptr) != 0) return;
    stored_ = true;
    ok_ = Mount();
  }
  ~Disk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    if (stored_) ::umount2(store_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  const fs::path& store() const { return store_; }
  bool Mount() {
    mounted_ = ::mount(store_.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return mounted_;
  }
  bool Unmount() {
    if (::umount2(at_.c_str(), 0) != 0) return false;
    mounted_ = false;
    return true;
  }

 private:
  fs::path store_, at_;
  bool stored_ = false, mounted_ = false, ok_ = false;
};

// An unmounted disk usually leaves its mount point behind as an empty folder
// (or one holding what was there before the disk was mounted over it): a full
// scan then must not take every file of the library for deleted.
TEST(ScanRecovery, UnmountedFolderKeepsItsRows) {
  struct Case {
    std::string name;
    bool mount;          // on a disk of its own, unmounted; else its content moved away
    std::string stray;   // a file left in the bare mount point
    std::string reason;  // the folder's scan error while the disk is away
  };
  const std::vector<Case> cases = {
      {"content moved away", false, "", "library root is not accessible: folder is empty"},
      {"disk unmounted", true, "", "library root is not accessible: folder is empty"},
      {"disk unmounted over a stray file", true, "notes.txt",
       "library root is not accessible: the disk mounted here is gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pellucine::testsupport::TempDir dir;
    const fs::path movies = dir / "movies";
    const fs::path away = dir / "away";
    const fs::path data = dir / "data";
    fs::create_directories(movies);
    fs::create_directories(away);
    std::optional<Disk> disk;
    if (c.mount) {
      if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
      if (!c.stray.empty()) std::ofstream(movies / c.stray) << "left over";
      disk.emplace(dir / "disk", movies);
      if (!disk->ok()) GTEST_SKIP() << "tmpfs and bind mounts are not allowed here";
    }
    const fs::path clip = Clip(dir.path(), "clip.mkv", 0.4);
    for (const auto* rel : {"Heat (1995)/Heat (1995).mkv", "Alien (1979)/Alien (1979).mkv", "Up (2009).mkv"}) {
      fs::create_directories((movies / rel).parent_path());
      fs::copy_file(clip, movies / rel);
    }

    const int port = FreePort();
    ServerProcess s(data.string(), port,
                    {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=0s"});
    size_t at = s.WaitForLine({"scan finished", "partial=false", "added=3", "failed=0"});
    ASSERT_NE(at, std::string::npos) << s.output();
    ASSERT_NE(s.WaitForLine({"watching library"}), std::string::npos) << s.output();
    auto setup = Do(port, "POST", "/api/setup", json{{"name", "ann"}, {"password", "first-Pa55word"}}.dump());
    ASSERT_EQ(setup.status, 201) << setup.body;
    const std::string admin = CookieOf(setup);
    // Makes a change, then asks for a scan. The folder watcher may scan the
    // change first, so the outcome is looked for from before the change.
    auto scan_after = [&](const std::function<void()>& change) {
      size_t from = Settle(s, 100ms);
      change();
      EXPECT_EQ(Do(port, "POST", "/api/libraries/1/scan", "", {admin}).status, 202);
      return from;
    };
    // Another process may be shown an older state of the database for a
    // while, so rows are read again until the scan's are there, and compared
    // once the server has stopped.
    auto before = Files(data);
    for (int i = 0; i < 50 && before.size() < 3; ++i) {
      std::this_thread::sleep_for(100ms);
      before = Files(data);
    }
    ASSERT_EQ(before.size(), 3u);

    // The disk goes away.
    size_t from = scan_after([&] {
      if (c.mount) {
        ASSERT_TRUE(disk->Unmount());
      } else {
        for (const auto& e : fs::directory_iterator(movies)) fs::rename(e.path(), away / e.path().filename());
      }
    });
    if (HasFatalFailure()) return;
    ASSERT_NE(s.WaitForLine({"scan skipped", c.reason}, from, 20s), std::string::npos) << s.output();
    auto counts = [&](int present, int missing) {
      auto lib = Do(port, "GET", "/api/libraries/1", "", {admin});
      EXPECT_EQ(lib.JSON().value("fileCount", -1), present) << lib.body;
      EXPECT_EQ(lib.JSON().value("missingCount", 0), missing) << lib.body;
      return lib.JSON();
    };
    EXPECT_EQ(counts(3, 0).value("lastScanError", ""), c.reason);

    // It comes back: nothing changes and the error goes.
    from = scan_after([&] {
      if (c.mount) {
        ASSERT_TRUE(disk->Mount());
      } else {
        for (const auto& e : fs::directory_iterator(away)) fs::rename(e.path(), movies / e.path().filename());
      }
    });
    if (HasFatalFailure()) return;
    ASSERT_NE(s.WaitForLine({"scan finished", "partial=false", "unchanged=3", "missing=0"}, from, 20s),
              std::string::npos)
        << s.output();
    EXPECT_FALSE(counts(3, 0).contains("lastScanError"));

    // A file really deleted still goes missing, alone.
    from = scan_after([&] { fs::remove(movies / "Up (2009).mkv"); });
    ASSERT_NE(s.WaitForLine({"scan finished", "missing=1"}, from, 20s), std::string::npos) << s.output();
    counts(2, 1);
    EXPECT_EQ(s.Stop(), 0) << s.output();

    // The rows kept their ids and added dates all along.
    auto after = Files(data);
    ASSERT_EQ(after.size(), 3u);
    for (const auto& [path, row] : after) {
      EXPECT_EQ(row.status, path.ends_with("Up (2009).mkv") ? "missing" : "present") << path;
      EXPECT_EQ(row.id, before.at(path).id) << path;
      EXPECT_EQ(row.added_at, before.at(path).added_at) << path;
    }
  }
}

// A library folder removed and made again is watched again without a restart.
TEST(ScanRecovery, FolderThatComesBackIsWatchedAgain) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  fs::create_directories(movies / "Heat (1995)");
  const fs::path clip = Clip(dir.path(), "clip.mkv", 0.4);
  fs::copy_file(clip, movies / "Heat (1995)" / "Heat (1995).mkv");

  ServerProcess s((dir / "data").string(), FreePort(),
                  {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=1s"});
  ASSERT_NE(s.WaitForLine({"scan finished", "partial=false", "added=1"}), std::string::npos) << s.output();
  size_t at = s.WaitForLine({"watching library", "dirs=2"});
  ASSERT_NE(at, std::string::npos) << s.output();

  fs::remove_all(movies);
  // The watcher's scan of what went finds the folder gone.
  at = s.WaitForLine({"scan skipped", "library root is not accessible"}, at, 20s);
  ASSERT_NE(at, std::string::npos) << s.output();
  at = Settle(s, 500ms);

  const auto back = std::chrono::steady_clock::now();
  fs::create_directories(dir / "staging" / "Alien (1979)");
  fs::copy_file(clip, dir / "staging" / "Alien (1979)" / "Alien (1979).mkv");
  fs::rename(dir / "staging", movies);
  ASSERT_NE(s.WaitForLine({"scan finished", "added=1"}, at, 15s), std::string::npos) << s.output();
  EXPECT_LT(std::chrono::steady_clock::now() - back, 15s);
  EXPECT_NE(s.output().find("watching library", at), std::string::npos) << s.output();

  EXPECT_EQ(s.Stop(), 0) << s.output();
}

// A probe that failed because ffprobe could not run is not the file's fault:
// the file stays due, keeps what an earlier probe found, and is probed again
// once ffprobe works. A file ffprobe rejected keeps its error for good.
TEST(ScanRecovery, ProbesThatFailedForTheMachineAreRetried) {
  pellucine::testsupport::TempDir dir;
  const fs::path movies = dir / "movies";
  const fs::path data = dir / "data";
  fs::create_directories(movies / "Heat (1995)");
  const fs::path heat = movies / "Heat (1995)" / "Heat (1995).mkv";
  Clip(heat.parent_path(), heat.filename().string(), 0.4);
  const std::vector<std::string> env = {"PELLUCINE_MOVIES_PATH=" + movies.string(), "PELLUCINE_SCAN_STABLE_FOR=0s"};
  auto serve = [&](const std::string& ffprobe) {
    auto e = env;
    if (!ffprobe.empty()) e.push_back("PELLUCINE_FFPROBE_PATH=" + ffprobe);
    return std::make_unique<ServerProcess>(data.string(), FreePort(), e);
  };
  {
    auto s = serve("");
    ASSERT_NE(s->WaitForLine({"scan finished", "partial=false", "added=1", "failed=0"}), std::string::npos)
        << s->output();
    EXPECT_EQ(s->Stop(), 0) << s->output();
  }
  const auto first = Files(data);
  ASSERT_EQ(first.size(), 1u);
  const FileRow earlier = first.at(heat.string());
  ASSERT_FALSE(earlier.probe.empty());

  // Heat changes, a good clip and a file of random bytes arrive.
  fs::remove(heat);
  Clip(heat.parent_path(), heat.filename().string(), 1.2);
  fs::create_directories(movies / "Alien (1979)");
  const fs::path alien = Clip(movies / "Alien (1979)", "Alien (1979).mkv", 0.4);
  fs::create_directories(movies / "Noise (2000)");
  const fs::path noise = movies / "Noise (2000)" / "Noise (2000).mkv";
  {
    std::mt19937 gen(71);
    std::string bytes(64 * 1024, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    std::ofstream(noise, std::ios::binary) << bytes;
  }

  // ffprobe missing, then one killed while it runs.
  const fs::path killed = dir.WriteFile("bin/ffprobe-killed", "#!/bin/sh\nkill -9 $$\n");
  fs::permissions(killed, fs::perms::owner_all);
  for (const std::string& standin : {(dir / "bin" / "no-such-ffprobe").string(), killed.string()}) {
    SCOPED_TRACE(standin);
    auto s = serve(standin);
    ASSERT_NE(s->WaitForLine({"scan finished", "partial=false", "failed=3"}), std::string::npos) << s->output();
    EXPECT_EQ(s->Stop(), 0) << s->output();
    auto rows = Files(data);
    EXPECT_EQ(rows.size(), 1u) << "no row for a file that was never probed";
    EXPECT_EQ(rows.at(heat.string()).probe, earlier.probe);
    EXPECT_EQ(rows.at(heat.string()).size, earlier.size);
    EXPECT_EQ(rows.at(heat.string()).probe_error, "");
  }

  // ffprobe is back: every file is probed; the random bytes fail for good.
  {
    auto s = serve("");
    ASSERT_NE(s->WaitForLine({"scan finished", "partial=false", "added=2", "updated=1", "failed=1"}),
              std::string::npos)
        << s->output();
    EXPECT_EQ(s->Stop(), 0) << s->output();
  }
  auto rows = Files(data);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.at(heat.string()).size, static_cast<int64_t>(fs::file_size(heat)));
  EXPECT_NE(rows.at(heat.string()).probe, earlier.probe);
  EXPECT_FALSE(rows.at(alien.string()).probe.empty());
  EXPECT_TRUE(rows.at(noise.string()).probe.empty());
  EXPECT_TRUE(rows.at(noise.string()).probe_error.starts_with("ffprobe: ")) << rows.at(noise.string()).probe_error;
  {
    auto s = serve("");
    ASSERT_NE(s->WaitForLine({"scan finished", "partial=false", "unchanged=3", "failed=0"}), std::string::npos)
        << s->output();
    EXPECT_EQ(s->Stop(), 0) << s->output();
  }
  EXPECT_EQ(Files(data), rows);
}

}  // namespace
