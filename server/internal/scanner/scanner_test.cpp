/*
 * Drives the scanner end to end against a test database, an event bus subscription that keeps
 * every event, a fake prober and a temporary media folder. The fixture builds a Scanner from these
 * with a logger that appends to a string. Each test lays out files, runs scans through Request or
 * RequestPaths followed by WaitIdle, and then checks the emitted events, the stored rows and the
 * log. FakeProbe's gate lets a test hold a scan in the middle of a probe. ManualClock and SetAfter
 * stand in for time and delayed calls.
 */
#include "scanner/scanner.h"

#include <any>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "db/testdb.h"
#include "ffexec/cmd.h"
#include "scanner/unreadable_for_test.h"

namespace pellucine::scanner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Answers like ffprobe for a small H.264 file; names holding "broken" fail as
// ffprobe fails on bad data; every probe fails as on a machine without
// ffprobe while `missing` holds. A test may hold every probe until it opens
// the gate.
class FakeProbe : public probe::Interface {
 public:
  // Counts the call, then registers as waiting and blocks at the gate; notify_all before waiting
  // is what wakes WaitForProbe. Done is checked after the wait, so a probe released by
  // cancellation returns kCanceled and not media info.
  core::Result<probe::MediaInfo> Probe(const core::Context& ctx, const std::string& path) const override {
    ++calls;
    {
      std::unique_lock lock(mu_);
      ++waiting_;
      cv_.notify_all();
      // The stop_token overload of condition_variable_any returns when stop is requested even
      // while the gate is closed, so cancelling the scan's context frees a held probe.
      cv_.wait(lock, ctx.StopToken(), [&] { return open_; });
      --waiting_;
    }
    if (ctx.Done()) return core::Fail(core::kCanceled);
    if (missing) return core::Fail("ffprobe: fork/exec ffprobe: no such file or directory");
    if (path.find("broken") != std::string::npos) {
      // A typed exit failure with status 1 nested inside it; the tests expect this failure to be
      // stored as the row's ProbeError, while the missing-tool failure leaves the row untouched.
      ffexec::ExitError exit{"ffprobe", core::Error::Typed(ffexec::ExitStatus{1}, "exit status 1"),
                             "invalid data found"};
      return core::Fail(core::Error::Typed(exit, "exit status 1: invalid data found"));
    }
    // Every probe that succeeds returns these same values, so tests can compare row fields against
    // them, such as width 64 and codec h264.
    probe::MediaInfo m;
    m.Container = "matroska";
    m.DurationMs = 2000;
    probe::VideoStream v;
    v.Codec = "h264";
    v.Width = 64;
    v.Height = 36;
    m.Video.push_back(v);
    probe::AudioStream a;
    a.Codec = "aac";
    m.Audio.push_back(a);
    return m;
  }
  // After Close, every later probe blocks at the gate until Open.
  void Close() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns once some probe is held at the gate; with the gate open a probe can pass before this
  // checks, so tests call it after Close.
  void WaitForProbe() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
  }
  // Atomic and mutable because Probe is const and runs on the scanner's worker threads while the
  // test reads it.
  mutable std::atomic<int> calls{0};
  std::atomic<bool> missing{false};

 private:
  mutable std::mutex mu_;
  // condition_variable_any rather than condition_variable, because only the former can wait on a
  // stop_token.
  mutable std::condition_variable_any cv_;
  mutable int waiting_ = 0;
  bool open_ = true;
};

// File times through the system calls (this libstdc++ has no clock_cast).
void SetMtime(const fs::path& p, core::TimePoint t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Splits nanoseconds into seconds and remainder, for example 3250000000 ns becomes 3 s and
  // 250000000 ns.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}
core::TimePoint MtimeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Rebuilds the time at full nanosecond precision, so it compares exactly with the AddedAt the
  // scanner stored; EXPECT is used because ASSERT cannot return a value.
  return core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

Options WithWorkers(int n) {
  Options o;
  o.Workers = n;
  return o;
}

// One received event: its type, its JSON payload or null, and the typed record that travels beside
// the JSON.
struct Seen {
  std::string type;
  nlohmann::json data;
  std::shared_ptr<const std::any> record{};
};

class ScannerTest : public ::testing::Test {
 protected:
  // The subscription accepts every event and exists before any scan runs; t_ and bus_ are declared
  // before q_ and sub_, and that order is what makes this initialiser order valid.
  ScannerTest() : q_(t_.q()), sub_(bus_.Stream([](const events::Event&) { return true; })) {}

  void SetUp() override { root_ = (media_.path() / "movies").string(); }

  std::unique_ptr<Scanner> Make(Options o = {}) {
    // A zero worker count becomes 2, so tests that don't care still run with more than one worker.
    if (o.Workers == 0) o.Workers = 2;
    auto s = std::make_unique<Scanner>(q_, probe_, bus_,
                                       core::Logger(core::level::kDebug, core::Logger::Format::kText,
                                                    [this](std::string_view l) {
                                                      // The lock guards log_ against Logged, which reads
                                                      // it from the test thread.
                                                      std::lock_guard lock(log_mu_);
                                                      log_ += std::string(l) + "\n";
                                                    }),
                                       std::move(o));
    return s;
  }

  int64_t Library(const std::string& type = "movie", std::string path = "") {
    // An empty path stands for root_; the folder is created before the library that names it.
    if (path.empty()) path = root_;
    fs::create_directories(path);
    auto lib = q_.CreateLibrary(t_.ctx(), type, type == "tv" ? "Shows" : "Movies", path);
    EXPECT_TRUE(lib) << lib.error().message();
    return lib->ID;
  }

  // Every file gets the same content "data" unless told otherwise, so files are the same size and
  // a changed content changes the size.
  fs::path File(const std::string& rel, std::string content = "data") {
    fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p;
  }

  // Runs one scan request to its end.
  void ScanNow(Scanner& s, int64_t lib) {
    s.Request(lib);
    s.WaitIdle();
  }

  // Drains the queue without blocking; each call consumes what it reads, so tests also call it
  // just to discard earlier events.
  std::vector<Seen> Events() {
    std::vector<Seen> out;
    while (auto e = sub_.queue->TryReceive())
      out.push_back({e->Type, e->Data ? *e->Data : nlohmann::json(), e->Record});
    return out;
  }
  // Progress events are left out by default, since how many arrive depends on the workers.
  Strings Types(const std::vector<Seen>& ev, bool with_progress = false) {
    Strings out;
    for (const auto& e : ev)
      if (with_progress || e.type != "scan.progress") out.push_back(e.type);
    return out;
  }
  nlohmann::json Finished(const std::vector<Seen>& ev) {
    for (const auto& e : ev)
      if (e.type == "scan.finished") return e.data;
    ADD_FAILURE() << "no scan.finished";
    return {};
  }

  std::vector<db::MediaFile> Rows(int64_t lib) {
    // No filters and at most 1000 rows.
    auto rows = q_.ListMediaFiles(t_.ctx(), lib, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 1000);
    EXPECT_TRUE(rows);
    std::vector<db::MediaFile> all = *rows;
    // extras are left out of that list; read them by path too
    auto extras = t_.db().Query(t_.ctx(), "SELECT id FROM media_files WHERE library_id = ? AND extra_kind IS NOT NULL",
                                {lib});
    EXPECT_TRUE(extras);
    // Next yields an error or false at the end; either one stops the loop.
    while (true) {
      auto next = extras->Next();
      if (!next || !*next) break;
      int64_t id = 0;
      EXPECT_TRUE(extras->row().Scan(id));
      all.push_back(*q_.GetMediaFile(t_.ctx(), id));
    }
    // Sorted by path, so tests can index rows in a fixed order.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
    return all;
  }
  db::MediaFile Row(const std::string& rel) {
    // Matches the stored path byte for byte against root_ joined with rel.
    auto r = t_.db().Query(t_.ctx(), "SELECT id FROM media_files WHERE path = ?", {root_ + "/" + rel});
    EXPECT_TRUE(r);
    auto has = r->Next();
    EXPECT_TRUE(has && *has) << rel;
    int64_t id = 0;
    EXPECT_TRUE(r->row().Scan(id));
    return *q_.GetMediaFile(t_.ctx(), id);
  }
  std::string Logged() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  db::TestDB t_;
  db::AllQueries q_;
  events::Bus bus_;
  events::Subscription sub_;
  FakeProbe probe_;
  testsupport::TempDir media_;
  std::string root_;
  std::mutex log_mu_;
  std::string log_;
};

// Of the files below, only four become rows: the hidden folder, the Extras folder, the sample, the
// text file and both symlinks are left out, while the broken file is stored with its probe error.
TEST_F(ScannerTest, FullScanStoresFilesAndSecondScanWritesNothing) {
  int64_t lib = Library();
  File("Heat (1995)/Heat (1995).mkv");
  File("Heat (1995)/Trailers/teaser.mkv");
  File("Heat (1995)/Extras/making of.mkv");
  File("Heat (1995)/heat-sample.mkv");
  File(".hidden/x.mkv");
  File("Alien (1979)/Alien.1979.1080p.mp4");
  File("Alien (1979)/notes.txt");
  File("broken (2000).mkv");
  fs::create_directory_symlink(root_ + "/Alien (1979)", root_ + "/link-folder");
  fs::create_symlink(root_ + "/Heat (1995)/Heat (1995).mkv", root_ + "/link.mkv");

  auto s = Make();
  ScanNow(*s, lib);
  auto ev = Events();
  EXPECT_EQ(Types(ev), (Strings{"scan.started", "scan.finished", "library.changed"}));
  // The first progress event, with scanned 0 and total 4, comes before scan.started.
  EXPECT_EQ(ev[0].type, "scan.progress");
  EXPECT_EQ(ev[0].data, (nlohmann::json{{"libraryId", lib}, {"scanned", 0}, {"total", 4}}));
  EXPECT_EQ(ev[1].data, (nlohmann::json{{"libraryId", lib}, {"total", 4}}));
  ASSERT_GE(ev.size(), 5u);
  // The last two events are scan.finished and library.changed, so the third from the end is the
  // last progress.
  const auto& last_progress = ev[ev.size() - 3];
  EXPECT_EQ(last_progress.type, "scan.progress");
  EXPECT_EQ(last_progress.data["scanned"], 4);
  EXPECT_EQ(last_progress.data["total"], 4);
  auto fin = Finished(ev);
  EXPECT_EQ(fin["added"], 4);
  // The broken file counts as added and also as failed.
  EXPECT_EQ(fin["failed"], 1);
  EXPECT_EQ(fin["unchanged"], 0);
  EXPECT_EQ(fin["partial"], false);
  EXPECT_FALSE(fin.contains("announced"));
  // The matcher reads Announced from the typed record beside the JSON.
  for (const auto& e : ev) {
    if (e.type != "scan.finished") continue;
    ASSERT_TRUE(e.record);
    const auto* rec = std::any_cast<ScanFinished>(e.record.get());
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->Announced);
    EXPECT_EQ(rec->Added, 4);
    // The record's JSON equals the event's data, so Announced stays in the typed record only.
    EXPECT_EQ(nlohmann::json(*rec), e.data);
  }
  EXPECT_EQ(ev.back().data, (nlohmann::json{{"libraryId", lib}}));

  auto rows = Rows(lib);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Path, root_ + "/Alien (1979)/Alien.1979.1080p.mp4");
  EXPECT_EQ(rows[0].VideoCodec, "h264");
  EXPECT_EQ(rows[0].AudioCodec, "aac");
  EXPECT_EQ(rows[0].Width, 64);
  EXPECT_EQ(rows[0].Container, "matroska");
  EXPECT_NE(rows[0].Parsed.find("\"Alien\""), std::string::npos) << rows[0].Parsed;
  EXPECT_EQ(rows[1].Path, root_ + "/Heat (1995)/Heat (1995).mkv");
  EXPECT_EQ(rows[2].Path, root_ + "/Heat (1995)/Trailers/teaser.mkv");
  EXPECT_EQ(rows[2].ExtraKind, "trailer");
  EXPECT_EQ(rows[3].Path, root_ + "/broken (2000).mkv");
  EXPECT_EQ(rows[3].ProbeError, "exit status 1: invalid data found");
  EXPECT_FALSE(rows[3].Probe);
  auto libRow = q_.GetLibrary(t_.ctx(), lib);
  EXPECT_TRUE(libRow->LastScannedAt);
  EXPECT_FALSE(libRow->LastScanError);

  // Nothing changed: no probe, no write, no library.changed.
  const int probes = probe_.calls;
  ScanNow(*s, lib);
  ev = Events();
  EXPECT_EQ(Types(ev), (Strings{"scan.started", "scan.finished"}));
  fin = Finished(ev);
  EXPECT_EQ(fin["unchanged"], 4);
  EXPECT_EQ(fin["added"], 0);
  EXPECT_EQ(fin["updated"], 0);
  EXPECT_EQ(fin["reparsed"], 0);
  EXPECT_EQ(probe_.calls, probes);
  auto again = Rows(lib);
  // Equal UpdatedAt values show the second scan wrote nothing.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i].UpdatedAt, rows[i].UpdatedAt) << rows[i].Path;
}

TEST_F(ScannerTest, MissingThenRestoredKeepsItsRow) {
  int64_t lib = Library();
  auto film = File("Heat (1995)/Heat.mkv");
  File("Alien (1979)/Alien.mkv");
  auto s = Make();
  ScanNow(*s, lib);
  const auto before = Row("Heat (1995)/Heat.mkv");
  Events();

  // The file is moved outside the library folder rather than deleted, so it can come back with the
  // same size and date.
  fs::rename(film, media_.path() / "aside.mkv");
  ScanNow(*s, lib);
  auto ev = Events();
  EXPECT_EQ(Finished(ev)["missing"], 1);
  EXPECT_EQ(Types(ev).back(), "library.changed");
  EXPECT_EQ(Row("Heat (1995)/Heat.mkv").Status, "missing");

  // Back, same size and date: a partial scan restores it without a probe.
  fs::rename(media_.path() / "aside.mkv", film);
  const int probes = probe_.calls;
  s->RequestPaths(lib, {film.string()});
  s->WaitIdle();
  ev = Events();
  // A one-file partial scan sends no scan.started; the restored file is counted under both
  // restored and unchanged.
  EXPECT_EQ(Types(ev), (Strings{"scan.finished", "library.changed"}));
  auto fin = Finished(ev);
  EXPECT_EQ(fin["restored"], 1);
  EXPECT_EQ(fin["partial"], true);
  EXPECT_EQ(fin["unchanged"], 1);
  EXPECT_EQ(probe_.calls, probes);
  auto after = Row("Heat (1995)/Heat.mkv");
  EXPECT_EQ(after.ID, before.ID);
  EXPECT_EQ(after.Status, "present");

  // A partial scan that finds nothing new says nothing.
  s->RequestPaths(lib, {film.string()});
  s->WaitIdle();
  EXPECT_TRUE(Events().empty());
}

TEST_F(ScannerTest, RenamedFolderKeepsAddedDates) {
  int64_t lib = Library();
  // Same content gives the same size; together with the same date below, the two files look alike
  // to the scanner.
  auto film = File("Old Name/film.mkv", "same bytes");
  auto twin = File("Old Name/twin.mkv", "same bytes");
  const auto year_ago = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
  for (const auto& p : {film, twin}) SetMtime(p, year_ago);
  auto s = Make();
  ScanNow(*s, lib);
  Events();
  const auto old_film = Row("Old Name/film.mkv");
  // The folder's first scan dates files by their dates on disk.
  EXPECT_EQ(old_film.AddedAt, db::FormatTime(MtimeOf(film)));

  // The rename keeps each file's modification time.
  fs::rename(root_ + "/Old Name", root_ + "/New Name");
  File("New Name/third.mkv", "same bytes");
  // third.mkv gets the same date as the others, so three new paths compete for two lent dates;
  // which ones win is not fixed, hence the multiset.
  SetMtime(root_ + "/New Name/third.mkv", MtimeOf(root_ + "/New Name/film.mkv"));
  ScanNow(*s, lib);
  auto fin = Finished(Events());
  EXPECT_EQ(fin["added"], 3);
  EXPECT_EQ(fin["missing"], 2);
  // Two missing rows lend their dates, one each; the third copy gets the scan's time.
  std::multiset<std::string> dates;
  for (const char* name : {"film.mkv", "third.mkv", "twin.mkv"}) dates.insert(Row(std::string("New Name/") + name).AddedAt);
  EXPECT_EQ(dates.count(old_film.AddedAt), 2u);
  EXPECT_EQ(Row("Old Name/film.mkv").Status, "missing");
}

TEST_F(ScannerTest, UnreadableSubfolderIsReportedAndItsRowsGoMissing) {
  int64_t lib = Library();
  File("Open/a.mkv");
  File("Locked/b.mkv");
  auto s = Make();
  ScanNow(*s, lib);
  Events();
  {
    // The folder is unreadable only within this block, which covers exactly one scan.
    testing::Unreadable locked(root_ + "/Locked");
    ASSERT_TRUE(locked.Effective());
    ScanNow(*s, lib);
  }
  auto fin = Finished(Events());
  EXPECT_EQ(fin["missing"], 1);
  EXPECT_EQ(Row("Locked/b.mkv").Status, "missing");
  auto l = q_.GetLibrary(t_.ctx(), lib);
  // The library error names the folder relative to the library root.
  EXPECT_EQ(l->LastScanError, "couldn't read the folder Locked");
  EXPECT_NE(Logged().find("scan: cannot read"), std::string::npos);

  // Readable again: the error clears and the file is back.
  ScanNow(*s, lib);
  // With the folder readable again, its row comes back as restored and the error clears.
  EXPECT_EQ(Finished(Events())["restored"], 1);
  EXPECT_FALSE(q_.GetLibrary(t_.ctx(), lib)->LastScanError);
}

TEST_F(ScannerTest, UnreachableFolderFailsAloneAndKeepsTheLibraryError) {
  int64_t lib = Library();
  File("a.mkv");
  // A second folder of the library that never exists on disk.
  const std::string gone = (media_.path() / "unmounted").string();
  auto folder = q_.CreateLibraryFolder(t_.ctx(), lib, gone);
  ASSERT_TRUE(folder);
  auto s = Make();
  ScanNow(*s, lib);
  auto ev = Events();
  // The readable folder's scan completes normally, and then scan.failed is sent for the missing
  // one.
  EXPECT_EQ(Types(ev), (Strings{"scan.started", "scan.finished", "library.changed", "scan.failed"}));
  const std::string want = "library root is not accessible: stat " + gone + ": No such file or directory";
  EXPECT_EQ(ev.back().data, (nlohmann::json{{"libraryId", lib}, {"folder", gone}, {"error", want}}));
  EXPECT_EQ(q_.GetLibraryFolder(t_.ctx(), folder->ID)->LastScanError, want);
  EXPECT_EQ(q_.GetLibrary(t_.ctx(), lib)->LastScanError, want);
  // An unreachable folder is logged as skipped, not as a failed scan.
  EXPECT_EQ(Logged().find("scan failed"), std::string::npos);
  EXPECT_NE(Logged().find("scan skipped"), std::string::npos);

  // The other folder's next full scan keeps the library's error.
  ScanNow(*s, lib);
  // A later successful scan of the other folder does not clear the error the unreachable folder
  // set.
  EXPECT_EQ(q_.GetLibrary(t_.ctx(), lib)->LastScanError, want);
}

TEST_F(ScannerTest, NestedFolderIsLeftToItsOwnScan) {
  int64_t lib = Library();
  File("outer.mkv");
  File("Inner/inner.mkv");
  // Not a video: the folder still lists something when its video goes, so it
  // is not taken for an unmounted disk.
  File("Inner/notes.txt");
  // Inner becomes a folder of its own, nested inside the library's root.
  ASSERT_TRUE(q_.CreateLibraryFolder(t_.ctx(), lib, root_ + "/Inner"));
  auto s = Make();
  ScanNow(*s, lib);
  // Two rows, not three or four: the outer scan does not store Inner's file a second time.
  EXPECT_EQ(Rows(lib).size(), 2u);
  Events();
  const int probes = probe_.calls;
  ScanNow(*s, lib);
  // Each folder sends its own scan.finished; none of them adds a file or marks one missing.
  for (const auto& e : Events()) {
    if (e.type != "scan.finished") continue;
    EXPECT_EQ(e.data["added"], 0) << e.data.dump();
    EXPECT_EQ(e.data["missing"], 0) << e.data.dump();
  }
  EXPECT_EQ(probe_.calls, probes);

  // The inner folder's own scan notices its files going.
  fs::remove(root_ + "/Inner/inner.mkv");
  ScanNow(*s, lib);
  int64_t missing = 0;
  for (const auto& e : Events())
    if (e.type == "scan.finished") missing += e.data["missing"].get<int64_t>();
  EXPECT_EQ(missing, 1);
  EXPECT_EQ(Row("Inner/inner.mkv").Status, "missing");
  EXPECT_EQ(Row("outer.mkv").Status, "present");
}

// A probe that failed because of the machine writes nothing: the row keeps
// its earlier probe, the file stays due, and repeated failures wait longer.
TEST_F(ScannerTest, ProbeTheMachineFailedLeavesTheFileDue) {
  int64_t lib = Library();
  auto heat = File("Heat (1995).mkv");
  // A manual clock starting at the current time, so mtimes set on disk stay consistent with it.
  core::ManualClock clock(std::chrono::time_point_cast<core::TimePoint::duration>(std::chrono::system_clock::now()));
  auto s = Make();
  s->SetClock(&clock);
  ScanNow(*s, lib);
  const auto before = Row("Heat (1995).mkv");
  ASSERT_TRUE(before.Probe.has_value());
  Events();

  // New content changes the size, so the stored file is due for a new probe.
  File("Heat (1995).mkv", "longer data");
  File("Alien (1979).mkv");
  probe_.missing = true;
  ScanNow(*s, lib);
  auto fin = Finished(Events());
  EXPECT_EQ(fin["failed"], 2);
  EXPECT_EQ(fin["added"], 0);
  EXPECT_EQ(fin["updated"], 0);
  auto row = Row("Heat (1995).mkv");
  EXPECT_EQ(row.Size, before.Size);
  EXPECT_EQ(row.Probe, before.Probe);
  EXPECT_FALSE(row.ProbeError.has_value());
  // The new file gets no row while the probe cannot run.
  EXPECT_EQ(Rows(lib).size(), 1u);
  EXPECT_NE(Logged().find("retry=true"), std::string::npos) << Logged();

  // The second failure in a row makes the files wait a minute.
  ScanNow(*s, lib);
  Events();
  // Two failures in a row have now happened; the probe comes back but the clock has not moved.
  const int calls = probe_.calls;
  probe_.missing = false;
  ScanNow(*s, lib);
  EXPECT_EQ(Finished(Events())["failed"], 2);
  EXPECT_EQ(probe_.calls, calls) << "waiting files are not probed";
  // After a minute the waiting files are probed: Alien is added and Heat's row takes its new size.
  clock.Advance(1min);
  ScanNow(*s, lib);
  fin = Finished(Events());
  EXPECT_EQ(fin["failed"], 0);
  EXPECT_EQ(fin["added"], 1);
  EXPECT_EQ(fin["updated"], 1);
  EXPECT_EQ(Row("Heat (1995).mkv").Size, static_cast<int64_t>(fs::file_size(heat)));
}

TEST_F(ScannerTest, ChangingFilesWaitAndAreAskedForAgain) {
  int64_t lib = Library();
  auto fresh = File("fresh.mkv");
  File("settled.mkv");
  const auto now = std::chrono::time_point_cast<core::TimePoint::duration>(std::chrono::system_clock::now());
  // fresh is 3 s old and settled 1 h old against a StableFor of 10 s, so only fresh is held back.
  SetMtime(fresh, now - 3s);
  SetMtime(root_ + "/settled.mkv", now - 1h);
  core::ManualClock clock(now);
  Options o;
  o.StableFor = 10s;
  auto s = Make(o);
  s->SetClock(&clock);
  std::vector<std::pair<core::Duration, std::function<void()>>> later;
  // Delayed calls are captured instead of run, so the test decides when the follow-up scan
  // happens.
  s->SetAfter([&](core::Duration d, std::function<void()> fn) { later.emplace_back(d, std::move(fn)); });
  ScanNow(*s, lib);
  auto fin = Finished(Events());
  EXPECT_EQ(fin["skipped"], 1);
  EXPECT_EQ(fin["added"], 1);
  ASSERT_EQ(later.size(), 1u);
  // The asked-for delay lies just past the 7 s left before fresh is 10 s old.
  EXPECT_NEAR(std::chrono::duration<double>(later[0].first).count(), 7.25, 0.01);

  // Later, the asked-for partial scan takes it.
  clock.Advance(8s);
  later[0].second();
  s->WaitIdle();
  fin = Finished(Events());
  EXPECT_EQ(fin["added"], 1);
  EXPECT_EQ(fin["partial"], true);

  // A file dated ahead of the clock by less than StableFor waits as well.
  SetMtime(fresh, clock.Now() + 5s);
  ScanNow(*s, lib);
  EXPECT_EQ(Finished(Events())["skipped"], 1);
}

TEST_F(ScannerTest, PartialScopesAnnounceAbove200Files) {
  int64_t lib = Library();
  // 201 files: one more than the number a partial scan may cover without being announced.
  for (int i = 0; i < 201; ++i) File("Many/f" + std::to_string(i) + ".mkv");
  auto s = Make(WithWorkers(4));
  s->RequestPaths(lib, {root_ + "/Many"});
  s->WaitIdle();
  auto ev = Events();
  EXPECT_EQ(Types(ev), (Strings{"scan.started", "scan.finished", "library.changed"}));
  fs::remove(root_ + "/Many/f0.mkv");
  s->RequestPaths(lib, {root_ + "/Many"});
  s->WaitIdle();
  ev = Events();
  // With 200 files left the scan is not announced, so the threshold lies strictly above 200.
  EXPECT_EQ(Types(ev), (Strings{"scan.finished", "library.changed"}));  // 200: no announcement
  EXPECT_EQ(Finished(ev)["missing"], 1);

  // Paths outside the folder or in ignored folders read nothing.
  s->RequestPaths(lib, {"/elsewhere/x.mkv", root_ + "/Extras/y.mkv"});
  s->WaitIdle();
  EXPECT_TRUE(Events().empty());
}

TEST_F(ScannerTest, ExtraKindChangeResetsTheFile) {
  int64_t lib = Library();
  File("Heat (1995)/Trailers/t.mkv");
  auto s = Make();
  ScanNow(*s, lib);
  Events();
  auto row = Row("Heat (1995)/Trailers/t.mkv");
  // Clears the extra kind the scanner stored and marks the row as matched, as though the file had
  // been matched as a main film.
  ASSERT_TRUE(t_.db().Exec(t_.ctx(), "UPDATE media_files SET extra_kind = NULL, match_status = 'matched' WHERE id = ?",
                           {row.ID}));
  ScanNow(*s, lib);
  auto fin = Finished(Events());
  EXPECT_EQ(fin["reparsed"], 1);
  auto after = Row("Heat (1995)/Trailers/t.mkv");
  EXPECT_EQ(after.ExtraKind, "trailer");
  // Finding the kind again counts the file as reparsed and puts its match back to pending.
  EXPECT_EQ(after.MatchStatus, "pending");
}

TEST_F(ScannerTest, ConfiguredMatcherAnnouncesInstead) {
  int64_t lib = Library();
  File("a.mkv");
  Options o;
  // With MatchesAfter reporting true, no library.changed is sent after the scan.
  o.MatchesAfter = [] { return true; };
  auto s = Make(o);
  ScanNow(*s, lib);
  auto ev = Events();
  EXPECT_EQ(Types(ev), (Strings{"scan.started", "scan.finished"}));
}

TEST_F(ScannerTest, RequestsDuringAScanFoldIntoOne) {
  int64_t lib = Library();
  File("a.mkv");
  auto s = Make();
  // The gate is closed before the request, so the scan stays held in its first probe.
  probe_.Close();
  s->Request(lib);
  probe_.WaitForProbe();
  auto [progress, running] = s->Progress(lib);
  EXPECT_TRUE(running);
  EXPECT_EQ(progress.Total, 1);
  s->RequestPaths(lib, {root_ + "/x"});
  s->RequestPaths(lib, {root_ + "/y"});
  // An empty path list is merged into the waiting request like the others.
  s->RequestPaths(lib, {});
  probe_.Open();
  s->WaitIdle();
  auto ev = Events();
  int finished = 0;
  for (const auto& e : ev)
    if (e.type == "scan.finished") ++finished;
  // The three requests made during the scan folded into one queued partial scan; it found nothing
  // new and sent nothing.
  EXPECT_EQ(finished, 1) << "the queued partial scope found nothing new";
  EXPECT_FALSE(s->Progress(lib).second);

  // A full request while scanning makes the waiting scope full.
  File("b.mkv");
  probe_.Close();
  s->Request(lib);
  probe_.WaitForProbe();
  s->RequestPaths(lib, {root_ + "/x"});
  // A full request arriving after a partial one turns the waiting request into a full scan.
  s->Request(lib);
  probe_.Open();
  s->WaitIdle();
  Strings partial;
  for (const auto& e : Events())
    if (e.type == "scan.finished") partial.push_back(e.data["partial"].dump());
  EXPECT_EQ(partial, (Strings{"false", "false"}));
}

TEST_F(ScannerTest, ScheduleFollowsTheClockAndTheInterval) {
  Library();
  File("a.mkv");
  // A default-constructed manual clock; Run's sleeps only end when the test advances it.
  core::ManualClock clock;
  auto s = Make();
  s->SetClock(&clock);
  s->SetWatcherOptions([](WatcherOptions& o) {
    // Watching is turned off by making the notifier fail, so only the clock starts scans.
    o.NewNotifier = [] { return core::Result<std::unique_ptr<Notifier>>(core::Fail("off in this test")); };
  });
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::jthread run([&, ctx = ctx] { s->Run(ctx); });
  auto wait_finished = [&] {
    for (;;) {
      // An empty stop_token never stops, so this blocks until the next event arrives.
      auto e = sub_.queue->Receive(std::stop_token{});
      if (e && e->Type == "scan.finished") return;
    }
  };

  // Waits for Run to be asleep before moving the clock, or the advance could come before the sleep
  // starts.
  clock.WaitForSleepers(1);
  clock.Advance(1s);  // the first scan, one second after start
  wait_finished();
  // No interval: the timer is disarmed.
  clock.WaitForSleepCalls(2);
  EXPECT_EQ(s->Interval(), core::Duration::zero());
  s->SetInterval(10min);
  // Setting an interval starts a third sleep, measured from the current clock time.
  clock.WaitForSleepCalls(3);  // re-armed from now
  clock.Advance(9min);
  // After 9 of the 10 minutes one sleeper is still blocked, so no scan has started.
  EXPECT_EQ(clock.Blocked(), 1) << "the timer has not fired yet";
  clock.Advance(1min);
  wait_finished();
  cancel();
  run.join();
  EXPECT_EQ(Logged().find("scan failed"), std::string::npos);
}

TEST_F(ScannerTest, StoppingCancelsTheRunningScan) {
  int64_t lib = Library();
  File("a.mkv");
  File("b.mkv");
  core::ManualClock clock;
  // One worker and a closed gate, so the first scan holds at its first probe.
  auto s = Make(WithWorkers(1));
  s->SetClock(&clock);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  probe_.Close();
  std::jthread run([&, ctx = ctx] { s->Run(ctx); });
  clock.WaitForSleepers(1);
  clock.Advance(1s);
  probe_.WaitForProbe();
  // Made while the scan is held; it is never run because the context is cancelled next.
  s->Request(lib);  // queued, and dropped once the server stops
  // Cancelling stops the sleep and the waiting probe; Probe then returns kCanceled.
  cancel();
  run.join();  // returns once the scan has stopped
  EXPECT_FALSE(s->Progress(lib).second);
  for (const auto& e : Events()) EXPECT_NE(e.type, "scan.finished");
  EXPECT_EQ(Logged().find("scan failed"), std::string::npos) << Logged();
  // The cancelled scan stored no rows and sent no scan.finished.
  EXPECT_TRUE(Rows(lib).empty());
}

}  // namespace
}  // namespace pellucine::scanner
