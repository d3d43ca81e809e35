// Shares the server's remote upload bandwidth between the streams that leave
// the home network. Reservations admit or refuse remote playbacks by their
// expected bit rate; a pacing Writer holds response bodies back with token
// buckets so views share the line fairly and downloads take a tenth of it
// while anyone watches.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "core/byte_io.h"
#include "core/context.h"
#include "core/error.h"
#include "core/wait_clock.h"

namespace pellucine::upload {

inline constexpr core::Code kErrNoRoom{"remote upload limit cannot carry another stream"};

// What the settings and activity pages show.
struct Snapshot {
  int64_t ConfiguredBps = 0;
  int64_t ReservedBps = 0;
  int64_t DeliveredBps = 0;
  bool Enforcing = false;
  int64_t DeliveredBytes = 0;
  int64_t PacedBytes = 0;
  int64_t WaitNanos = 0;
  int64_t ActiveViews = 0;
  int64_t ActiveDownloads = 0;
  uint64_t Generation = 0;
  // Changes only when the configured policy changes.
  uint64_t PolicyRevision = 0;
};

// {"configuredBps":…, …, "policyRevision":…} in that order.
void to_json(nlohmann::ordered_json& j, const Snapshot& s);

class Limiter;

// A response body written through the limiter. Wrap it around the body
// writer of an HTTP response; the underlying writer must outlive it.
class Writer final : public core::Writer {
 public:
  static constexpr size_t kPiece = 16384;

  // Writes p in pieces of at most 16 KiB, each paced; returns the count
  // written so far with the first error (the request's context error when
  // the client went away, "short write" when the writer took less).
  core::Result<size_t> Write(std::string_view p) override;
  core::Status Flush() override { return w_.Flush(); }
  // Copies r to the end through Write, so copying is paced too.
  std::pair<int64_t, core::Status> ReadFrom(core::Reader& r);
  core::Writer& Unwrap() { return w_; }
  // Bytes passed to the underlying writer so far (also when a Write failed
  // part-way).
  int64_t Written() const { return written_; }

 private:
  friend class Limiter;
  Writer(core::Writer& w, Limiter& l, core::Context ctx, std::string key)
      : w_(w), limiter_(l), ctx_(std::move(ctx)), key_(std::move(key)) {}
  core::Writer& w_;
  Limiter& limiter_;
  core::Context ctx_;
  std::string key_;
  int64_t written_ = 0;
};

class Limiter {
 public:
  static constexpr double kBucketBytes = 32768;

  // bps: bits per second, 0 (or less) for no limit. The clock drives pacing
  // waits and statistics.
  Limiter(int64_t bps, bool enforce, const core::WaitClock* clock = nullptr);
  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  void Update(int64_t bps, bool enforce);
  upload::Snapshot Snapshot() const;

  // Bits per second still free for key: 0 when not enforcing or unlimited.
  int64_t Available(const std::string& key) const;
  // Reserves bps under key (replacing its earlier reservation). The release
  // function puts the earlier reservation back, unless the key was reserved
  // again or released meanwhile.
  core::Result<std::function<void()>> Reserve(const std::string& key, int64_t bps);
  // Drops key's reservation, whatever made it.
  void Release(const std::string& key);

  // A pacing writer over w for one response under key (responses sharing a
  // key share one flow), and the function that ends the response's part of
  // the flow (call it once when done; later calls do nothing).
  std::pair<std::unique_ptr<Writer>, std::function<void()>> Wrap(core::Writer& w, const core::Context& ctx,
                                                                 const std::string& key, bool download);

 private:
  friend class Writer;
  struct Bucket {
    core::TimePoint last{};  // the zero time: never refilled
    double tokens = 0;
  };
  struct Flow {
    Bucket bucket;
    int requests = 0;
    bool download = false;
  };
  struct Reservation {
    int64_t bps = 0;
    uint64_t serial = 0;
  };

  core::Status Take(const core::Context& ctx, const std::string& key, size_t n);
  void Record(size_t n);
  void Begin(const std::string& key, bool download);
  void End(const std::string& key);
  void FireChangedLocked();
  int64_t FlowRateLocked(const Flow& f) const;
  static void Refill(Bucket& b, int64_t rate_bps, core::TimePoint now);

  const core::WaitClock& clock_;
  mutable std::mutex mu_;
  int64_t bps_ = 0;
  bool enforce_ = false;
  uint64_t generation_ = 0;
  uint64_t policy_revision_ = 0;
  std::shared_ptr<std::stop_source> changed_ = std::make_shared<std::stop_source>();
  Bucket all_;
  std::unordered_map<std::string, Flow> flows_;
  int views_ = 0;
  int downloads_ = 0;
  std::unordered_map<std::string, Reservation> reservations_;
  int64_t delivered_ = 0;
  core::TimePoint started_;
  std::array<int64_t, 32> sec_{};
  std::array<int64_t, 32> bytes_{};
  int64_t paced_ = 0;
  int64_t wait_nanos_ = 0;
};

}  // namespace pellucine::upload
