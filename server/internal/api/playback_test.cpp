/*
 * Tests of the playback API's delivery layer: counting each byte a play sends, answering file,
 * stream and subtitle requests, and queueing subtitle conversions. SinkWriter stands beneath
 * countingWriter to record what reaches the response and which kernel-copy pieces were asked for.
 * FakeTracker stands in for the play tracker: it records stream checks, per-play byte totals and
 * paced plays, and can refuse bytes past a limit. The FileDelivery fixture builds a library in a
 * temporary folder over a catalogue fixture. Serve() mounts the delivery routes behind a
 * middleware that turns an X-User header into an authenticated user, so requests reach real
 * handlers over HTTP.
 */
#include "api/playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "api/problem.h"
#include "api/subtitle_cache_fake_test.h"
#include "auth/middleware.h"
#include "db/testing_fixture.h"
#include "httpd/test_server.h"
#include "httptest/client.h"
#include "upload/limiter.h"

namespace pellucine::api {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

// ---------------------------------------------------------------- counting

// The response below the counting writer: what reached it, and whether it
// offers the kernel copy.
class SinkWriter : public httpd::ResponseWriter {
 public:
  httpd::Header& header() override { return header_; }
  void WriteHeader(int) override {}
  core::Result<size_t> Write(std::string_view data) override {
    written += data.size();
    return data.size();
  }
  core::Status Flush() override { return {}; }
  // Reports false when kernel_copy is off, which tells the caller to write the bytes itself.
  // Otherwise it records only the piece's length, so tests compare the split of a copy without
  // reading any file.
  core::Result<bool> SendFile(int, int64_t, int64_t n) override {
    if (!kernel_copy) return false;
    pieces.push_back(n);
    return true;
  }
  // Public so a test can switch off the kernel copy and read back the totals after the writer has
  // run.
  bool kernel_copy = true;
  int64_t written = 0;
  std::vector<int64_t> pieces;

 private:
  httpd::Header header_;
};

// The cases expect byte counts to go to the add callback in batches of 256 KiB, with any remainder
// sent at flush. Kernel copies are expected to go out in 4 MiB pieces, each counted as it is sent,
// and a refused add is expected to mark the writer stopped.
TEST(CountingWriter, ReportsInBatchesCopiesInPiecesAndStops) {
  struct Step {
    char op;  // 'w' write, 'c' copy, 'f' flush
    int64_t n = 0;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    int refuse_from = 0;  // the add call (from 1) from which add says no; 0: never
    std::vector<int64_t> adds;
    std::vector<int64_t> pieces;
    int64_t remaining = 0;  // after the last copy
    bool stopped = false;
    bool last_failed = false;  // the last write or copy failed with "play stopped"
  };
  // 640 KiB in all: two full 256 KiB batches are reported as the writes cross each boundary, and
  // the last 128 KiB is reported at the closing flush.
  std::vector<Step> ten_writes(10, Step{'w', 64 * kKiB});
  ten_writes.push_back({'f'});
  std::vector<Case> cases = {
      {"100 KiB reported at the flush", {{'w', 100 * kKiB}}, 0, {}, {}},
      {"100 KiB then flush", {{'w', 100 * kKiB}, {'f'}}, 0, {102400}, {}},
      {"ten writes of 64 KiB", ten_writes, 0, {262144, 262144, 131072}, {}},
      {"10 MiB ranged copy", {{'c', 10 * kMiB}}, 0, {4 * kMiB, 4 * kMiB, 2 * kMiB}, {4 * kMiB, 4 * kMiB, 2 * kMiB}, 0},
      {"refusal mid-copy", {{'c', 10 * kMiB}}, 1, {4 * kMiB}, {4 * kMiB}, 6 * kMiB, true, true},
      {"refusal takes effect at the next write", {{'w', 256 * kKiB}, {'w', 1}}, 1, {262144}, {}, 0, true, true},
      {"the write that is refused still goes out", {{'w', 256 * kKiB}}, 1, {262144}, {}, 0, true, false},
      {"an empty flush calls nothing", {{'f'}, {'f'}}, 0, {}, {}},
      {"copy then write share the batch", {{'c', 100 * kKiB}, {'w', 200 * kKiB}, {'f'}}, 0, {300 * kKiB}, {100 * kKiB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SinkWriter sink;
    std::vector<int64_t> adds;
    // With refuse_from 1, the very first add returns false, because adds.size() is 1 and 1 < 1
    // fails; with 0 every add is accepted.
    countingWriter w(sink, [&](int64_t n) {
      adds.push_back(n);
      return c.refuse_from == 0 || static_cast<int>(adds.size()) < c.refuse_from;
    });
    FileRange range;
    bool last_failed = false;
    for (const auto& s : c.steps) {
      if (s.op == 'w') {
        std::string data(static_cast<size_t>(s.n), 'x');
        auto r = w.Write(data);
        last_failed = !r && r.error().Is(kErrPlayStopped);
      } else if (s.op == 'c') {
        // copyRange is expected to use up range.remaining piece by piece. A 10 MiB copy refused at
        // its first 4 MiB piece leaves 6 MiB.
        range = FileRange{3, 0, s.n};
        auto r = w.copyRange(range);
        last_failed = !r && r.error().Is(kErrPlayStopped);
      } else {
        w.flush();
      }
    }
    EXPECT_EQ(adds, c.adds);
    EXPECT_EQ(sink.pieces, c.pieces);
    EXPECT_EQ(range.remaining, c.remaining);
    EXPECT_EQ(w.stopped(), c.stopped);
    EXPECT_EQ(last_failed, c.last_failed);
  }
}

// A sink without kernel copy makes SendFile succeed with false, and no bytes are counted even at
// flush, because the caller then sends them through Write.
TEST(CountingWriter, WithoutKernelCopyTheCallerWritesAndNothingIsCounted) {
  SinkWriter sink;
  sink.kernel_copy = false;
  int adds = 0;
  countingWriter w(sink, [&](int64_t) { return ++adds, true; });
  auto sent = w.SendFile(3, 0, 10 * kMiB);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(*sent);
  w.flush();
  EXPECT_EQ(adds, 0);
}

// Two fixed play ids fail the stream check: one with an admin's stop text, one as an unknown play.
// Every check is logged as "play/user/file" so tests can see which user and file were asked about.
class FakeTracker : public PlayTracker {
 public:
  core::Status CheckStream(const std::string& play_id, int64_t user_id, int64_t file_id) override {
    std::lock_guard l(mu);
    checks.push_back(play_id + "/" + std::to_string(user_id) + "/" + std::to_string(file_id));
    if (play_id == "stopped0000000000") return core::Fail("this play was stopped by the server's admin: bedtime");
    if (play_id == "others00000000000") return core::Fail("no such play");
    return {};
  }
  bool AddBytes(const std::string& play_id, int64_t n) override {
    std::lock_guard l(mu);
    added[play_id] += n;
    // refuse_after -1 never refuses. Otherwise a play is refused once its running total passes the
    // limit: with 0, the first 4 MiB add already fails.
    return refuse_after < 0 || added[play_id] <= refuse_after;
  }
  void MarkServerPaced(const std::string& play_id, uint64_t) override {
    std::lock_guard l(mu);
    paced.push_back(play_id);
  }
  // The play's count once it stops changing: the handler flushes the last
  // batch after the client already holds the whole answer.
  int64_t Added(const std::string& play_id, int64_t want) {
    // Polls up to 200 times at 10 ms, about two seconds, and returns as soon as the count equals
    // want. If it never does, the last count is returned so the failing expectation shows the real
    // number.
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard l(mu);
        if (added[play_id] == want) return want;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard l(mu);
    return added[play_id];
  }
  std::mutex mu;
  std::vector<std::string> checks;
  std::map<std::string, int64_t> added;
  std::vector<std::string> paced;
  int64_t refuse_after = -1;
};

// With no tracker or an empty play id, countBytes hands back the sink itself and counts nothing.
// With both, it wraps the sink, and the 5 bytes of "hello" reach the tracker at flush.
TEST(CountBytes, WithoutTrackerOrPlayTheWriterIsHandedBack) {
  SinkWriter sink;
  FakeTracker tracker;
  for (auto [play, t] : std::vector<std::pair<std::string, PlayTracker*>>{{"abc", nullptr}, {"", &tracker}}) {
    auto counted = countBytes(sink, play, t);
    EXPECT_EQ(&counted.writer, &sink);
    ASSERT_TRUE(counted.writer.Write("hello"));
    counted.flush();
  }
  EXPECT_TRUE(tracker.added.empty());
  auto counted = countBytes(sink, "p1", &tracker);
  EXPECT_NE(&counted.writer, &sink);
  ASSERT_TRUE(counted.writer.Write("hello"));
  counted.flush();
  EXPECT_EQ(tracker.added["p1"], 5);
}

TEST(TrackerLink, ForwardsToTheTracker) {
  auto tracker = std::make_shared<FakeTracker>();
  TrackerLink<FakeTracker> link(tracker);
  EXPECT_FALSE(link.CheckStream("stopped0000000000", 3, 4));
  EXPECT_TRUE(link.CheckStream("p", 3, 4));
  EXPECT_TRUE(link.AddBytes("p", 10));
  link.MarkServerPaced("p", 2);
  EXPECT_EQ(tracker->checks, (std::vector<std::string>{"stopped0000000000/3/4", "p/3/4"}));
  EXPECT_EQ(tracker->added["p"], 10);
  EXPECT_EQ(tracker->paced, std::vector<std::string>{"p"});
}

// The cases expect a play to be marked as server paced only when all four hold: it has an id, the
// upload limit is above zero, the limit is enforced, and the request counts as remote.
TEST(MarkServerPaced, OnlyRemotePlaysUnderAnEnforcedLimit) {
  struct Case {
    std::string name;
    std::string play;
    int64_t bps;
    bool enforce;
    bool remote;
    bool paced;
  };
  for (const auto& c : std::vector<Case>{
           {"remote under an enforced limit", "p", 8000000, true, true, true},
           {"local", "p", 8000000, true, false, false},
           {"no play", "", 8000000, true, true, false},
           {"limit not enforced", "p", 8000000, false, true, false},
           {"no limit set", "p", 0, true, true, false},
       }) {
    SCOPED_TRACE(c.name);
    db::CatalogueFixture f;
    PlaybackDeps deps(f.q());
    auto tracker = std::make_shared<FakeTracker>();
    deps.Activity = tracker;
    deps.Upload = std::make_shared<upload::Limiter>(c.bps, c.enforce);
    deps.RemoteUpload = [&](const httpd::Request&) { return c.remote; };
    httpd::Request r;
    markServerPaced(r, c.play, deps);
    EXPECT_EQ(tracker->paced.size(), c.paced ? 1u : 0u);
    // The second call, with no tracker, must return quietly; nothing is checked beyond that.
    deps.Activity = nullptr;
    markServerPaced(r, c.play, deps);  // without a tracker nothing happens
  }
}

// ---------------------------------------------------------------- files

// The playable-file checks and the delivery routes over a library in a
// temporary folder.
class FileDelivery : public ::testing::Test {
 protected:
  // The library root is a "films" folder inside the temporary directory, so each test can also
  // make files just outside it.
  void SetUp() override {
    root_ = fs::path(tmp_.path()) / "films";
    fs::create_directories(root_);
    lib_ = f_.AddLibrary("movie", "Films", root_.string());
    deps_ = std::make_shared<PlaybackDeps>(f_.q());
  }

  // Creates the parent folders first, so nested test paths need no set-up of their own.
  std::string Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A present file at path with a stored probe (none when probe is empty).
  db::MediaFile AddFile(const std::string& path, std::optional<std::string> probe) {
    auto p = db::CatalogueFixture::FileParams(lib_.ID, path);
    p.Probe = std::move(probe);
    return f_.AddFile(p);
  }
  // Stream 2 is a picture subtitle and stream 3 an English text one. The subtitle tests rely on
  // this: s2 is refused and s3 is converted.
  static std::string Probe() {
    probe::MediaInfo info;
    info.DurationMs = 2000;
    probe::SubtitleStream pgs, srt;
    pgs.Index = 2;
    pgs.Codec = "hdmv_pgs_subtitle";
    pgs.Image = true;
    srt.Index = 3;
    srt.Codec = "subrip";
    srt.Language = "en";
    info.Subtitles = {pgs, srt};
    return *probe::Encode(info);
  }

  void Serve() {
    router_ = std::make_unique<Router>();
    // A request with no X-User header goes on unauthenticated; with one, it runs as the user whose
    // id is the header's number.
    router_->Use([](httpd::Handler next) -> httpd::Handler {
      return [next](httpd::ResponseWriter& w, httpd::Request& r) {
        if (r.header.Get("X-User") != "") {
          auth::RequestAuth a;
          a.user = auth::User{"s", "browser", std::stoll(r.header.Get("X-User")), "u", false};
          r.SetValue(a);
        }
        next(w, r);
      };
    });
    registerFileDelivery(*router_, deps_);
    server_ = std::make_unique<httpd::testing::RunningServer>(router_->AsHandler());
  }
  // A transport failure is recorded as a test failure and yields an empty Response, so the calling
  // test can go on checking.
  httptest::Response Get(const std::string& target, const httpd::Header& h = {}) {
    auto r = httptest::Do(server_->addr(), "GET", target, h);
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return r ? *r : httptest::Response{};
  }

  testsupport::TempDir tmp_;
  db::CatalogueFixture f_;
  fs::path root_;
  db::Library lib_;
  std::shared_ptr<PlaybackDeps> deps_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<httpd::testing::RunningServer> server_;
};

// The cases expect these checks in this order: the file's row exists (404), the file is present on
// disk (409), its real path stays inside its library (403), and it has probe data (422) that
// decodes (422).
TEST_F(FileDelivery, PlayableFileChecksInOrder) {
  fs::path outside = fs::path(tmp_.path()) / "elsewhere" / "real.mkv";
  Write(outside, "video");
  // The link sits inside the library but resolves to a file outside it, which is what trips the
  // 403.
  fs::create_symlink(outside, root_ / "link.mkv");
  auto good = AddFile(Write(root_ / "Heat (1995)" / "Heat.mkv", "video"), Probe());
  auto missing = AddFile(Write(root_ / "Gone.mkv", "video"), Probe());
  ASSERT_TRUE(f_.q().MarkMediaFilesMissing(f_.ctx(), {missing.ID}));
  auto linked = AddFile((root_ / "link.mkv").string(), Probe());
  auto unprobed = AddFile(Write(root_ / "New.mkv", "video"), std::nullopt);
  auto unreadable = AddFile(Write(root_ / "Bad.mkv", "video"), "{not json");

  struct Case {
    std::string name;
    int64_t id;
    int status;
    std::string detail;
  };
  for (const auto& c : std::vector<Case>{
           {"no such file", 9999, 404, "file not found"},
           {"missing from disk", missing.ID, 409, "file is missing from disk"},
           {"link out of the library", linked.ID, 403, "file is outside its library"},
           {"not probed", unprobed.ID, 422, "file has not been probed yet"},
           {"unreadable probe", unreadable.ID, 422, "stored probe data is unreadable"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = playableFile(f_.ctx(), c.id, *deps_);
    ASSERT_FALSE(r);
    const APIError* e = AsAPIError(r.error());
    ASSERT_NE(e, nullptr) << r.error().message();
    EXPECT_EQ(e->status, c.status);
    EXPECT_EQ(e->detail, c.detail);
  }
  auto ok = playableFile(f_.ctx(), good.ID, *deps_);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->File.ID, good.ID);
  EXPECT_EQ(ok->Library.Path, root_.string());
  EXPECT_EQ(ok->Info.DurationMs, 2000);
}

// The cases expect the deepest folder holding the path to win, here the inner "b" folder, and a
// path under no folder to fall back to the library's own root.
TEST_F(FileDelivery, LibraryAtPicksTheFolderThatHoldsThePath) {
  auto inner = f_.AddFolder(lib_.ID, (root_ / "b").string());
  (void)inner;
  struct Case {
    std::string path, folder;
  };
  for (const auto& c : std::vector<Case>{{(root_ / "b" / "x.mkv").string(), (root_ / "b").string()},
                                          {(root_ / "y.mkv").string(), root_.string()},
                                          {"/elsewhere/z.mkv", root_.string()}}) {
    auto at = libraryAt(f_.ctx(), f_.q(), c.path, lib_);
    ASSERT_TRUE(at) << at.error().message();
    EXPECT_EQ(at->Path, c.folder) << c.path;
  }
}

TEST_F(FileDelivery, StreamAsksTheTrackerAndStopsAStoppedPlay) {
  auto tracker = std::make_shared<FakeTracker>();
  deps_->Activity = tracker;
  // Slightly over 10 MiB, so a whole-file copy needs three 4 MiB pieces, the last one partial. A
  // letter every 4096 bytes makes a misplaced or repeated piece show up in the body comparison.
  std::string body(10 * kMiB + 5, 'v');
  for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
  auto file = AddFile(Write(root_ / "Big.mp4", body), Probe());
  auto outside = fs::path(tmp_.path()) / "elsewhere" / "real.mkv";
  Write(outside, "video");
  fs::create_symlink(outside, root_ / "link.mkv");
  auto linked = AddFile((root_ / "link.mkv").string(), Probe());
  Serve();
  const std::string base = "/api/files/" + std::to_string(file.ID) + "/stream";

  // Another person's play and a play an admin stopped are refused with the tracker's text.
  httpd::Header user;
  user.Set("X-User", "7");
  auto refused = Get(base + "?play=stopped0000000000", user);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "this play was stopped by the server's admin: bedtime\n");
  // The tracker is asked with the play, the X-User id and the file id, as the logged
  // "others00000000000/7/<id>" shows.
  EXPECT_EQ(Get(base + "?play=others00000000000", user).status, 403);
  EXPECT_EQ(tracker->checks.back(), "others00000000000/7/" + std::to_string(file.ID));

  // A whole file through the kernel copy, every byte counted into the play.
  auto whole = Get(base + "?play=p1", user);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, body);
  EXPECT_EQ(whole.header.Get("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.header.Get("Cache-Control"), "private, max-age=3600");
  EXPECT_EQ(whole.header.Get("Accept-Ranges"), "bytes");
  // Added waits for the last batch, which the handler may flush after the client already holds the
  // body.
  EXPECT_EQ(tracker->Added("p1", static_cast<int64_t>(body.size())), static_cast<int64_t>(body.size()));

  // A range is counted exactly.
  httpd::Header range = user;
  // A suffix range, the last 100 bytes, must be counted as exactly 100 bytes, not the file's size.
  range.Set("Range", "bytes=-100");
  auto tail = Get(base + "?play=p2", range);
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, body.substr(body.size() - 100));
  EXPECT_EQ(tracker->Added("p2", 100), 100);

  // Stopped during the answer: no piece after the refusal goes out.
  tracker->refuse_after = 0;
  auto cut = httptest::Do(server_->addr(), "GET", base + "?play=p3", user);
  EXPECT_TRUE(!cut || cut->body.size() <= static_cast<size_t>(4 * kMiB));
  EXPECT_EQ(tracker->Added("p3", 4 * kMiB), 4 * kMiB);

  // Not a present file, or a file reached through a link out of its folder.
  EXPECT_EQ(Get("/api/files/999/stream").status, 404);
  // An id that is not a number gets the same 404 as an unknown file.
  EXPECT_EQ(Get("/api/files/x1/stream").status, 404);
  // This request has no X-User header. A file linked from outside its folder is answered 404 "file
  // not readable", not playableFile's 403.
  auto out = Get("/api/files/" + std::to_string(linked.ID) + "/stream");
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.body, "file not readable\n");
}

// ---------------------------------------------------------------- subtitles


TEST_F(FileDelivery, SubtitleTracksByKind) {
  // Two sidecar subtitles sit next to the video, so the sidecar ids x0 and x1 exist while x2 does
  // not.
  auto video = Write(root_ / "Heat (1995)" / "Heat.mkv", "video");
  Write(root_ / "Heat (1995)" / "Heat.en.srt", "1\n");
  Write(root_ / "Heat (1995)" / "Heat.fr.srt", "1\n");
  auto file = AddFile(video, Probe());
  auto gone = AddFile(Write(root_ / "Gone.mkv", "video"), Probe());
  ASSERT_TRUE(f_.q().MarkMediaFilesMissing(f_.ctx(), {gone.ID}));
  auto cache = std::make_shared<FakeCache>();
  std::vector<int64_t> shifts;
  // A fake shifter that records each offset and marks its output, so a test can tell whether a
  // shift was applied.
  deps_->ShiftSubtitle = [&](std::string_view text, std::string_view, int64_t ms) {
    shifts.push_back(ms);
    return std::string(text) + "shifted\n";
  };
  Serve();
  const std::string base = "/api/files/" + std::to_string(file.ID) + "/subtitles/";

  // Without the conversion cache every track is absent.
  EXPECT_EQ(Get(base + "s3.vtt").status, 404);
  deps_->Subtitles = cache;

  struct Case {
    std::string target;
    int status;
    std::string type = "";
    std::string call = "";
  };
  const std::string id = std::to_string(file.ID);
  // A track id is a letter, s for an embedded stream, x for a sidecar or d for a download,
  // followed by a number. Only .vtt and .ass answer. Unknown letters, missing or trailing
  // characters, and numbers too large to fit get a plain 404 without reaching the cache.
  for (const auto& c : std::vector<Case>{
           {"s3.vtt", 200, "text/vtt; charset=utf-8", "embedded " + id + " 3 webvtt"},
           {"s3.ass", 200, "text/x-ssa; charset=utf-8", "embedded " + id + " 3 ass"},
           {"s2.vtt", 404},  // a picture stream
           {"s9.vtt", 404},
           {"x1.ass", 200, "text/x-ssa; charset=utf-8", "sidecar 1 ass Heat.fr.srt"},
           {"x2.vtt", 404},
           {"d5.vtt", 404},  // no online subtitles
           {"s3.srt", 404},
           {"q3.vtt", 404},
           {"s.vtt", 404},
           {"s3x.vtt", 404},
           {"s99999999999999999999.vtt", 404},
       }) {
    SCOPED_TRACE(c.target);
    size_t calls = cache->calls.size();
    auto r = Get(base + c.target);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status != 200) {
      // Every refusal must look like an unknown route, and the cache's call count must not move.
      EXPECT_EQ(r.body, "404 page not found\n");
      EXPECT_EQ(cache->calls.size(), calls);
      continue;
    }
    EXPECT_EQ(r.header.Get("Content-Type"), c.type);
    EXPECT_EQ(r.header.Get("Cache-Control"), "private, max-age=3600");
    // The fake cache answers with a WebVTT body that names the call it received, so the body shows
    // which source, stream and format the handler asked for.
    EXPECT_EQ(r.body, "WEBVTT\n\n" + c.call + "\n");
  }
  EXPECT_EQ(Get("/api/files/" + std::to_string(gone.ID) + "/subtitles/s3.vtt").status, 404);
  EXPECT_EQ(Get("/api/files/999/subtitles/s3.vtt").status, 404);

  // Downloads come from the online subtitle store.
  deps_->OnlineSubtitles = [&](const core::Context&, int64_t file_id, int64_t n) -> core::Result<SubtitleDownload> {
    if (file_id != file.ID || n != 5) return core::Fail("no rows");
    return SubtitleDownload{5, "/data/subtitles-downloaded/5.srt", "en", "Heat.1995", 0, 0};
  };
  // Only download 5 of this file is answered; any other pair fails and becomes a 404.
  EXPECT_EQ(Get(base + "d5.vtt").body, "WEBVTT\n\ndownloaded 5 /data/subtitles-downloaded/5.srt webvtt\n");
  EXPECT_EQ(Get(base + "d6.vtt").status, 404);

  // Shifts: a positive decimal reaches the shifter, anything else does not.
  EXPECT_EQ(Get(base + "s3.vtt?shift=30000").body, "WEBVTT\n\nembedded " + id + " 3 webvtt\nshifted\n");
  // Non-numeric, negative, zero, partly numeric and empty shifts still serve the track unshifted.
  // The shifts list proves that only 30000 reached the shifter.
  for (std::string bad : {"abc", "-5", "0", "12abc", ""}) EXPECT_EQ(Get(base + "s3.vtt?shift=" + bad).status, 200);
  EXPECT_EQ(shifts, std::vector<int64_t>{30000});

  // The cache's refusals.
  cache->fail = core::Error::Wrap("convert", core::Error(playback::ErrSubtitleConversions));
  auto busy = Get(base + "s3.vtt");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header.Get("Retry-After"), "2");
  EXPECT_EQ(busy.body, "convert: too many subtitle conversions; try again shortly\n");
  cache->fail = core::Error("ffmpeg exited with status 1");
  auto broken = Get(base + "x0.vtt");
  EXPECT_EQ(broken.status, 502);
  EXPECT_EQ(broken.body, "ffmpeg exited with status 1\n");
}

// The cases expect a vod playlist to queue both ass and webvtt for an ass track and an event
// playlist only ass. The burned-in track is skipped, and picture streams, sidecars and ids that
// name no stream queue nothing.
TEST_F(FileDelivery, PrepareQueuesTheDecisionsTextTracks) {
  auto cache = std::make_shared<FakeCache>();
  auto file = AddFile(Write(root_ / "Heat.mkv", "video"), Probe());
  using Job = playback::SubtitleJob;
  auto track = [](std::string id, std::string format, std::string source = "embedded") {
    playback::SubtitleTrack t;
    t.id = std::move(id);
    t.format = std::move(format);
    t.source = std::move(source);
    return t;
  };
  struct Case {
    std::string name;
    std::string playlist;
    std::vector<playback::SubtitleTrack> tracks;
    std::string burn_in;
    std::vector<Job> jobs;
  };
  for (const auto& c : std::vector<Case>{
           {"vod ass", "vod", {track("s3", "ass")}, "", {{3, "ass"}, {3, "webvtt"}}},
           {"event ass", "event", {track("s3", "ass")}, "", {{3, "ass"}}},
           {"vod webvtt", "vod", {track("s4", "webvtt")}, "", {{4, "webvtt"}}},
           {"burned in", "vod", {track("s3", "ass"), track("s5", "webvtt")}, "s3", {{5, "webvtt"}}},
           {"pictures, sidecars and bad ids", "event",
            {track("s2", "image"), track("x0", "webvtt", "sidecar"), track("sx", "webvtt"), track("", "ass")},
            "",
            {}},
       }) {
    SCOPED_TRACE(c.name);
    playback::Decision d;
    d.playlist = c.playlist;
    d.subtitles = c.tracks;
    if (!c.burn_in.empty()) d.burnIn = track(c.burn_in, "ass");
    deps_->Subtitles = nullptr;
    prepareSubtitles(*deps_, file, d);  // without the cache: nothing to do
    deps_->Subtitles = cache;
    // Seeded with a job no case expects, so an empty expected list shows prepareSubtitles still
    // ran and replaced the cache's list, and prepared_for shows which file it was for.
    cache->prepared = {{99, "x"}};
    prepareSubtitles(*deps_, file, d);
    EXPECT_EQ(cache->prepared_for, file.ID);
    EXPECT_EQ(cache->prepared, c.jobs);
  }
}

TEST(DownloadedTrack, IsAnExternalSubRipTrack) {
  // Arguments: the download's number, its language, its release name and the hearing-impaired and
  // forced flags, here 1 and 0. The track is expected to be id "d12", a SubRip source served as
  // webvtt, with no url or title.
  auto t = downloadedTrack(12, "fr", "Heat.1995.BluRay", 1, 0);
  EXPECT_EQ(t.id, "d12");
  EXPECT_EQ(t.language, "fr");
  EXPECT_EQ(t.codec, "subrip");
  EXPECT_EQ(t.format, "webvtt");
  EXPECT_TRUE(t.external);
  EXPECT_EQ(t.source, "opensubtitles");
  EXPECT_EQ(t.release, "Heat.1995.BluRay");
  EXPECT_TRUE(t.hearingImpaired);
  EXPECT_FALSE(t.forced);
  EXPECT_TRUE(t.url.empty());
  EXPECT_TRUE(t.title.empty());
}

}  // namespace
}  // namespace pellucine::api
