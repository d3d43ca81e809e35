// A whole library scanned with the real ffprobe over generated clips.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "db/testdb.h"
#include "scanner/scanner.h"
#include "scanner/unreadable_for_test.h"
#include "support/media.h"

namespace pellucine::scanner {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The real prober, counted.
class CountingProber : public probe::Interface {
 public:
  // Every call is counted before it reaches ffprobe. calls is atomic and mutable because two
  // workers may probe at once through a const method.
  core::Result<probe::MediaInfo> Probe(const core::Context& ctx, const std::string& path) const override {
    ++calls;
    return real.Probe(ctx, path);
  }
  probe::Prober real;
  mutable std::atomic<int> calls{0};
};

TEST(ScanMedia, LibraryTreeWithRealProbes) {
  db::TestDB t;
  auto q = t.q();
  events::Bus bus;
  // The filter accepts every event, so drain sees the full sequence.
  auto sub = bus.Stream([](const events::Event&) { return true; });
  testsupport::TempDir media;
  const fs::path root = media.path() / "Movies";
  fs::create_directories(root);

  testsupport::ClipOptions clip_opts;
  clip_opts.seconds = 0.4;
  clip_opts.audio.push_back({});
  // One clip with one audio track is copied to every media path, so each good row should report
  // the same codec, width and about 400 ms of duration.
  const fs::path clip = testsupport::MakeClip(media.path(), "clip.mkv", clip_opts);
  auto place = [&](const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    fs::copy_file(clip, root / rel);
  };
  place("Heat (1995)/Heat (1995).mkv");
  place("Heat (1995)/Trailers/teaser.mkv");
  place("Heat (1995)/Extras/Making Of.mkv");
  place("Collection/Alien (1979)/Alien.1979.1080p.mkv");
  place(".hidden/secret.mkv");
  place("@eaDir/thumb.mkv");
  place("Locked/locked.mkv");
  // This file has a movie-like name but is not a video, so it is probed and counted as failed.
  std::ofstream(root / "broken (2000).mkv") << "not a video";
  std::ofstream(root / "notes.txt") << "text";
  fs::create_symlink(root / "Heat (1995)/Heat (1995).mkv", root / "link.mkv");
  fs::create_directory_symlink(root / "Collection", root / "Linked Collection");

  auto lib = q.CreateLibrary(t.ctx(), "movie", "Movies", root.string());
  ASSERT_TRUE(lib);
  CountingProber prober;
  Options opts;
  opts.Workers = 2;
  Scanner s(q, prober, bus, core::Logger(), opts);

  std::vector<std::pair<std::string, nlohmann::json>> ev;
  auto drain = [&] {
    ev.clear();
    while (auto e = sub.queue->TryReceive()) {
      // A run of consecutive progress events keeps one entry, so 0/4 and 4/4 survive only because
      // other events separate them.
      if (e->Type != "scan.progress" || ev.empty() || ev.back().first != "scan.progress")
        ev.emplace_back(e->Type, *e->Data);
      else
        ev.back().second = *e->Data;  // a run of progress events reads as its last
    }
  };
  auto scan = [&] {
    s.Request(lib->ID);
    s.WaitIdle();
    drain();
  };

  {
    // Locked is unreadable only inside this block. Afterwards it reads again, which is why the
    // second scan probes exactly one more file.
    testing::Unreadable locked((root / "Locked").string());
    ASSERT_TRUE(locked.Effective());
    scan();
  }
  // The five events are progress 0/4, started, progress 4/4, finished and library.changed.
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0], (std::pair<std::string, nlohmann::json>{
                       "scan.progress", {{"libraryId", lib->ID}, {"scanned", 0}, {"total", 4}}}));
  EXPECT_EQ(ev[1], (std::pair<std::string, nlohmann::json>{"scan.started", {{"libraryId", lib->ID}, {"total", 4}}}));
  EXPECT_EQ(ev[2].first, "scan.progress");
  EXPECT_EQ(ev[2].second["scanned"], 4);
  EXPECT_EQ(ev[2].second["total"], 4);
  EXPECT_EQ(ev[3].first, "scan.finished");
  nlohmann::json fin = ev[3].second;
  // durationMs varies from run to run, so it is removed before comparing.
  fin.erase("durationMs");
  EXPECT_EQ(fin, (nlohmann::json{{"libraryId", lib->ID},
                                 {"added", 4},
                                 {"updated", 0},
                                 {"unchanged", 0},
                                 {"reparsed", 0},
                                 {"missing", 0},
                                 {"skipped", 0},
                                 {"failed", 1},
                                 {"restored", 0},
                                 {"partial", false}}));
  EXPECT_EQ(ev[4], (std::pair<std::string, nlohmann::json>{"library.changed", {{"libraryId", lib->ID}}}));
  // Four probes: three good clips plus the broken file, which is the one failure.
  EXPECT_EQ(prober.calls, 4);

  struct R {
    std::string path, extra, codec;
    int64_t width, dur;
    bool failed;
    std::string status, updated;
    int64_t id;
  };
  auto read_rows = [&] {
    std::vector<R> out;
    auto cur = t.db().Query(t.ctx(),
                            "SELECT path, coalesce(extra_kind, ''), coalesce(video_codec, ''), coalesce(width, 0), "
                            "coalesce(duration_ms, 0), coalesce(probe_error, '') <> '', status, updated_at, id "
                            "FROM media_files ORDER BY path");
    EXPECT_TRUE(cur);
    for (;;) {
      auto next = cur->Next();
      if (!next || !*next) break;
      R r;
      int64_t failed = 0;
      EXPECT_TRUE(cur->row().Scan(r.path, r.extra, r.codec, r.width, r.dur, failed, r.status, r.updated, r.id));
      r.failed = failed != 0;
      out.push_back(r);
    }
    return out;
  };
  auto first = read_rows();
  Strings paths;
  for (const auto& r : first) paths.push_back(r.path.substr(root.string().size() + 1));
  // No rows come from the hidden folder, @eaDir, the Extras clip, either symlink, the text file or
  // the locked folder.
  EXPECT_EQ(paths, (Strings{"Collection/Alien (1979)/Alien.1979.1080p.mkv", "Heat (1995)/Heat (1995).mkv",
                            "Heat (1995)/Trailers/teaser.mkv", "broken (2000).mkv"}));
  for (const auto& r : first) {
    if (r.path.ends_with("broken (2000).mkv")) {
      EXPECT_TRUE(r.failed);
      continue;
    }
    EXPECT_EQ(r.codec, "h264") << r.path;
    EXPECT_EQ(r.width, 64);
    // 400 ms clip, allowing ±100 ms.
    EXPECT_NEAR(static_cast<double>(r.dur), 400, 100);
    EXPECT_FALSE(r.failed);
  }
  // In path order, first[2] is the teaser under Trailers.
  EXPECT_EQ(first[2].extra, "trailer");
  EXPECT_EQ(q.GetLibrary(t.ctx(), lib->ID)->LastScanError, "couldn't read the folder Locked");

  // A second scan probes and writes nothing; the folder reads again.
  scan();
  // The earlier rows keep their updated_at, which shows they were not rewritten.
  EXPECT_EQ(prober.calls, 5);  // the newly readable folder's file only
  auto second = read_rows();
  ASSERT_EQ(second.size(), 5u);
  for (const auto& before : first) {
    auto it = std::find_if(second.begin(), second.end(), [&](const R& r) { return r.path == before.path; });
    ASSERT_NE(it, second.end());
    EXPECT_EQ(it->updated, before.updated) << before.path;
  }
  EXPECT_FALSE(q.GetLibrary(t.ctx(), lib->ID)->LastScanError);
  scan();
  EXPECT_EQ(prober.calls, 5);
  EXPECT_EQ(ev[ev.size() - 1].first, "scan.finished");
  // A third scan finds all five rows unchanged and probes nothing.
  EXPECT_EQ(ev.back().second["unchanged"], 5);

  // Gone: missing; back: present under the same id.
  const fs::path heat = root / "Heat (1995)/Heat (1995).mkv";
  // Sorted by path, index 1 is Heat ("Collection" < "Heat" < "Locked" < "broken").
  const int64_t heat_id = second[1].id;
  fs::rename(heat, media.path() / "heat-aside.mkv");
  scan();
  // The last event is library.changed, so ev.size() - 2 is scan.finished.
  EXPECT_EQ(ev[ev.size() - 2].second["missing"], 1);
  fs::rename(media.path() / "heat-aside.mkv", heat);
  s.RequestPaths(lib->ID, {heat.string()});
  s.WaitIdle();
  drain();
  // A partial scan emits neither progress nor started, only finished and library.changed.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].first, "scan.finished");
  EXPECT_EQ(ev[0].second["restored"], 1);
  EXPECT_EQ(ev[0].second["partial"], true);
  EXPECT_EQ(ev[1].first, "library.changed");
  auto back = read_rows();
  EXPECT_EQ(back[1].path, heat.string());
  EXPECT_EQ(back[1].id, heat_id);
  EXPECT_EQ(back[1].status, "present");
  // The restored file is not probed again.
  EXPECT_EQ(prober.calls, 5);
}

}  // namespace
}  // namespace pellucine::scanner
