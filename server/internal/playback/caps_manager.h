// Capability detection in the background: the cached result of the last run is
// served at once when it still fits, software defaults stand while nothing
// better is known, callers may wait a bounded time for the first result, and a
// newer detection supersedes an older one. Also keeps the last GPU adapter
// inventory where the platform has an adapter scanner.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/task_group.h"
#include "core/log.h"
#include "hwdevice/inventory.h"
#include "playback/capabilities.h"

namespace pellucine::playback {

class CapsManager {
 public:
  using DetectFunc = std::function<Capabilities(const core::Context&, const std::string& ffmpeg,
                                                const std::string& pref, std::optional<int64_t> device,
                                                const core::Logger&)>;
  using KeyFunc = std::function<capsKey(const core::Context&, const std::string& ffmpeg, const std::string& pref,
                                        std::optional<int64_t> device)>;

  struct Options {
    DetectFunc detect;  // DetectOnDevice when empty
    KeyFunc key;        // capsKeyForDevice when empty
    std::chrono::nanoseconds wait_limit = std::chrono::seconds(30);
    const ffexec::Tracker* tracking = nullptr;  // records the default detection's runs; not owned
  };

  // parent is the engine's context: when it ends no new detection starts.
  CapsManager(const core::Context& parent, std::string ffmpeg, core::Logger log);
  CapsManager(const core::Context& parent, std::string ffmpeg, core::Logger log, Options options);
  // Stops and joins every detection.
  ~CapsManager();
  CapsManager(const CapsManager&) = delete;
  CapsManager& operator=(const CapsManager&) = delete;

  // Starts a new detection and returns at once. An empty path keeps the cache
  // file of an earlier call.
  void detectInBackground(const std::string& pref, std::optional<int64_t> device, const std::string& path,
                          bool cache_allowed);
  // The capabilities, after waiting at most the wait limit for the current detection.
  Capabilities CapabilitiesContext(const core::Context& ctx) const;
  // A copy of the current capabilities, without waiting.
  Capabilities currentCaps() const;
  void SetAdapterScanner(hwdevice::Scanner scanner);
  std::optional<hwdevice::Inventory> HardwareAdapters() const;
  // How many callers wait in CapabilitiesContext now (for diagnostics and tests).
  int Waiting() const { return waiting_.load(); }
  // Ends the manager's context and waits for running detections.
  void Stop();

 private:
  struct Ready;

  uint64_t newDetectionLocked();
  bool setCaps(uint64_t gen, const Capabilities& caps);
  bool setAdapters(uint64_t gen, const hwdevice::Inventory& inv);
  void run(uint64_t gen, core::Context ctx, std::string pref, std::optional<int64_t> device, bool cache_allowed,
           std::string path, hwdevice::Scanner scanner);

  core::Context ctx_;
  core::CancelFunc cancel_;
  std::string ffmpeg_;
  core::Logger log_;
  Options opts_;

  mutable std::mutex capsMu;
  Capabilities caps;
  std::shared_ptr<Ready> capsReady;
  uint64_t capsGen = 0;
  core::CancelFunc capsCancel;
  std::string capsFile;
  hwdevice::Scanner adapterScan;
  std::optional<hwdevice::Inventory> adapters;
  mutable std::atomic<int> waiting_{0};  // the running detections (the wait group)
  // The detections' threads; declared last, so they are joined before the rest goes.
  core::TaskGroup tasks_;
};

}  // namespace pellucine::playback
