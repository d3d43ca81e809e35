/*
 * Runs capability detection on background tasks and publishes each result under a generation
 * number, so that a newer detection makes everything an older one would store fail.
 * detectInBackground resets the record to software defaults, starts run on tasks_, and run
 * publishes a cached record first, then the adapter inventory, then the fresh result, which it
 * also writes to the cache. Every shared field is guarded by capsMu. Callers of
 * CapabilitiesContext wait on the current Ready signal, which is closed by the first result of its
 * generation, by a newer detection, or left closed when no detection has started yet.
 */
#include "playback/caps_manager.h"

#include <condition_variable>

#include "hwdevice/device.h"
#include "playback/detect.h"

namespace pellucine::playback {

// A signal closed once a generation has a result.
struct CapsManager::Ready {
  // Guards closed and is the mutex the waiters' condition variable sleeps on.
  std::mutex mu;
  std::condition_variable_any cv;
  bool closed = false;

  void Close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    cv.notify_all();
  }
  // Taking and releasing the mutex before notifying means a waiter that has checked its predicate
  // but not yet blocked cannot miss this wake-up.
  void Wake() {
    { std::lock_guard lock(mu); }
    cv.notify_all();
  }
};

CapsManager::CapsManager(const core::Context& parent, std::string ffmpeg, core::Logger log)
    : CapsManager(parent, std::move(ffmpeg), std::move(log), Options{}) {}

CapsManager::CapsManager(const core::Context& parent, std::string ffmpeg, core::Logger log, Options options)
    : ffmpeg_(std::move(ffmpeg)), log_(std::move(log)), opts_(std::move(options)) {
  std::tie(ctx_, cancel_) = core::Context::WithCancel(parent);
  if (!opts_.detect) {
    opts_.detect = [t = opts_.tracking](const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                                        std::optional<int64_t> device, const core::Logger& log) {
      return DetectOnDevice(ctx, ffmpeg, pref, device, log, t);
    };
  }
  if (!opts_.key) {
    opts_.key = [t = opts_.tracking](const core::Context& ctx, const std::string& ffmpeg, const std::string& pref,
                                     std::optional<int64_t> device) { return capsKeyForDevice(ctx, ffmpeg, pref, device, t); };
  }
  capsReady = std::make_shared<Ready>();
  // Starts closed, so CapabilitiesContext returns the empty record at once before any detection
  // has begun.
  capsReady->closed = true;
}

CapsManager::~CapsManager() { Stop(); }

void CapsManager::Stop() {
  {
    std::lock_guard lock(capsMu);
    // Cancelling under capsMu pairs with the Done check in detectInBackground, so no detection can
    // start after Stop has cancelled the context.
    cancel_();
  }
  // Outside the lock: a finishing detection takes it to store its result.
  tasks_.WaitAll();
  tasks_.JoinFinished();
}

uint64_t CapsManager::newDetectionLocked() {
  // Raising the generation makes setCaps and setAdapters of every older run return false from here
  // on.
  ++capsGen;
  capsCancel();
  // Waiters of the superseded detection wake now; they read the record after this lock is
  // released, and by then it holds the defaults set below.
  if (!capsReady->closed) capsReady->Close();
  return capsGen;
}

void CapsManager::detectInBackground(const std::string& pref, std::optional<int64_t> device,
                                     const std::string& path, bool cache_allowed) {
  std::lock_guard lock(capsMu);
  if (ctx_.Done()) return;
  uint64_t gen = newDetectionLocked();
  caps = defaultCaps();
  caps.FFmpeg = ffmpeg_;
  caps.Encoders = {};
  capsReady = std::make_shared<Ready>();
  // Copies of the file and the scanner are taken under the lock, so run never reads these shared
  // fields.
  if (!path.empty()) capsFile = path;
  auto [dctx, dcancel] = core::Context::WithCancel(ctx_);
  capsCancel = dcancel;
  std::optional<int64_t> index = hwdevice::Index(device);
  // With a scanner, the last known adapters stay visible but are marked as being checked; before
  // the first scan a supported, empty inventory stands.
  if (adapterScan) {
    hwdevice::Inventory inv;
    if (adapters) {
      inv = adapters->Clone();
    } else {
      inv.Supported = true;
    }
    inv.Checking = true;
    adapters = inv;
  }
  std::string file = capsFile;
  hwdevice::Scanner scanner = adapterScan;
  // Starting joins the detections that have finished, so the group stays small.
  tasks_.Start("detect", [this, gen, dctx, dcancel, pref, index, cache_allowed, file, scanner](const core::Context&) {
    run(gen, dctx, pref, index, cache_allowed, file, scanner);
    dcancel();
  });
}

void CapsManager::run(uint64_t gen, core::Context ctx, std::string pref, std::optional<int64_t> device,
                      bool cache_allowed, std::string path, hwdevice::Scanner scanner) {
  // The key is computed even when the cache is not read, because the fresh result is stored under
  // it.
  capsKey key = opts_.key(ctx, ffmpeg_, pref, device);
  if (cache_allowed) {
    if (auto cached = loadCaps(path, key)) {
      // Publishing the cached record closes Ready, so waiters get it at once while detection goes
      // on.
      if (setCaps(gen, *cached)) logCaps(log_, "transcoder (from last detection; detecting again)", *cached);
    }
  }
  if (scanner) {
    hwdevice::Inventory inv = scanner(ctx);
    if (ctx.Done()) {
      hwdevice::Inventory empty;
      // A cancelled scan publishes no adapters but keeps whether the platform supports them.
      empty.Supported = inv.Supported;
      setAdapters(gen, empty);
      return;
    }
    inv.Checking = false;
    setAdapters(gen, inv);
  }
  Capabilities result = opts_.detect(ctx, ffmpeg_, pref, device, log_);
  if (ctx.Done()) {
    // On cancellation whatever stands (a cached record or the defaults) is republished, only to
    // close Ready for the current generation's waiters; a superseded run's call fails.
    setCaps(gen, currentCaps());
    return;
  }
  if (setCaps(gen, result)) {
    logCaps(log_, "transcoder", result);
    // The cache is written only when this run is still current, so a superseded result never
    // reaches the file.
    storeCaps(path, key, result);
  }
}

bool CapsManager::setCaps(uint64_t gen, const Capabilities& c) {
  std::lock_guard lock(capsMu);
  if (gen != capsGen) return false;
  caps = c;
  if (!capsReady->closed) capsReady->Close();
  return true;
}

bool CapsManager::setAdapters(uint64_t gen, const hwdevice::Inventory& inv) {
  std::lock_guard lock(capsMu);
  if (gen != capsGen) return false;
  adapters = inv.Clone();
  return true;
}

Capabilities CapsManager::CapabilitiesContext(const core::Context& ctx) const {
  std::shared_ptr<Ready> ready;
  {
    std::lock_guard lock(capsMu);
    // The signal is copied under capsMu; a later detection replaces capsReady but closes this one,
    // so the wait still ends.
    ready = capsReady;
  }
  // These callbacks wake the wait when the caller's context or the manager's context ends.
  auto r1 = ctx.OnDone([ready] { ready->Wake(); });
  auto r2 = ctx_.OnDone([ready] { ready->Wake(); });
  bool timed_out = false;
  {
    std::unique_lock lock(ready->mu);
    ++waiting_;
    struct Leave {
      std::atomic<int>& n;
      ~Leave() { --n; }
    } leave{waiting_};
    // wait_for with a predicate returns false only when the limit passed with none of the three
    // conditions true; an ended caller context returns true at once, so no warning is logged.
    timed_out = !ready->cv.wait_for(lock, opts_.wait_limit,
                                    [&] { return ready->closed || ctx.Done() || ctx_.Done(); });
  }
  if (timed_out) log_.Warn("encoder detection is taking long; using software defaults meanwhile");
  return currentCaps();
}

Capabilities CapsManager::currentCaps() const {
  std::lock_guard lock(capsMu);
  Capabilities c = caps;
  // The stored device goes through hwdevice::Index, as the requested device does when a detection
  // starts.
  c.Device = hwdevice::Index(c.Device);
  return c;
}

void CapsManager::SetAdapterScanner(hwdevice::Scanner scanner) {
  std::lock_guard lock(capsMu);
  adapterScan = std::move(scanner);
}

std::optional<hwdevice::Inventory> CapsManager::HardwareAdapters() const {
  std::lock_guard lock(capsMu);
  if (!adapters) return std::nullopt;
  // A copy is returned, so the caller holds no reference into state that detections replace.
  return adapters->Clone();
}

}  // namespace pellucine::playback
