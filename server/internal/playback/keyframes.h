// The keyframe index: for a library file, the full ascending list of its video
// keyframe times in microseconds from the container's start. A list comes from
// memory, from a JSON cache file, from a Matroska or WebM file's Cues, or from
// a full ffprobe scan that runs in the background, one file at a time, while
// callers are told to ask again later.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/text.h"
#include "probe/probe.h"

namespace pellucine::playback {

// No list is known yet and a background scan is queued or running.
inline constexpr core::Code kErrKeyframeScan{"keyframe scan in progress"};

// The cache key of one version of a file: 24 hex digits of SHA-256 over path,
// NUL, size, NUL, the stored modification-time text.
std::string keyframesKey(std::string_view path, int64_t size, std::string_view mtime);

// Sorts the list and drops repeats; fails with fewer than two keyframes or
// with two neighbours further apart than max_gap.
core::Result<std::vector<int64_t>> checkKeyframes(std::vector<int64_t> list, core::Duration max_gap);

class Keyframes {
 public:
  // An empty dir turns the cache files off; ffprobe runs are recorded with
  // tracking when given (not owned).
  Keyframes(std::string ffprobe, std::string dir, core::Logger log, const ffexec::Tracker* tracking = nullptr);
  // Closes.
  ~Keyframes();
  Keyframes(const Keyframes&) = delete;
  Keyframes& operator=(const Keyframes&) = delete;

  // The keyframe list of one version of a file, or kErrKeyframeScan while
  // its background scan is queued or running.
  core::Result<std::vector<int64_t>> Get(const core::Context& ctx, const std::string& path, int64_t size,
                                         const std::string& mtime);
  // The same, with the container's start time known, so that a Cues read
  // needs no ffprobe run.
  core::Result<std::vector<int64_t>> GetFrom(const core::Context& ctx, const std::string& path, int64_t size,
                                             const std::string& mtime, int64_t start_us);
  // Ends the service: queued scans leave without running, a running scan's
  // ffprobe is killed; returns once the scan thread has ended. Idempotent.
  void Close();

 private:
  struct Held {
    std::vector<int64_t> list;
    std::list<std::string>::iterator use;  // place in uses_
  };
  struct Queued {
    std::string key;
    std::string path;
  };

  core::Result<std::vector<int64_t>> get(const core::Context& ctx, const std::string& path, int64_t size,
                                         const std::string& mtime, std::optional<int64_t> start);
  void remember(const std::string& key, const std::vector<int64_t>& list);
  core::Result<std::vector<int64_t>> load(const std::string& key) const;
  void store(const std::string& key, const std::vector<int64_t>& list) const;
  void scan(const std::string& key, const std::string& path);
  core::Result<std::vector<int64_t>> fromCues(const core::Context& ctx, const std::string& path,
                                              std::optional<int64_t> start) const;
  core::Result<std::vector<int64_t>> fromPackets(const core::Context& ctx, const std::string& path) const;
  // The scan thread: runs queued scans one at a time until the service ends.
  void work();

  probe::Prober probe_;
  std::string dir_;
  core::Logger log_;

  std::mutex mu_;  // guards everything below but the context and the thread
  std::condition_variable_any wake_;
  std::unordered_map<std::string, Held> mem_;
  std::list<std::string> uses_;  // keys of mem_, most recently used first
  std::unordered_set<std::string> scanning_;  // queued or running
  std::deque<Queued> queue_;

  core::Context ctx_;
  core::CancelFunc cancel_;
  std::once_flag closed_;
  std::jthread worker_;  // last: started once everything else exists
};

// The index service of a server.
std::shared_ptr<Keyframes> NewKeyframes(std::string ffprobe, std::string dir, core::Logger log,
                                        const ffexec::Tracker* tracking = nullptr);

}  // namespace pellucine::playback
