// Temporary storage: measuring the session folders and their volume, refusing
// new work while storage is short, and stopping the largest sessions when a
// limit is broken.
#include "playback/resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <system_error>

#include "bgwork/gate.h"
#include "core/os_error.h"
#include "core/path.h"
#include "core/time_text.h"
#include "playback/manager.h"

namespace pellucine::playback {

using namespace std::chrono_literals;

namespace {

// Beyond this many files in all the storage counts as unmeasurable.
constexpr int kScanFileLimit = 100000;
// LastResources hands back the stored reading while it is younger than this, instead of measuring
// again.
constexpr core::Duration kReuseFor = 5s;
// Caps eventResume, which is otherwise a quarter of EventAhead: 32 s gives 8 s, and 48 s or more
// gives 12 s.
constexpr core::Duration kResumeAtMost = 12s;
// A failure that lasts is logged again at most this often: the check runs
// four times a second and its log must not fill the disk it guards.
constexpr core::Duration kFailureLogEvery = 1min;

// Deleter for DirPtr, so every opened folder is closed when its holder goes away, including on
// early error returns.
struct DirCloser {
  void operator()(DIR* d) const {
    if (d) ::closedir(d);
  }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Opens a folder without following a link. Null without error when it is gone
// or is no folder (any more).
core::Result<DirPtr> openDir(int at, const char* name, const std::string& path) {
  // O_NOFOLLOW makes a link fail with ELOOP, and O_DIRECTORY makes a non-folder fail with ENOTDIR.
  // Both are reported as absent below, so a link is never walked into.
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR || err == ELOOP) return DirPtr();
    return core::Fail(core::PathError("open", path, err));
  }
  // On success fdopendir takes over fd. On failure fd still has to be closed here.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return core::Fail(core::PathError("open", path, err));
  }
  return DirPtr(d);
}

// True only for the exact names "." and "..". A name such as "..x" is kept.
bool dots(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// The type of an entry without following a link: DT_REG, DT_DIR or DT_UNKNOWN
// for anything else; st is filled when the type had to be asked for. A gone
// entry gives ENOENT.
core::Result<unsigned char> entryType(int at, const dirent* e, struct stat& st, bool& have_st,
                                      const std::string& dir) {
  // The d_type from readdir is used when the filesystem supplies it. Only DT_UNKNOWN costs an
  // fstatat, and that stat is handed back so the caller can reuse the size.
  unsigned char type = e->d_type;
  if (type == DT_UNKNOWN) {
    if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      return core::Fail(core::PathError("lstat", core::ChildPath(dir, e->d_name), err));
    }
    have_st = true;
    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
  }
  // Links, devices, sockets and pipes all fold into DT_UNKNOWN, so callers act only on DT_REG and
  // DT_DIR.
  if (type != DT_REG && type != DT_DIR) return static_cast<unsigned char>(DT_UNKNOWN);
  return type;
}

// Used to skip an entry that vanished between readdir and its stat, rather than failing the whole
// walk.
bool gone(const core::Error& e) {
  const auto* os = e.As<core::OSError>();
  return os && os->Errno == ENOENT;
}

// The names of the folders in dir (links are not followed); none when dir
// does not exist.
core::Result<std::vector<std::string>> listFolders(const std::string& dir) {
  std::vector<std::string> out;
  // opendir follows a link at dir itself. Only the entries inside are checked without following
  // links.
  DirPtr d(::opendir(dir.c_str()));
  if (!d) {
    int err = errno;
    if (err == ENOENT) return out;
    return core::Fail(core::PathError("open", dir, err));
  }
  int at = ::dirfd(d.get());
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first. Afterwards
    // only a set errno marks a failure.
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) {
      int err = errno;
      if (err != 0) return core::Fail(core::PathError("readdir", dir, err));
      return out;
    }
    if (dots(e->d_name)) continue;
    struct stat st;
    bool have_st = false;
    auto type = entryType(at, e, st, have_st, dir);
    if (!type) {
      if (gone(type.error())) continue;
      return core::Fail(type.error());
    }
    if (*type == DT_DIR) out.emplace_back(e->d_name);
  }
}

// Go's filepath.Dir of a clean path.
std::string parentOf(const std::string& path) {
  // "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return core::CleanPath(path.substr(0, slash));
}

// Treats a non-positive b as zero and clamps at UINT64_MAX. This lets released bytes be added to
// the free-space figure without wrapping.
uint64_t addSaturated(uint64_t a, int64_t b) {
  if (b <= 0) return a;
  uint64_t ub = static_cast<uint64_t>(b);
  return a > UINT64_MAX - ub ? UINT64_MAX : a + ub;
}

}  // namespace

ResourceLimits DefaultResourceLimits() {
  ResourceLimits l;
  l.MaxCacheBytes = int64_t{4} << 30;
  l.MaxSessionBytes = int64_t{512} << 20;
  l.MinFreeBytes = int64_t{1} << 30;
  l.EventAhead = 32s;
  l.EventKeepBehind = 32s;
  return l;
}

void to_json(nlohmann::ordered_json& j, const SessionResources& r) {
  j = nlohmann::ordered_json::object();
  j["kind"] = r.Kind;
  j["id"] = r.ID;
  j["bytes"] = r.Bytes;
  j["files"] = r.Files;
}

void to_json(nlohmann::ordered_json& j, const ResourceSnapshot& r) {
  j = nlohmann::ordered_json::object();
  j["at"] = core::FormatRFC3339(r.At, false);
  j["temporaryBytes"] = r.TemporaryBytes;
  j["temporaryFiles"] = r.TemporaryFiles;
  // An unknown FreeBytes becomes JSON null rather than a missing key, so the key list stays fixed.
  j["freeBytes"] = r.FreeBytes ? nlohmann::ordered_json(*r.FreeBytes) : nlohmann::ordered_json(nullptr);
  j["scanComplete"] = r.ScanComplete;
  j["maxCacheBytes"] = r.MaxCacheBytes;
  j["maxSessionBytes"] = r.MaxSessionBytes;
  j["minFreeBytes"] = r.MinFreeBytes;
  j["eventAheadMs"] = r.EventAheadMs;
  j["eventKeepBehindMs"] = r.EventKeepBehindMs;
  auto& list = j["sessions"] = nlohmann::ordered_json::array();
  for (const auto& s : r.Sessions) list.push_back(s);
}

std::optional<core::Error> Session::ResourceError() const {
  // An empty pointer means the session was never stopped for storage. stopForStorage sets the
  // pointer at most once.
  auto failure = resourceFailure.load();
  if (!failure) return std::nullopt;
  return *failure;
}

// ---------------------------------------------------------------- limits

void Manager::SetResourceLimits(ResourceLimits limits) {
  eventAhead = limits.EventAhead;
  // eventResume is a quarter of the look-ahead, capped at kResumeAtMost: 40 s gives 10 s, and 4
  // min gives 12 s.
  eventResume = std::min<core::Duration>(limits.EventAhead / 4, kResumeAtMost);
  std::lock_guard lock(resourceMu_);
  resources_ = std::move(limits);
}

ResourceLimits Manager::resourceLimits() const {
  std::lock_guard lock(resourceMu_);
  return resources_;
}

// An empty dir leaves live folders out of every measurement. checkResources calls stop with a live
// folder's name.
void Manager::SetLiveCache(std::string dir, std::function<void(const std::string& id)> stop) {
  std::lock_guard lock(resourceMu_);
  liveRoot_ = std::move(dir);
  stopLive_ = std::move(stop);
}

// ---------------------------------------------------------------- measuring

core::Status Manager::scanSession(const std::string& dir, const std::string& kind, const std::string& id,
                                  ResourceSnapshot& snap) {
  // Sizes go both into this record and into the snapshot totals. A failure midway therefore leaves
  // the totals partly counted and this session unrecorded.
  SessionResources rec{kind, id, 0, 0};
  struct Frame {
    DirPtr dir;
    std::string path;
  };
  // Walks with an explicit stack instead of recursion. Each frame keeps its DIR open until its
  // entries are read, so the walk holds one descriptor per level of depth.
  std::vector<Frame> stack;
  auto top = TRY(openDir(AT_FDCWD, dir.c_str(), dir));
  // A session folder that is missing or is a link gives a null DirPtr. The session is then
  // recorded with zero bytes and zero files.
  if (top) stack.push_back({std::move(top), dir});
  while (!stack.empty()) {
    DIR* d = stack.back().dir.get();
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      int err = errno;
      // ENOENT while reading means the folder was removed during the walk. It ends that folder
      // like a normal end does.
      if (err != 0 && err != ENOENT) return core::Fail(core::PathError("readdir", stack.back().path, err));
      stack.pop_back();
      continue;
    }
    if (dots(e->d_name)) continue;
    const int at = ::dirfd(d);
    struct stat st;
    bool have_st = false;
    auto type = entryType(at, e, st, have_st, stack.back().path);
    if (!type) {
      if (gone(type.error())) continue;
      return core::Fail(type.error());
    }
    if (*type == DT_DIR) {
      std::string path = core::ChildPath(stack.back().path, e->d_name);
      // Opened relative to the parent's descriptor and without following a link, like the top
      // folder.
      auto sub = TRY(openDir(at, e->d_name, path));
      if (sub) stack.push_back({std::move(sub), std::move(path)});
      continue;
    }
    if (*type != DT_REG) continue;
    // The limit is compared with the snapshot's running count across all sessions, so it caps the
    // whole measurement, not one folder.
    if (snap.TemporaryFiles >= kScanFileLimit) return core::Fail("playback cache scan file limit reached");
    if (!have_st) {
      // When d_type already said regular, no stat was taken yet, so the size is read now. An entry
      // that vanished or changed type in between is skipped.
      if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        if (err == ENOENT) continue;
        return core::Fail(core::PathError("lstat", core::ChildPath(stack.back().path, e->d_name), err));
      }
      if (!S_ISREG(st.st_mode)) continue;
    }
    rec.Bytes += st.st_size;
    rec.Files += 1;
    snap.TemporaryBytes += st.st_size;
    snap.TemporaryFiles += 1;
  }
  snap.Sessions.push_back(std::move(rec));
  return {};
}

resourceReading Manager::resourcesLocked() const {
  // The limits are read under resourceMu_, which Resources holds for the whole call.
  const ResourceLimits limits = resources_;
  resourceReading out;
  ResourceSnapshot& snap = out.r;
  snap.At = clock_->Now();
  snap.MaxCacheBytes = limits.MaxCacheBytes;
  snap.MaxSessionBytes = limits.MaxSessionBytes;
  snap.MinFreeBytes = limits.MinFreeBytes;
  snap.EventAheadMs = std::chrono::duration_cast<std::chrono::milliseconds>(limits.EventAhead).count();
  snap.EventKeepBehindMs = std::chrono::duration_cast<std::chrono::milliseconds>(limits.EventKeepBehind).count();

  // Both roots are cleaned so that the path comparison in walkAll matches regardless of how the
  // configured strings were written.
  const std::string root = core::CleanPath(root_);
  const std::string live = liveRoot_.empty() ? "" : core::CleanPath(liveRoot_);
  auto walkAll = [&](const std::string& dir, const char* kind, bool skipLive) -> core::Status {
    auto names = TRY(listFolders(dir));
    for (const auto& name : names) {
      std::string path = core::JoinPath(dir, name);
      // A live root sitting directly inside the sessions root is left out of the "file" sessions
      // and measured on its own as "live".
      if (skipLive && path == live) continue;
      TRY(scanSession(path, kind, name, snap));
    }
    return {};
  };
  // On error the partial snapshot comes back with err set. Totals counted so far remain, FreeBytes
  // stays absent and ScanComplete stays false.
  if (auto st = walkAll(root, "file", !live.empty()); !st) {
    out.err = st.error();
    return out;
  }
  if (!live.empty()) {
    if (auto st = walkAll(live, "live", false); !st) {
      out.err = st.error();
      return out;
    }
  }
  // Sorting by kind then ID puts "file" before "live". checkResources keeps this order among equal
  // sizes through its stable_sort.
  std::sort(snap.Sessions.begin(), snap.Sessions.end(), [](const SessionResources& a, const SessionResources& b) {
    return a.Kind != b.Kind ? a.Kind < b.Kind : a.ID < b.ID;
  });

  // The free space of the nearest folder that exists.
  std::string at = root;
  // Climbs to the nearest ancestor that exists, so a removed root still gets the free space of the
  // volume it would be on. At "/" or "." parentOf returns the same path, and the loop stops.
  for (struct stat st; ::stat(at.c_str(), &st) != 0;) {
    std::string parent = parentOf(at);
    if (parent == at) break;
    at = parent;
  }
  auto free = limits.Free ? limits.Free(at) : bgwork::FreeBytes(at);
  if (!free) {
    out.err = free.error();
    return out;
  }
  snap.FreeBytes = *free;
  // ScanComplete is set only here, after both walks and the free-space reading have succeeded.
  snap.ScanComplete = true;
  return out;
}

resourceReading Manager::Resources() const {
  std::lock_guard lock(resourceMu_);
  auto reading = std::make_shared<const resourceReading>(resourcesLocked());
  // Stored under the lock, so that an older reading never replaces a newer one.
  lastResources_.store(reading);
  return *reading;
}

resourceReading Manager::LastResources() const {
  if (auto last = lastResources_.load()) {
    auto age = clock_->Now() - last->r.At;
    // A reading is reused only while its age lies in [0, 5 s). A negative age, a time behind its
    // own timestamp, forces a new measurement.
    if (age >= core::TimePoint::duration::zero() && age < kReuseFor) return *last;
  }
  return Resources();
}

core::Status Manager::RemoveOutputDir(const std::string& path) const {
  // Removal holds resourceMu_, so it never overlaps a measurement walking the same folders.
  std::lock_guard lock(resourceMu_);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return core::Fail("remove " + path + ": " + ec.message());
  return {};
}

core::Status Manager::removeOutputDir(const std::string& dir) const {
  // A hook, when set, replaces the removal entirely.
  if (hooks_.removeOutputDir) return hooks_.removeOutputDir(dir);
  return RemoveOutputDir(dir);
}

// ---------------------------------------------------------------- admission

core::Status Manager::admitStorage() const {
  if (hooks_.admitStorage) return hooks_.admitStorage();
  const std::string refused(kErrStorageUnavailable.text);
  auto [snap, err] = Resources();
  if (err) {
    return core::Fail(core::Error::Combine(refused + ": measure temporary volume: " + err->message(),
                                           {core::Error(kErrStorageUnavailable), *err}));
  }
  // Admission refuses at the cap itself: 1000 stored against a cap of 1000 is refused.
  // checkResources, by contrast, stops sessions only above the cap.
  if (snap.MaxCacheBytes > 0 && snap.TemporaryBytes >= snap.MaxCacheBytes) {
    return core::Fail(kErrStorageUnavailable, refused + ": cache byte limit");
  }
  // Skipped when FreeBytes is unknown. A failed reading is already refused by the error branch
  // above.
  if (snap.FreeBytes && snap.MinFreeBytes > 0 && *snap.FreeBytes < static_cast<uint64_t>(snap.MinFreeBytes)) {
    return core::Fail(kErrStorageUnavailable, refused + ": free-space reserve");
  }
  return {};
}

// ---------------------------------------------------------------- the check

void Manager::checkResources() {
  // watchMu_ serialises whole checks, so two checks never act on separate readings at once or
  // share failingSince_, failureLogged_ and stoppedLive_.
  std::lock_guard watch(watchMu_);
  auto [snap, err] = Resources();
  if (err) {
    const core::TimePoint now = clock_->Now();
    // Logs when a failure begins, when its text differs from the last logged one, or once
    // kFailureLogEvery has passed since the last log. failingSince_ holds that last text.
    if (!failingSince_ || *failingSince_ != err->message() || now - failureLogged_ >= kFailureLogEvery) {
      log_.Warn("cannot measure playback temporary storage", {{"err", *err}});
      failingSince_ = err->message();
      failureLogged_ = now;
    }
    return;
  }
  // A good reading ends the failure, so the next failure is logged at once.
  failingSince_.reset();

  std::function<void(const std::string&)> stop_live;
  {
    std::lock_guard lock(resourceMu_);
    // Copied under resourceMu_ and called later without it, because a live stop may block.
    stop_live = stopLive_;
  }
  std::map<std::string, std::shared_ptr<Session>> by_folder;
  std::set<std::string> removing;
  {
    std::lock_guard lock(mu);
    // Retiring and active sessions are keyed by their folder's base name, which is the ID the
    // snapshot records. Active sessions are inserted last, so they win a shared name.
    for (const auto* m : {&retiring_, &sessions_}) {
      for (const auto& [id, s] : *m) by_folder[std::string(core::BaseName(s->Dir))] = s;
    }
    for (const auto& [name, n] : removing_) removing.insert(name);
  }

  struct candidate {
    SessionResources item;
    std::shared_ptr<Session> s;  // none for a live TV folder
  };
  std::vector<candidate> candidates;
  int64_t released = 0;  // bytes already on their way out
  std::set<std::string> seen_live;
  for (const auto& item : snap.Sessions) {
    if (item.Kind == "file") {
      if (auto it = by_folder.find(item.ID); it != by_folder.end()) {
        // A session already stopped for storage is not stopped again. Its bytes count as released.
        if (it->second->resourceFailure.load()) {
          released += item.Bytes;
        } else {
          candidates.push_back({item, it->second});
        }
      } else if (removing.contains(item.ID)) {
        // A folder being removed counts as released. A folder of no known session that is not
        // being removed adds to the total but is never a candidate.
        released += item.Bytes;
      }
    } else if (item.Kind == "live") {
      seen_live.insert(item.ID);
      // A live folder stopped by an earlier check counts as released until it disappears.
      if (stoppedLive_.contains(item.ID)) {
        released += item.Bytes;
      } else if (stop_live) {
        // Without a stop function, live folders count toward the total but cannot be stopped.
        candidates.push_back({item, nullptr});
      }
    }
  }
  // Forgets live names whose folders are gone, so a recreated folder with the same name can be
  // stopped again.
  std::erase_if(stoppedLive_, [&](const std::string& name) { return !seen_live.contains(name); });
  // Largest first. Being stable keeps the snapshot's kind-then-ID order among equal sizes, so
  // "file" goes before "live".
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const candidate& a, const candidate& b) { return a.item.Bytes > b.item.Bytes; });

  // The bytes are counted as released before the stop, so the shared-limit loop below sees them as
  // freed.
  auto stop = [&](const candidate& c, const std::string& reason) {
    released += c.item.Bytes;
    if (c.s) {
      stopForStorage(c.s, reason);
      return;
    }
    log_.Warn("live TV session stopped for temporary storage",
              {{"session", c.item.ID}, {"bytes", c.item.Bytes}, {"reason", reason}});
    stoppedLive_.insert(c.item.ID);
    // Called with no lock held. The check waits for it to return.
    stop_live(c.item.ID);
  };

  std::vector<candidate> kept;
  for (auto& c : candidates) {
    if (snap.MaxSessionBytes > 0) {
      // Only a VOD session over the cap gets a catch-up and a remeasure. Event and live folders
      // are judged on the first reading.
      if (c.item.Bytes > snap.MaxSessionBytes && c.s && c.s->vod) {
        // Trimming to its budget may be all a VOD session needs.
        c.s->vod->catchUp();
        ResourceSnapshot again;
        core::Status walked;
        {
          // The remeasure takes resourceMu_, just as a full reading does.
          std::lock_guard lock(resourceMu_);
          walked = scanSession(c.s->Dir, "file", c.item.ID, again);
        }
        // Adjusts the total by the change: 1500 measured, then 700 after the catch-up, takes 800
        // off TemporaryBytes. A failed remeasure keeps the first figure.
        if (walked && again.Sessions.size() == 1) {
          snap.TemporaryBytes += again.Sessions[0].Bytes - c.item.Bytes;
          c.item.Bytes = again.Sessions[0].Bytes;
        }
      }
      if (c.item.Bytes > snap.MaxSessionBytes) {
        stop(c, "session byte limit");
        continue;
      }
    }
    kept.push_back(std::move(c));
  }

  for (const auto& c : kept) {
    // Stops the largest sessions until both limits hold. For example, 601 and 400 under a cap of
    // 1000 total 1001. The 601 session is stopped, 400 fits, and the loop ends.
    bool cache_ok = snap.MaxCacheBytes <= 0 || snap.TemporaryBytes - released <= snap.MaxCacheBytes;
    // Free space plus released bytes must reach the reserve. For example, 1500 free with a reserve
    // of 2000 needs 500 released.
    bool free_ok = !snap.FreeBytes || snap.MinFreeBytes <= 0 ||
                   addSaturated(*snap.FreeBytes, released) >= static_cast<uint64_t>(snap.MinFreeBytes);
    if (cache_ok && free_ok) break;
    stop(c, "cache byte limit or free-space reserve");
  }
}

void Manager::stopForStorage(const std::shared_ptr<Session>& s, const std::string& reason) {
  auto failure = std::make_shared<const core::Error>(kErrStorageUnavailable,
                                                     std::string(kErrStorageUnavailable.text) + ": " + reason);
  std::shared_ptr<const core::Error> none;
  // Only the first caller installs the failure. Later calls return here, so the first reason stays
  // and the session is logged and stopped once.
  if (!s->resourceFailure.compare_exchange_strong(none, failure)) return;
  log_.Warn("playback session stopped for temporary storage", {{"session", s->ID}, {"reason", reason}});
  std::lock_guard lock(mu);
  stopLocked(s->ID);
  // A session kept running for the sessions that share its output ends too.
  s->cancel();
}

}  // namespace pellucine::playback
