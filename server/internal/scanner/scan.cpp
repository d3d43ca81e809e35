// One scan of one library: each folder walked (or only the requested paths),
// files compared with their rows by size and modification time, new and
// changed files probed on a pool of workers, results written in batches, and
// the closing marks, dates, scan times and events.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <deque>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "db/stored_time.h"
#include "library/library.h"
#include "parser/parser.h"
#include "scanner/folder_scan.h"
#include "scanner/scanner.h"
#include "scanner/spell.h"
#include "scanner/trailers.h"
#include "scanner/walk.h"
#include "core/path.h"

namespace pellucine::scanner {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Known = db::ListScanFilesRow;

namespace {

constexpr size_t kBatchSize = 500;
constexpr size_t kMarkChunk = 500;
constexpr size_t kAnnounceAbove = 200;

// kRetry: the probe failed because of the machine, or waits after such
// failures; nothing is written and the file stays due.
enum class Kind { kUnchanged, kSkipped, kProbed, kRetry, kCancelled };

// A row to compare with, its modification time read once.
struct StoredFile {
  explicit StoredFile(Known r) : row(std::move(r)), mtime(db::ParseTime(row.Mtime)) {}
  Known row;
  core::TimePoint mtime;
};

struct Job {
  Entry entry;
  std::optional<Known> existing;
};

struct Outcome {
  Entry entry;
  Kind kind = Kind::kCancelled;
  std::optional<Known> existing;
  db::UpsertMediaFileParams params;
  std::optional<core::Error> probe_err;
  std::string parsed;  // unchanged files: the new guess when it differs from the stored one
  bool extra = false;  // unchanged files: the extra kind differs from the stored one
};

std::string Parse(std::string_view rel, const db::Library& lib) {
  if (lib.Type == "tv") return parser::ParseEpisode(rel).JSON();
  if (lib.Type == "movie") return parser::ParseMovie(rel).JSON();
  parser::Guess g;
  g.Kind = parser::Kind::kUnknown;
  g.Title = std::string(rel);
  return g.JSON();
}

// A Dolby Vision row stored before the per-stream details were kept.
bool ProbeOutdated(const Known& k) { return k.Hdr == "dolbyvision" && (!k.DvProfile || k.DvOutdated == 1); }

bool ExtraChanged(const Known& k, const Entry& e) {
  return k.ExtraKind ? *k.ExtraKind != e.extra : !e.extra.empty();
}
bool ExtraChanged(const std::optional<Known>& existing, const Entry& e) { return existing && ExtraChanged(*existing, e); }

std::string UnreadableError(const std::string& root, const std::vector<std::string>& unreadable) {
  auto [rel, ok] = library::Below(root, unreadable.front());
  std::string first = ok ? rel : unreadable.front();
  if (unreadable.size() == 1) return "couldn't read the folder " + first;
  return "couldn't read " + std::to_string(unreadable.size()) + " folders, such as " + first;
}

core::TimePoint AddedAt(core::TimePoint mtime, core::TimePoint now, bool first) {
  if (first && mtime != core::TimePoint{} && mtime <= now) return mtime;
  return now;
}

core::Error CtxError(const core::Context& ctx) { return ctx.Err().value_or(core::Error(core::kCanceled)); }

template <class T>
std::vector<std::vector<T>> Chunks(const std::vector<T>& all, size_t n) {
  std::vector<std::vector<T>> out;
  for (size_t i = 0; i < all.size(); i += n)
    out.emplace_back(all.begin() + i, all.begin() + std::min(all.size(), i + n));
  return out;
}

class FolderScan {
 public:
  FolderScan(ScanHost& host, const core::Context& ctx, const db::Library& lib, const db::LibraryFolder& folder,
             std::vector<std::string> other_roots, const Scope& scope)
      : host_(host),
        q_(host.Queries()),
        ctx_(ctx),
        lib_(lib),
        folder_(folder),
        other_roots_(std::move(other_roots)),
        scope_(scope),
        root_(core::CleanPath(folder.Path)),
        log_(host.Log().With({{"library", lib.ID}, {"path", root_}})) {}

  core::Result<ScanFinished> Run() {
    start_ = Steady::now();
    gen_ = std::chrono::duration_cast<std::chrono::nanoseconds>(host_.Now().time_since_epoch()).count();
    fin_.LibraryID = lib_.ID;

    // The scope within this folder.
    full_ = scope_.full;
    if (!full_) {
      for (const auto& p : scope_.paths) {
        auto [rel, ok] = library::Below(root_, p);
        if (!ok || InIgnoredDir(rel)) continue;
        if (rel.empty()) {
          full_ = true;
          break;
        }
        paths_.push_back(p);
      }
      if (!full_ && paths_.empty()) {
        fin_.Partial = true;
        return fin_;
      }
      if (full_) paths_.clear();
    }
    fin_.Partial = !full_;

    // The root must be a reachable folder.
    struct stat st;
    std::string unreachable;
    if (::stat(root_.c_str(), &st) != 0) {
      unreachable = "library root is not accessible: " + PathError("stat", root_, errno).message();
    } else if (!S_ISDIR(st.st_mode)) {
      unreachable = "library root is not accessible";
    }
    if (unreachable.empty()) unreachable = GoneDisk(st);
    if (!unreachable.empty()) {
      host_.Troubles().Unreachable(root_);
      // Stored before it is told, so whoever hears of it reads it back.
      SetScanError(unreachable);
      log_.Warn("scan skipped", {{"reason", unreachable}});
      host_.Publish("scan.failed", ScanFailed{lib_.ID, root_, unreachable});
      return core::Fail(unreachable);
    }

    // The walk.
    Collected found;
    core::Status walked;
    if (full_) {
      walked = Collect(ctx_, host_.Log(), root_, root_, found);
    } else {
      // These name their own paths, so they log without the folder's attributes.
      auto spelled = SpellPaths(ctx_, q_, host_.Log(), lib_.ID, root_, paths_);
      auto kept = CollectPaths(ctx_, host_.Log(), root_, spelled, found);
      if (kept) paths_ = std::move(*kept);
      else walked = std::unexpected(kept.error());
    }
    if (!walked) {
      if (!ctx_.Done()) {
        host_.Troubles().Unreachable(root_);
        SetScanError(walked.error().message());
      }
      host_.Publish("scan.failed", ScanFailed{lib_.ID, root_, walked.error().message()});
      return std::unexpected(walked.error());
    }
    // The watcher places the watches of a folder that comes back anew.
    host_.Troubles().Reachable(root_);
    // A library folder nested in this one is read by its own scan only.
    if (!other_roots_.empty()) {
      std::erase_if(found.entries, [&](const Entry& e) { return OwnedElsewhere(e.path); });
    }
    entries_ = std::move(found.entries);
    unreadable_ = std::move(found.unreadable);

    // The rows to compare with.
    TRY(KnownFiles());
    if (!other_roots_.empty()) std::erase_if(stored_, [&](const auto& kv) { return OwnedElsewhere(kv.first); });

    const int64_t total = static_cast<int64_t>(entries_.size());
    const bool announce = full_ || entries_.size() > kAnnounceAbove;
    struct ClearOnExit {
      ScanHost* s = nullptr;
      int64_t id = 0;
      ~ClearOnExit() {
        if (s) s->ClearProgress(id);
      }
    } clear_progress;
    if (announce) {
      log_.Info("scan started", {{"files", total}, {"partial", !full_}});
      host_.SetProgress(ScanProgress{lib_.ID, 0, total, ""});
      host_.Publish("scan.started", ScanStarted{lib_.ID, total});
      clear_progress.s = &host_;
      clear_progress.id = lib_.ID;
    }
    first_ = !folder_.LastScannedAt.has_value();

    Pipeline(announce, total);

    if (ctx_.Done()) return core::Fail(CtxError(ctx_));

    // Files that came back, files that went.
    for (const auto& chunk : Chunks(restore_, kMarkChunk)) {
      auto n = q_.MarkMediaFilesSeen(ctx_, db::FormatTime(host_.Now()), gen_, chunk);
      if (!n) log_.Error("mark present", {{"files", static_cast<int64_t>(chunk.size())}, {"err", n.error()}});
      else fin_.Restored += *n;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries_.size());
    for (const auto& e : entries_) seen.insert(e.path);
    std::vector<int64_t> missing;
    for (const auto& [path, f] : stored_)
      if (f.row.Status == "present" && !seen.contains(path)) missing.push_back(f.row.ID);
    std::sort(missing.begin(), missing.end());
    for (const auto& chunk : Chunks(missing, kMarkChunk)) {
      auto n = q_.MarkMediaFilesMissing(ctx_, chunk);
      if (!n) log_.Error("mark missing", {{"err", n.error()}});
      else fin_.Missing += *n;
    }
    if (!inserted_.empty() && !first_) KeepMovedDates();

    fin_.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start_).count();
    if (full_) {
      SetScanned();
      if (!unreadable_.empty()) SetScanError(UnreadableError(root_, unreadable_));
    }

    const int64_t changed = fin_.Added + fin_.Updated + fin_.Reparsed;
    const bool dirty = changed > 0 || fin_.Restored + fin_.Missing > 0;
    if (dirty && lib_.Type == "movie") {
      auto linked = LinkTrailers(ctx_, q_, lib_);
      if (linked.Err && !ctx_.Done()) log_.Error("link trailers", {{"err", *linked.Err}});
    }

    if (!dirty) fin_.Announced = false;
    else if (changed == 0) fin_.Announced = true;
    else fin_.Announced = !host_.MatchesAfter();
    if (full_ || dirty || fin_.Failed + fin_.Skipped > 0) {
      auto dur = std::chrono::round<std::chrono::milliseconds>(Steady::now() - start_);
      log_.Info("scan finished", {{"partial", fin_.Partial},
                                  {"added", fin_.Added},
                                  {"updated", fin_.Updated},
                                  {"unchanged", fin_.Unchanged},
                                  {"reparsed", fin_.Reparsed},
                                  {"restored", fin_.Restored},
                                  {"missing", fin_.Missing},
                                  {"skipped", fin_.Skipped},
                                  {"failed", fin_.Failed},
                                  {"dur", dur}});
      // Announced is no key of the event stream; the matcher reads it from the record.
      host_.Publish("scan.finished", fin_, fin_);
      if (fin_.Announced) host_.Publish("library.changed", LibraryChanged{lib_.ID});
    }

    // Files still being written: look again once they have settled.
    if (!skipped_.empty() && host_.StableFor() > core::Duration::zero()) {
      const core::Duration stable = host_.StableFor();
      core::Duration age = host_.Now() - newest_;
      core::Duration wait = std::clamp(stable - age, core::Duration::zero(), 2 * stable);
      host_.RescanLater(lib_.ID, wait + 250ms, std::move(skipped_));
    }
    return fin_;
  }

 private:
  // An unmounted disk usually leaves its mount point behind as an empty
  // folder, or as one holding what was there before the disk was mounted
  // over it. Either, while the library holds present files in the folder, is
  // a disk that is away, not a library whose files were all deleted.
  std::string GoneDisk(const struct stat& st) {
    bool on_parent = false;
    if (root_ != "/") {
      const std::string parent = core::CleanPath(root_ + "/..");
      struct stat up;
      if (::stat(parent.c_str(), &up) == 0) {
        if (up.st_dev != st.st_dev) host_.Troubles().SawMountPoint(root_);
        else on_parent = true;
      }
    }
    if (library::Unusable(root_) == "folder is empty" && HoldsPresentFiles())
      return "library root is not accessible: folder is empty";
    if (on_parent && host_.Troubles().WasMountPoint(root_) && HoldsPresentFiles())
      return "library root is not accessible: the disk mounted here is gone";
    return "";
  }

  // Whether the library has present rows in this folder; a failed look-up
  // counts as yes, as leaving rows alone loses nothing.
  bool HoldsPresentFiles() {
    auto [lower, upper] = library::Range(root_);
    auto rows = q_.ListScanFilesUnder(ctx_, lib_.ID, root_, lower, upper);
    if (!rows) return true;
    for (const auto& r : *rows)
      if (r.Status == "present" && !OwnedElsewhere(r.Path)) return true;
    return false;
  }

  // A path belongs to the deepest library folder that holds it: files in a
  // folder nested in this one are read by that folder's scan, and rows under
  // a sibling folder, or under a folder holding this one but outside it, are
  // left to their own folder. Rows under no folder at all stay with every
  // folder's full scan, so that they go missing.
  bool OwnedElsewhere(std::string_view path) const {
    size_t best = library::Below(root_, path).second ? root_.size() : 0;
    bool mine = best > 0;
    for (const auto& other : other_roots_) {
      if (!library::Below(other, path).second) continue;
      if (!mine && best == 0) return true;
      if (other.size() > best) return true;
    }
    return false;
  }

  core::Status KnownFiles() {
    if (full_) {
      auto rows = TRY(q_.ListScanFiles(ctx_, lib_.ID));
      stored_.reserve(rows.size());
      for (auto& r : rows) {
        std::string path = r.Path;
        stored_.emplace(std::move(path), StoredFile(std::move(r)));
      }
      return {};
    }
    for (const auto& p : paths_) {
      auto [lower, upper] = library::Range(p);
      auto rows = TRY(q_.ListScanFilesUnder(ctx_, lib_.ID, p, lower, upper));
      for (auto& r : rows) {
        std::string path = r.Path;
        stored_.emplace(std::move(path), StoredFile(static_cast<Known&&>(std::move(r))));
      }
    }
    return {};
  }

  Outcome Process(Job job) {
    Outcome out;
    out.existing = std::move(job.existing);
    const core::TimePoint now = host_.Now();
    const core::Duration stable = host_.StableFor();
    const core::Duration age = now - job.entry.mtime;
    if (stable > core::Duration::zero() && age > -stable && age < stable) {
      out.kind = Kind::kSkipped;
      out.entry = std::move(job.entry);
      return out;
    }
    out.kind = Kind::kProbed;
    auto& p = out.params;
    p.LibraryID = lib_.ID;
    p.Path = job.entry.path;
    p.Size = job.entry.size;
    p.Mtime = db::FormatTime(job.entry.mtime);
    p.Parsed = Parse(job.entry.rel, lib_);
    p.LastSeenAt = db::FormatTime(host_.Now());
    p.SeenInScan = gen_;
    p.AddedAt = db::FormatTime(AddedAt(job.entry.mtime, now, first_));
    if (!job.entry.extra.empty()) p.ExtraKind = job.entry.extra;

    auto probed = host_.Probe(ctx_, job.entry.path);
    if (!probed) {
      out.kind = Kind::kCancelled;
      out.entry = std::move(job.entry);
      return out;
    }
    auto& info = *probed;
    if (!info && !probe::RanOnFile(info.error())) {
      // Not the file's fault: the row keeps what it holds, the file stays due.
      out.kind = ctx_.Done() ? Kind::kCancelled : Kind::kRetry;
      if (!ctx_.Done()) host_.Troubles().ProbeFailed(job.entry.path, host_.Now());
      out.probe_err = info.error();
      out.entry = std::move(job.entry);
      return out;
    }
    host_.Troubles().ProbeRan(job.entry.path);
    if (!info) {
      out.probe_err = info.error();
      p.ProbeError = info.error().message();
    } else {
      auto encoded = probe::Encode(*info);
      if (encoded) p.Probe = std::move(*encoded);
      p.Container = info->Container;
      p.DurationMs = info->DurationMs;
      if (!info->Video.empty()) {
        const auto& v = info->Video.front();
        p.VideoCodec = v.Codec;
        p.Width = v.Width;
        p.Height = v.Height;
        p.Hdr = v.HDR;
        if (v.HDR == "dolbyvision") p.DvProfile = v.DVProfile;
      }
      if (!info->Audio.empty()) p.AudioCodec = info->Audio.front().Codec;
    }
    out.entry = std::move(job.entry);
    return out;
  }

  // Whether a file is as its row says: same size, same modification time (at
  // the stored millisecond precision) and probe details that are not outdated.
  static bool Unchanged(const StoredFile& f, const Entry& e) {
    return f.row.Size == e.size && f.mtime == std::chrono::floor<std::chrono::milliseconds>(e.mtime) &&
           !ProbeOutdated(f.row);
  }

  void Pipeline(bool announce, int64_t total) {
    // At most one job waits for a worker, so a cancelled scan leaves little
    // probing behind; results queue a little so that a run of changed files
    // doesn't cost a thread switch each. Unchanged files are settled by the
    // walk's thread itself: only a new guess or extra kind reaches the writer.
    Chan<Job> jobs(1);
    Chan<Outcome> results(64);
    const int workers = host_.Workers();
    std::stop_token stop = ctx_.StopToken();
    CurrentGuesses& guesses = host_.Guesses();

    std::mutex progress_mu;
    Steady::time_point last_progress{};
    int64_t scanned = 0;
    auto step = [&](const std::string& rel) {
      std::lock_guard lock(progress_mu);
      ++scanned;
      if (!announce) return;
      auto now = Steady::now();
      if (now - last_progress > 200ms || scanned == total) {
        host_.SetProgress(ScanProgress{lib_.ID, scanned, total, rel});
        last_progress = now;
      }
    };

    // Kept by the walk's thread, taken over once it has ended.
    int64_t unchanged = 0;
    std::vector<int64_t> restore;
    std::jthread feeder([&] {
      std::vector<std::jthread> pool;
      pool.reserve(workers);
      for (int i = 0; i < workers; ++i) {
        pool.emplace_back([&] {
          Job job;
          while (jobs.Receive(job) == Chan<Job>::Status::kValue) results.Send(Process(std::move(job)));
        });
      }
      for (const auto& e : entries_) {
        if (ctx_.Done()) break;
        auto it = stored_.find(e.path);
        if (it != stored_.end() && Unchanged(it->second, e)) {
          const Known& k = it->second.row;
          ++unchanged;
          if (k.Status != "present") restore.push_back(k.ID);
          Outcome o;
          if (!guesses.Contains(lib_.Type, e.rel, k.Parsed)) {
            std::string parsed = Parse(e.rel, lib_);
            if (parsed != k.Parsed) o.parsed = std::move(parsed);
            else guesses.Add(lib_.Type, e.rel, k.Parsed);
          }
          o.extra = ExtraChanged(k, e);
          if (o.parsed.empty() && !o.extra) {
            step(e.rel);
            continue;
          }
          o.entry = e;
          o.kind = Kind::kUnchanged;
          o.existing = k;
          results.Send(std::move(o));
          continue;
        }
        if (host_.Troubles().ProbeWaits(e.path, host_.Now())) {
          Outcome o;
          o.entry = e;
          o.kind = Kind::kRetry;
          if (it != stored_.end()) o.existing = it->second.row;
          results.Send(std::move(o));
          continue;
        }
        Job job{e, it == stored_.end() ? std::nullopt : std::optional<Known>(it->second.row)};
        if (!jobs.Send(std::move(job), stop)) break;
      }
      jobs.Close();
      pool.clear();  // joins the workers
      results.Close();
    });

    std::vector<Outcome> batch;
    std::optional<Steady::time_point> batch_due;
    auto flush = [&] {
      Write(batch);
      batch.clear();
      batch_due.reset();
    };
    for (;;) {
      Outcome o;
      auto status = results.Receive(o, batch_due);
      if (status == Chan<Outcome>::Status::kTimeout) {
        flush();
        continue;
      }
      if (status == Chan<Outcome>::Status::kClosed) break;
      switch (o.kind) {
        case Kind::kUnchanged:  // counted by the walk
          break;
        case Kind::kSkipped:
          ++fin_.Skipped;
          skipped_.push_back(o.entry.path);
          if (o.entry.mtime > newest_) newest_ = o.entry.mtime;
          break;
        case Kind::kProbed:
          if (o.probe_err) log_.Warn("probe failed", {{"file", o.entry.rel}, {"err", *o.probe_err}});
          break;
        case Kind::kRetry:
          ++fin_.Failed;
          if (o.probe_err) log_.Warn("probe failed", {{"file", o.entry.rel}, {"err", *o.probe_err}, {"retry", true}});
          if (o.existing && o.existing->Status != "present") restore_.push_back(o.existing->ID);
          break;
        case Kind::kCancelled:
          break;
      }
      const std::string rel = o.entry.rel;
      if (o.kind == Kind::kProbed || o.kind == Kind::kUnchanged) batch.push_back(std::move(o));
      if (batch.size() >= kBatchSize) flush();
      else if (!batch.empty() && !batch_due) batch_due = Steady::now() + 1s;
      step(rel);
    }
    flush();
    feeder.join();
    fin_.Unchanged += unchanged;
    restore_.insert(restore_.end(), restore.begin(), restore.end());
  }

  // One batch in one transaction; a statement that fails is logged and
  // passed over, so the rest of the batch is kept.
  void Write(std::vector<Outcome>& batch) {
    if (batch.empty()) return;
    int64_t reparsed = 0, updated = 0, failed = 0;
    std::vector<db::MediaFile> inserted;
    auto st = db::Transaction(ctx_, q_.db(), [&](Queries& tx) -> core::Status {
      reparsed = updated = failed = 0;
      inserted.clear();
      for (auto& o : batch) {
        if (o.kind == Kind::kUnchanged) {
          if (!o.parsed.empty()) {
            if (auto r = tx.UpdateMediaFileParsed(ctx_, o.parsed, o.existing->ID); !r) {
              log_.Error("update parsed name", {{"file", o.entry.rel}, {"err", r.error()}});
              continue;
            }
          }
          if (o.extra) {
            if (auto r = SetExtra(tx, o.existing->ID, o.entry); !r) {
              log_.Error("set extra kind", {{"file", o.entry.rel}, {"err", r.error()}});
              continue;
            }
          }
          ++reparsed;
          continue;
        }
        auto row = tx.UpsertMediaFile(ctx_, o.params);
        if (!row) {
          log_.Error("upsert media file", {{"file", o.entry.rel}, {"err", row.error()}});
          continue;
        }
        if (ExtraChanged(o.existing, o.entry)) {
          if (auto r = SetExtra(tx, row->ID, o.entry); !r) {
            log_.Error("set extra kind", {{"file", o.entry.rel}, {"err", r.error()}});
            continue;
          }
        }
        if (o.probe_err) ++failed;
        if (!o.existing) inserted.push_back(std::move(*row));
        else ++updated;
      }
      return {};
    });
    if (!st) {
      if (ctx_.Done()) return;
      log_.Error("save scanned files", {{"files", static_cast<int64_t>(batch.size())}, {"err", st.error()}});
      return;
    }
    // What was just stored is what the parser gives now.
    for (const auto& o : batch) {
      if (o.kind == Kind::kUnchanged && !o.parsed.empty()) host_.Guesses().Add(lib_.Type, o.entry.rel, o.parsed);
      if (o.kind == Kind::kProbed) host_.Guesses().Add(lib_.Type, o.entry.rel, o.params.Parsed);
    }
    fin_.Reparsed += reparsed;
    fin_.Updated += updated;
    fin_.Failed += failed;
    fin_.Added += static_cast<int64_t>(inserted.size());
    for (auto& r : inserted) inserted_.push_back(std::move(r));
  }

  core::Status SetExtra(Queries& tx, int64_t id, const Entry& e) {
    std::optional<std::string> kind;
    if (!e.extra.empty()) kind = e.extra;
    TRY(tx.SetMediaFileExtra(ctx_, kind, id));
    TRY(tx.DeleteEpisodeFilesForFile(ctx_, id));
    return {};
  }

  // New rows that are files seen missing lately under another path (same size
  // and modification time) keep the date they were first added.
  void KeepMovedDates() {
    auto since = db::FormatTime(host_.Now() - std::chrono::hours(24 * 30));
    auto rows = q_.ListRecentlyMissingFiles(ctx_, lib_.ID, since);
    if (!rows) {
      log_.Error("list missing files", {{"library", lib_.ID}, {"err", rows.error()}});
      return;
    }
    if (rows->empty()) return;
    std::map<std::pair<int64_t, std::string>, std::deque<std::string>> groups;
    for (auto& r : *rows) groups[{r.Size, r.Mtime}].push_back(std::move(r.AddedAt));
    auto st = db::Transaction(ctx_, q_.db(), [&](Queries& tx) -> core::Status {
      auto pending = groups;
      for (const auto& row : inserted_) {
        auto it = pending.find({row.Size, row.Mtime});
        if (it == pending.end() || it->second.empty()) continue;
        std::string added = std::move(it->second.front());
        it->second.pop_front();
        if (auto r = tx.SetMediaFileAddedAt(ctx_, added, row.ID); !r)
          log_.Error("keep added date", {{"file", row.Path}, {"err", r.error()}});
      }
      return {};
    });
    if (!st) log_.Error("keep added dates", {{"library", lib_.ID}, {"err", st.error()}});
  }

  void SetScanned() {
    const std::string now = db::FormatTime(host_.Now());
    if (folder_.ID != 0) {
      if (auto r = q_.SetLibraryFolderScannedAt(ctx_, now, folder_.ID); !r)
        log_.Error("set scanned_at", {{"folder", folder_.ID}, {"err", r.error()}});
    }
    if (auto r = q_.SetLibraryScannedAt(ctx_, now, lib_.ID); !r) log_.Error("set scanned_at", {{"err", r.error()}});
    auto folders = q_.ListLibraryFolders(ctx_, lib_.ID);
    if (!folders) {
      log_.Error("read folders", {{"err", folders.error()}});
      return;
    }
    for (const auto& f : *folders) {
      if (f.ID == folder_.ID || !f.LastScanError) continue;
      if (auto r = q_.SetLibraryScanError(ctx_, f.LastScanError, f.LastScanErrorAt, lib_.ID); !r)
        log_.Error("keep scan error", {{"err", r.error()}});
      break;
    }
  }

  void SetScanError(const std::string& message) {
    const std::string at = db::FormatTime(host_.Now());
    if (folder_.ID != 0) {
      if (auto r = q_.SetLibraryFolderScanError(ctx_, message, at, folder_.ID); !r)
        log_.Error("set scan error", {{"library", lib_.ID}, {"folder", folder_.ID}, {"err", r.error()}});
    }
    if (auto r = q_.SetLibraryScanError(ctx_, message, at, lib_.ID); !r)
      log_.Error("set scan error", {{"library", lib_.ID}, {"err", r.error()}});
  }

  ScanHost& host_;
  Queries& q_;
  const core::Context& ctx_;
  const db::Library& lib_;
  const db::LibraryFolder& folder_;
  std::vector<std::string> other_roots_;
  const Scope& scope_;
  const std::string root_;
  core::Logger log_;

  Steady::time_point start_;
  int64_t gen_ = 0;
  bool full_ = false;
  bool first_ = false;
  std::vector<std::string> paths_;
  ScanFinished fin_;
  std::vector<Entry> entries_;
  std::vector<std::string> unreadable_;
  std::unordered_map<std::string, StoredFile> stored_;
  std::vector<int64_t> restore_;
  std::vector<std::string> skipped_;
  core::TimePoint newest_{};
  std::vector<db::MediaFile> inserted_;
};

}  // namespace

bool CurrentGuesses::Contains(std::string_view type, std::string_view rel, std::string_view parsed) const {
  const uint64_t key = Key(type, rel, parsed);
  std::lock_guard lock(mu_);
  return keys_.contains(key);
}

void CurrentGuesses::Add(std::string_view type, std::string_view rel, std::string_view parsed) {
  const uint64_t key = Key(type, rel, parsed);
  std::lock_guard lock(mu_);
  keys_.insert(key);
}

uint64_t CurrentGuesses::Key(std::string_view type, std::string_view rel, std::string_view parsed) {
  std::hash<std::string_view> h;
  uint64_t key = h(type);
  for (std::string_view part : {rel, parsed}) key = (key ^ h(part)) * 0x9E3779B97F4A7C15ull + (key >> 29);
  return key;
}

core::Result<ScanFinished> ScanFolder(ScanHost& host, const core::Context& ctx, const db::Library& lib,
                                      const db::LibraryFolder& folder, std::vector<std::string> other_roots,
                                      const Scope& scope) {
  return FolderScan(host, ctx, lib, folder, std::move(other_roots), scope).Run();
}

}  // namespace pellucine::scanner
