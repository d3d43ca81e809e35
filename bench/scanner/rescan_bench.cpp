// A rescan of a library of 10,000 unchanged files against a plain walk of the
// same tree (readdir and lstat of every entry, what `find -ls` does) and the
// `find` command itself, in the same run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "db/db.h"
#include "db/queries_library.h"
#include "db/testdb.h"
#include "events/bus.h"
#include "scanner/scanner.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace pellucine;

// kFolders times kPerFolder gives the 10,000 files of the library, and the rescan's
// items-per-second figure and the walk's entry count both follow from these two.
constexpr int kFolders = 1000;
constexpr int kPerFolder = 10;

// Every file is a copy of one clip: the real probe runs once, and its answer
// is reused for the rest.
class CachedProbe : public probe::Interface {
 public:
  // Callers are serialized by mu_ because the scanner's four workers may probe at once. The first
  // successful answer is stored and returned for every later path. A failed probe is returned
  // without being stored, so the next call probes again.
  core::Result<probe::MediaInfo> Probe(const core::Context& ctx, const std::string& path) const override {
    std::lock_guard lock(mu_);
    if (!cached_) {
      auto r = real_.Probe(ctx, path);
      if (!r) return r;
      cached_ = *r;
    }
    return *cached_;
  }

 private:
  probe::Prober real_;
  mutable std::mutex mu_;
  mutable std::optional<probe::MediaInfo> cached_;
};

struct Library {
  // Declared first so the temporary directory exists before the constructor builds root and the
  // clip inside it.
  testsupport::TempDir dir;
  fs::path root;
  std::unique_ptr<db::DB> handle;
  std::unique_ptr<events::Bus> bus;
  CachedProbe prober;
  std::unique_ptr<scanner::Scanner> scanner;
  int64_t id = 0;
  std::string error;

  Library() {
    root = dir.path() / "Movies";
    testsupport::ClipOptions clip_opts;
    clip_opts.seconds = 0.2;
    clip_opts.width = 32;
    clip_opts.height = 18;
    const fs::path clip = testsupport::MakeClip(dir.path(), "clip.mkv", clip_opts);
    for (int f = 0; f < kFolders; ++f) {
      // The year cycles over 70 values: folder 75 is "Film 75 (1955)" and holds "Film 75 (1955)
      // part1.mkv" to "Film 75 (1955) part10.mkv".
      const std::string title = "Film " + std::to_string(f) + " (" + std::to_string(1950 + f % 70) + ")";
      fs::create_directories(root / title);
      for (int i = 0; i < kPerFolder; ++i)
        fs::copy_file(clip, root / title / (title + " part" + std::to_string(i + 1) + ".mkv"));
    }
    auto opened = db::testing::OpenMigrated((dir.path() / "pellucine.db").string());
    // On failure error is set and handle, bus and scanner stay null; the rescan benchmark checks
    // error before it touches any of them.
    if (!opened) {
      error = opened.error().message();
      return;
    }
    handle = std::move(*opened);
    core::Context ctx;
    scanner::Queries q(*handle);
    auto lib = q.CreateLibrary(ctx, "movie", "Movies", root.string());
    if (!lib) {
      error = lib.error().message();
      return;
    }
    id = lib->ID;
    bus = std::make_unique<events::Bus>();
    scanner::Options opts;
    opts.Workers = 4;
    scanner = std::make_unique<scanner::Scanner>(q, prober, *bus, core::Logger(), opts);
    // This runs while the shared instance is built, so every timed scan after it finds all files
    // already stored and unchanged.
    Scan();  // the first scan stores every file
  }

  void Scan() {
    // Request only asks for a scan; WaitIdle blocks until the workers finish, so one call covers a
    // whole scan.
    scanner->Request(id);
    scanner->WaitIdle();
  }
};

Library& Shared() {
  // Built once on first use and shared by all three benchmarks, so the copying and the first scan
  // happen outside any timed loop.
  static Library lib;
  return lib;
}

void BM_RescanUnchanged(benchmark::State& state) {
  Library& lib = Shared();
  if (!lib.error.empty()) {
    state.SkipWithError(lib.error.c_str());
    return;
  }
  for (auto _ : state) lib.Scan();
  state.SetItemsProcessed(state.iterations() * kFolders * kPerFolder);
}
BENCHMARK(BM_RescanUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes ownership of dirfd through fdopendir and releases it with closedir, counting the entries
// below it but not the directory itself. "." and ".." are skipped, an entry whose fstatat fails is
// neither counted nor entered, and O_NOFOLLOW keeps symlinks from being followed. For this library
// the count is 1,000 folders plus 10,000 files, 11,000 entries.
int64_t Walk(int dirfd) {
  DIR* d = ::fdopendir(dirfd);
  if (d == nullptr) return 0;
  int64_t n = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++n;
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) n += Walk(sub);
    }
  }
  ::closedir(d);
  return n;
}

void BM_PlainWalk(benchmark::State& state) {
  Library& lib = Shared();
  int64_t n = 0;
  for (auto _ : state) {
    // Uses only root, which is set before any step that can set error, so this benchmark needs no
    // error check.
    n = Walk(::open(lib.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    benchmark::DoNotOptimize(n);
  }
  state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCommand(benchmark::State& state) {
  Library& lib = Shared();
  // Output goes to /dev/null so the figure is the walk and its formatting, not the terminal; a
  // non-zero exit status marks the run as failed.
  const std::string cmd = "find '" + lib.root.string() + "' -ls > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
