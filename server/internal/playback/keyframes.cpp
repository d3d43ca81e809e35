/*
 * Serves each file version's keyframe list from the cheapest source that has it: an in-memory LRU
 * of up to 64 lists, then a JSON file in the cache directory, then the Cues of a .mkv or .webm
 * file, and otherwise a full ffprobe packet scan run by one worker thread. Get and GetFrom both go
 * through get, which answers kErrKeyframeScan while a key sits in scanning_ and queues the scan
 * when every quicker source fails. mu_ guards the LRU, the scanning set and the queue, while file
 * reads, Cues parsing and ffprobe runs happen outside it. Close cancels ctx_, which ends the
 * worker and the context of any scan it is running.
 */
#include "playback/keyframes.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/os_error.h"
#include "core/random.h"
#include "playback/matroska.h"

namespace pellucine::playback {

namespace {

using namespace std::chrono_literals;

// Beyond this many lists, remember evicts the least recently used one, so the 65th distinct key
// drops the oldest.
constexpr size_t kMaxHeld = 64;
// The time limit of one background scan, counted from when the worker starts it.
constexpr auto kScanLimit = 30min;
// Cues whose neighbours lie further apart than this are refused, and the file goes to the scan
// instead.
constexpr auto kCuesGap = 20s;
// A full scan passes unless some gap between its keyframes exceeds a day.
constexpr auto kScanGap = 24h;
// A cache file larger than this is not ours: hours of video at a keyframe a
// second take well under a megabyte.
constexpr uintmax_t kMaxCacheFile = 64 << 20;

// A short write leaves the rest for the next round and EINTR retries; a zero return becomes EIO so
// the loop cannot spin.
core::Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return core::Fail(core::Error(core::ErrnoText(n < 0 ? errno : EIO)));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The size is checked before reading, so an oversized file is never pulled into memory.
core::Result<std::string> ReadCacheFile(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return core::Fail(core::Error("stat " + path + ": " + ec.message()));
  if (size > kMaxCacheFile) return core::Fail("bad keyframe cache");
  std::ifstream f(path, std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return core::Fail(core::Error("read " + path));
  return out;
}

}  // namespace

// The NUL separators keep fields apart, so path "a1" with size 23 and path "a12" with size 3 hash
// different texts; only 12 of the digest's 32 bytes are kept.
std::string keyframesKey(std::string_view path, int64_t size, std::string_view mtime) {
  std::string text;
  text.reserve(path.size() + mtime.size() + 24);
  text.append(path).push_back('\0');
  text.append(std::to_string(size)).push_back('\0');
  text.append(mtime);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return core::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), 12));
}

// Example with a 20 s limit: {4, 0, 2, 2} becomes {0, 2, 4}, and {0, 2'000'000, 32'500'000} fails
// at the 30.5 s step. A gap exactly equal to max_gap passes because the test is strictly greater
// than.
core::Result<std::vector<int64_t>> checkKeyframes(std::vector<int64_t> list, core::Duration max_gap) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  if (list.size() < 2) return core::Fail("fewer than two keyframes listed");
  const auto gap_us = std::chrono::duration_cast<std::chrono::microseconds>(max_gap).count();
  for (size_t i = 1; i < list.size(); ++i) {
    // Neighbours are ascending, so the difference is positive; compared as
    // unsigned it cannot overflow even for times at the ends of the range.
    const auto diff = static_cast<uint64_t>(list[i]) - static_cast<uint64_t>(list[i - 1]);
    if (diff > static_cast<uint64_t>(gap_us)) {
      return core::Fail(fmt::format("no keyframe listed between {:.1f}s and {:.1f}s",
                                    static_cast<double>(list[i - 1]) / 1e6, static_cast<double>(list[i]) / 1e6));
    }
  }
  return list;
}

// ctx_ and cancel_ are set before the thread starts, because work() reads ctx_ straight away.
Keyframes::Keyframes(std::string ffprobe, std::string dir, core::Logger log, const ffexec::Tracker* tracking)
    : dir_(std::move(dir)), log_(std::move(log)) {
  probe_.Path = std::move(ffprobe);
  probe_.Tracking = tracking;
  std::tie(ctx_, cancel_) = core::Context::WithCancel(core::Context::Background());
  worker_ = std::jthread([this] { work(); });
}

Keyframes::~Keyframes() { Close(); }

std::shared_ptr<Keyframes> NewKeyframes(std::string ffprobe, std::string dir, core::Logger log,
                                        const ffexec::Tracker* tracking) {
  return std::make_shared<Keyframes>(std::move(ffprobe), std::move(dir), std::move(log), tracking);
}

// cancel_ marks ctx_ done; notifying under mu_ means a worker between its predicate check and its
// sleep cannot miss the wake-up; join returns once the worker has cleared the queue and left.
void Keyframes::Close() {
  std::call_once(closed_, [this] {
    cancel_();
    {
      std::lock_guard lock(mu_);
      wake_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
  });
}

core::Result<std::vector<int64_t>> Keyframes::Get(const core::Context& ctx, const std::string& path, int64_t size,
                                                  const std::string& mtime) {
  return get(ctx, path, size, mtime, std::nullopt);
}

core::Result<std::vector<int64_t>> Keyframes::GetFrom(const core::Context& ctx, const std::string& path, int64_t size,
                                                      const std::string& mtime, int64_t start_us) {
  return get(ctx, path, size, mtime, start_us);
}

// Sources are checked in this order: memory, a pending scan, the disk cache, Cues, and then
// queueing. The lock is dropped between steps, so two callers can both reach the disk or the Cues
// for one key; remember overwrites the entry, and scanning_ admits the key only once.
core::Result<std::vector<int64_t>> Keyframes::get(const core::Context& ctx, const std::string& path, int64_t size,
                                                  const std::string& mtime, std::optional<int64_t> start) {
  const std::string key = keyframesKey(path, size, mtime);
  {
    std::lock_guard lock(mu_);
    if (auto it = mem_.find(key); it != mem_.end()) {
      // splice moves the key to the front of uses_ without invalidating the iterator held in mem_.
      uses_.splice(uses_.begin(), uses_, it->second.use);
      return it->second.list;
    }
    // A key that is queued or being scanned gets an answer at once, without touching the disk.
    if (scanning_.contains(key)) return core::Fail(kErrKeyframeScan);
  }
  // Any load failure, a missing file included, falls through to the next source.
  if (auto list = load(key)) {
    remember(key, *list);
    return list;
  }
  const std::string ext = std::filesystem::path(path).extension().string();
  // The extension is compared without regard to case, so a.MKV takes this path and e.mka does not.
  if (core::EqualFoldASCII(ext, ".mkv") || core::EqualFoldASCII(ext, ".webm")) {
    auto list = fromCues(ctx, path, start);
    if (list) {
      remember(key, *list);
      store(key, *list);
      return list;
    }
    // The logged reason is the Cues or check error, such as a gap that is too wide.
    log_.Info("no usable keyframe index; scanning the file", {{"path", path}, {"reason", list.error()}});
  }
  {
    std::lock_guard lock(mu_);
    // After Close nothing is queued, yet the caller still gets kErrKeyframeScan; a false insert
    // means the key is already queued or running.
    if (!ctx_.Done() && scanning_.insert(key).second) {
      queue_.push_back({key, path});
      wake_.notify_all();
    }
  }
  return core::Fail(kErrKeyframeScan);
}

// An existing entry takes the new list and moves to the front; otherwise entries are evicted from
// the back until fewer than kMaxHeld remain, and mem_ and uses_ are always updated together.
void Keyframes::remember(const std::string& key, const std::vector<int64_t>& list) {
  std::lock_guard lock(mu_);
  if (auto it = mem_.find(key); it != mem_.end()) {
    it->second.list = list;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return;
  }
  while (mem_.size() >= kMaxHeld && !uses_.empty()) {
    mem_.erase(uses_.back());
    uses_.pop_back();
  }
  uses_.push_front(key);
  mem_.emplace(key, Held{list, uses_.begin()});
}

core::Result<std::vector<int64_t>> Keyframes::load(const std::string& key) const {
  // An empty dir returns a not-found error, so the caller treats it like an absent file.
  if (dir_.empty()) return core::Fail(core::PathError("open", key + ".json", ENOENT));
  auto text = TRY(ReadCacheFile(dir_ + "/" + key + ".json"));
  std::vector<int64_t> list;
  try {
    auto doc = nlohmann::json::parse(text);
    if (!doc.is_array()) return core::Fail("bad keyframe cache");
    list.reserve(doc.size());
    for (const auto& v : doc) {
      // Rejects strings and fractions such as 1.5.
      if (!v.is_number_integer()) return core::Fail("bad keyframe cache");
      // Values above INT64_MAX, such as 18446744073709551615, would not fit in int64_t.
      if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        return core::Fail("bad keyframe cache");
      }
      list.push_back(v.get<int64_t>());
    }
  } catch (const nlohmann::json::exception&) {
    return core::Fail("bad keyframe cache");
  }
  // Only an empty list is refused here; the count and gap checks are not rerun on cached lists.
  if (list.empty()) return core::Fail("bad keyframe cache");
  return list;
}

// Every failure returns quietly; both callers have already put the list in memory.
void Keyframes::store(const std::string& key, const std::vector<int64_t>& list) const {
  if (dir_.empty()) return;
  std::error_code ec;
  // Permissions are set only on a directory this call created, so an existing one keeps its mode;
  // an error from either call ends the store.
  if (std::filesystem::create_directories(dir_, ec)) {
    std::filesystem::permissions(dir_, std::filesystem::perms(0755), ec);
  }
  if (ec) return;
  std::string data = nlohmann::json(list).dump();
  auto suffix = core::RandomHex(8);
  if (!suffix) return;
  // The random suffix and O_EXCL give each store its own temp file; rename then replaces the cache
  // file in one step, so a reader sees either the old file or the new one, whole.
  const std::string tmp = dir_ + "/" + key + "." + *suffix + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = WriteAll(fd, data).has_value();
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), (dir_ + "/" + key + ".json").c_str()) != 0) ok = false;
  // The temp file is removed on any failure, including a failed rename.
  if (!ok) ::unlink(tmp.c_str());
}

void Keyframes::work() {
  for (;;) {
    Queued next;
    {
      std::unique_lock lock(mu_);
      // Wakes for queued work or on cancellation; a spurious wake rechecks the queue.
      wake_.wait(lock, ctx_.StopToken(), [&] { return !queue_.empty(); });
      if (ctx_.Done()) {
        // Queued scans leave without running.
        for (const auto& q : queue_) scanning_.erase(q.key);
        queue_.clear();
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      scan(next.key, next.path);
    } catch (const std::exception& e) {
      // Nothing thrown leaves the thread; the key may be asked for again.
      log_.Warn("keyframe scan failed", {{"path", next.path}, {"err", e.what()}});
      std::lock_guard lock(mu_);
      scanning_.erase(next.key);
    }
  }
}

void Keyframes::scan(const std::string& key, const std::string& path) {
  // The timeout context is a child of ctx_, so Close also stops a running ffprobe; cancel() right
  // after the run releases its timer.
  auto [ctx, cancel] = core::Context::WithTimeout(ctx_, kScanLimit);
  const auto began = core::Context::Clock::now();
  auto list = fromPackets(ctx, path);
  cancel();
  if (!list) {
    // A failure while closing is expected and is not logged.
    if (!ctx_.Done()) log_.Warn("keyframe scan failed", {{"path", path}, {"err", list.error()}});
  } else {
    // The list is remembered before the key leaves scanning_, so a get in between finds it in
    // memory instead of queuing it again.
    remember(key, *list);
    store(key, *list);
    auto took = std::chrono::round<std::chrono::milliseconds>(core::Context::Clock::now() - began);
    log_.Info("keyframe scan finished", {{"path", path}, {"keyframes", list->size()}, {"took", took}});
  }
  std::lock_guard lock(mu_);
  scanning_.erase(key);
}

core::Result<std::vector<int64_t>> Keyframes::fromPackets(const core::Context& ctx, const std::string& path) const {
  auto list = TRY(probe_.Keyframes(ctx, path));
  // With the 24 h gap, this check mostly asks for at least two distinct keyframes.
  return checkKeyframes(std::move(list), kScanGap);
}

core::Result<std::vector<int64_t>> Keyframes::fromCues(const core::Context& ctx, const std::string& path,
                                                       std::optional<int64_t> start) const {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(core::PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return core::Fail(core::PathError("stat", path, err));
  }
  // The file size from fstat bounds the Matroska reader; the descriptor is closed on every path.
  auto times = matroskaKeyframes(mkvFile(fd, st.st_size));
  ::close(fd);
  if (!times) return core::Fail(times.error());
  int64_t origin = 0;
  if (start) {
    origin = *start;
  } else {
    // Without a known start time, ffprobe is run to get one.
    origin = TRY(probe_.StartTime(ctx, path));
  }
  std::vector<int64_t> list;
  list.reserve(times->size());
  for (int64_t ns : *times) {
    int64_t us = 0;
    // Nanoseconds are truncated to microseconds, then the container start is subtracted with
    // overflow checked; cues at 1 s and 3 s with a start of 1'000'000 µs become {0, 2'000'000}.
    if (__builtin_sub_overflow(ns / 1000, origin, &us)) return core::Fail("mkv: cue time out of range");
    list.push_back(us);
  }
  return checkKeyframes(std::move(list), kCuesGap);
}

}  // namespace pellucine::playback
