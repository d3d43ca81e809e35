/*
 * Paces response bodies with token buckets and keeps reservations and delivery statistics, all
 * under mu_. Wrap registers a flow for a key and returns a Writer. Each Write splits data into
 * pieces and calls Take, which refills a shared bucket at the configured rate and the flow's
 * bucket at its share, then deducts from both or sleeps. Update, Begin and End change the shares
 * and fire changed_ to wake sleepers, and Record fills a 32-slot per-second ring that Snapshot
 * averages.
 */
#include "upload/limiter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace pellucine::upload {

namespace {

int64_t UnixSeconds(core::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Nanoseconds to move deficit bytes at rate bits per second, rounded up.
int64_t WaitFor(double deficit, int64_t rate) {
  // Example: 16384 bytes short at 1000000 bps is 131072 bits, 0.131072 s, so 131072000 ns. Take
  // calls it only with bps_ above 0 and flow rates of at least 1.
  if (deficit <= 0) return 0;
  return static_cast<int64_t>(std::ceil(deficit * 8 / static_cast<double>(rate) * 1e9));
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Snapshot& s) {
  j = nlohmann::ordered_json{
      {"configuredBps", s.ConfiguredBps}, {"reservedBps", s.ReservedBps},
      {"deliveredBps", s.DeliveredBps},   {"enforcing", s.Enforcing},
      {"deliveredBytes", s.DeliveredBytes}, {"pacedBytes", s.PacedBytes},
      {"waitNanos", s.WaitNanos},         {"activeViews", s.ActiveViews},
      {"activeDownloads", s.ActiveDownloads}, {"generation", s.Generation},
      {"policyRevision", s.PolicyRevision},
  };
}

Limiter::Limiter(int64_t bps, bool enforce, const core::WaitClock* clock)
    : clock_(clock ? *clock : core::SystemWaitClock::Instance()) {
  started_ = clock_.Now();
  // Update sets the initial policy, so generation and policy revision both start at 1.
  Update(bps, enforce);
}

void Limiter::FireChangedLocked() {
  // Stopping the current source wakes every Take sleeping on it, and a fresh source serves later
  // waits. Callers hold mu_.
  changed_->request_stop();
  changed_ = std::make_shared<std::stop_source>();
}

void Limiter::Update(int64_t bps, bool enforce) {
  std::lock_guard lock(mu_);
  // Negative limits become 0, meaning no limit.
  bps_ = std::max<int64_t>(bps, 0);
  enforce_ = enforce;
  ++generation_;
  ++policy_revision_;
  // Resetting a bucket's time makes its next refill start full, so a new policy begins with a
  // fresh burst; reservations are kept.
  all_ = Bucket{};
  for (auto& [key, f] : flows_) f.bucket = Bucket{};
  FireChangedLocked();
}

Snapshot Limiter::Snapshot() const {
  std::lock_guard lock(mu_);
  upload::Snapshot s;
  s.ConfiguredBps = bps_;
  s.Enforcing = enforce_;
  s.DeliveredBytes = delivered_;
  s.PacedBytes = paced_;
  s.WaitNanos = wait_nanos_;
  s.Generation = generation_;
  s.PolicyRevision = policy_revision_;
  auto now = clock_.Now();
  // The window is the whole seconds since construction, clamped to 1–30, so the 32-slot ring still
  // holds every second inside it.
  int64_t w = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
  w = std::clamp<int64_t>(w, 1, 30);
  int64_t now_sec = UnixSeconds(now);
  for (size_t i = 0; i < sec_.size(); ++i) {
    int64_t age = now_sec - sec_[i];
    // Each slot from the last w seconds contributes bytes*8/w, truncated. Ten seconds after start
    // with 5000 bytes in each slot, w is 10 and each slot adds 4000, giving 40000 bps.
    if (age >= 0 && age < w) s.DeliveredBps += bytes_[i] * 8 / w;
  }
  for (const auto& [key, r] : reservations_) s.ReservedBps += r.bps;
  s.ActiveViews = views_;
  s.ActiveDownloads = downloads_;
  return s;
}

int64_t Limiter::Available(const std::string& key) const {
  std::lock_guard lock(mu_);
  // 0 means there is nothing to check: not enforcing, or no limit.
  if (!enforce_ || bps_ <= 0) return 0;
  int64_t others = 0;
  for (const auto& [k, r] : reservations_) {
    // The key's own reservation is left out because reserving again under the key replaces it.
    if (k != key) others += r.bps;
  }
  return std::max<int64_t>(bps_ - others, 0);
}

core::Result<std::function<void()>> Limiter::Reserve(const std::string& key, int64_t bps) {
  std::lock_guard lock(mu_);
  // An empty key or a non-positive rate reserves nothing and returns a release that does nothing.
  if (key.empty() || bps <= 0) return std::function<void()>([] {});
  std::optional<Reservation> previous;
  if (auto it = reservations_.find(key); it != reservations_.end()) previous = it->second;
  int64_t others = 0;
  for (const auto& [k, r] : reservations_) {
    if (k != key) others += r.bps;
  }
  // bps_ - bps < others tests others + bps > bps_ without the addition. With bps_ 10000000 and
  // others 6000000, a request for 5000000 is refused and one for 4000000 is admitted. When not
  // enforcing or unlimited, every request is recorded.
  if (enforce_ && bps_ > 0 && (bps > bps_ || bps_ - bps < others)) return core::Fail(kErrNoRoom);
  ++generation_;
  // The serial ties the release function to this one reservation.
  const uint64_t serial = generation_;
  reservations_[key] = Reservation{bps, serial};
  // The release captures this, so it must run while the limiter still exists.
  return std::function<void()>([this, key, serial, previous] {
    std::lock_guard lock(mu_);
    auto it = reservations_.find(key);
    // A later Reserve or Release of the key replaced or removed the entry, so this release leaves
    // it alone.
    if (it == reservations_.end() || it->second.serial != serial) return;
    if (previous) {
      // The restored reservation keeps its own serial, so its own release still works.
      it->second = *previous;
    } else {
      reservations_.erase(it);
    }
    ++generation_;
  });
}

void Limiter::Release(const std::string& key) {
  std::lock_guard lock(mu_);
  // Unlike a release function, this removes the entry whatever its serial.
  if (reservations_.erase(key) > 0) ++generation_;
}

void Limiter::Begin(const std::string& key, bool download) {
  std::lock_guard lock(mu_);
  auto [it, fresh] = flows_.try_emplace(key);
  // A flow's first request fixes whether it counts as a download; views_ and downloads_ count
  // flows, not requests.
  if (fresh) {
    it->second.download = download;
    ++(download ? downloads_ : views_);
  }
  ++it->second.requests;
  ++generation_;
  // The shares depend on these counts, so sleeping writers wake and recompute.
  FireChangedLocked();
}

void Limiter::End(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = flows_.find(key);
  // An unknown key, such as one whose flow has already ended, is ignored.
  if (it == flows_.end()) return;
  if (--it->second.requests <= 0) {
    --(it->second.download ? downloads_ : views_);
    flows_.erase(it);
  }
  ++generation_;
  FireChangedLocked();
}

std::pair<std::unique_ptr<Writer>, std::function<void()>> Limiter::Wrap(core::Writer& w, const core::Context& ctx,
                                                                        const std::string& key, bool download) {
  Begin(key, download);
  auto ended = std::make_shared<std::once_flag>();
  // The shared once_flag makes all copies of the end function together call End at most once.
  std::function<void()> end = [this, key, ended] { std::call_once(*ended, [&] { End(key); }); };
  return {std::unique_ptr<Writer>(new Writer(w, *this, ctx, key)), std::move(end)};
}

void Limiter::Refill(Bucket& b, int64_t rate_bps, core::TimePoint now) {
  if (b.last == core::TimePoint{}) {
    // A bucket that was never refilled starts full at kBucketBytes.
    b.tokens = kBucketBytes;
  } else {
    // A wall clock stepping back adds nothing rather than taking tokens away.
    double secs = std::max<double>(0, std::chrono::duration<double>(now - b.last).count());
    // Adds rate_bps/8 bytes per elapsed second, capped at kBucketBytes; at 8000000 bps, 10 ms adds
    // 10000 bytes.
    b.tokens = std::min(kBucketBytes, b.tokens + secs * static_cast<double>(rate_bps) / 8);
  }
  b.last = now;
}

int64_t Limiter::FlowRateLocked(const Flow& f) const {
  const int64_t l = bps_;
  int64_t rate;
  if (!f.download) {
    // Views share nine tenths of the limit while any download is active, otherwise all of it.
    // Downloads share the whole limit only when no view is active, otherwise one tenth. At
    // 10000000 bps with two views and one download, each view gets 4500000 and the download
    // 1000000. The floor of 1 keeps WaitFor from dividing by 0.
    rate = (downloads_ > 0 ? l - l / 10 : l) / std::max(views_, 1);
  } else if (views_ == 0) {
    rate = l / std::max(downloads_, 1);
  } else {
    rate = l / 10 / std::max(downloads_, 1);
  }
  return std::max<int64_t>(rate, 1);
}

core::Status Limiter::Take(const core::Context& ctx, const std::string& key, size_t n) {
  const double need = static_cast<double>(n);
  for (;;) {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    std::shared_ptr<std::stop_source> changed;
    int64_t wait_ns;
    {
      std::lock_guard lock(mu_);
      auto it = flows_.find(key);
      // A key without a flow, a limiter that is not enforcing, or one with no limit writes without
      // pacing.
      if (it == flows_.end() || !enforce_ || bps_ <= 0) return {};
      Flow& f = it->second;
      const auto now = clock_.Now();
      const int64_t rate = FlowRateLocked(f);
      Refill(all_, bps_, now);
      Refill(f.bucket, rate, now);
      // A piece must fit both the shared bucket and its flow's bucket, and neither holds more than
      // kBucketBytes; Writer keeps pieces at kPiece, within that.
      if (all_.tokens >= need && f.bucket.tokens >= need) {
        all_.tokens -= need;
        f.bucket.tokens -= need;
        paced_ += static_cast<int64_t>(n);
        return {};
      }
      // Sleeps for the longer of the two deficits, and for at least 1 microsecond.
      wait_ns = std::max({WaitFor(need - all_.tokens, bps_), WaitFor(need - f.bucket.tokens, rate), int64_t{1000}});
      // The current changed_ is copied under the lock so that a later FireChangedLocked wakes this
      // sleep.
      changed = changed_;
    }
    const auto start = clock_.Now();
    {
      std::stop_source wake;
      // A stop callback registered on an already stopped token runs at once, so a cancelled
      // context or an already fired change ends the sleep immediately.
      std::stop_callback on_ctx(ctx.StopToken(), [&] { wake.request_stop(); });
      std::stop_callback on_change(changed->get_token(), [&] { wake.request_stop(); });
      clock_.Sleep(std::chrono::nanoseconds(wait_ns), wake.get_token());
    }
    if (auto err = ctx.Err()) return std::unexpected(*err);
    const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now() - start).count();
    std::lock_guard lock(mu_);
    // Waiting time is summed, with a clock stepping back counting as zero, and the loop tries
    // again.
    wait_nanos_ += std::max<int64_t>(waited, 0);
  }
}

void Limiter::Record(size_t n) {
  std::lock_guard lock(mu_);
  delivered_ += static_cast<int64_t>(n);
  const int64_t now_sec = UnixSeconds(clock_.Now());
  // The slot is the second modulo 32, kept non-negative for times before the epoch; a slot that
  // holds an older second is reset first.
  const size_t slot = static_cast<size_t>(((now_sec % 32) + 32) % 32);
  if (sec_[slot] != now_sec) {
    sec_[slot] = now_sec;
    bytes_[slot] = 0;
  }
  bytes_[slot] += static_cast<int64_t>(n);
}

core::Result<size_t> Writer::Write(std::string_view p) {
  size_t written = 0;
  while (written < p.size()) {
    std::string_view piece = p.substr(written, kPiece);
    // Tokens for the whole piece are taken before it is written.
    if (auto st = limiter_.Take(ctx_, key_, piece.size()); !st) return std::unexpected(std::move(st).error());
    auto n = w_.Write(piece);
    if (!n) return std::unexpected(std::move(n).error());
    // Only the bytes the underlying writer accepted are recorded and counted.
    limiter_.Record(*n);
    written += *n;
    written_ += static_cast<int64_t>(*n);
    // A short write stops with an error, while Written() still counts the bytes that went through.
    if (*n < piece.size()) return core::Fail("short write");
  }
  return written;
}

std::pair<int64_t, core::Status> Writer::ReadFrom(core::Reader& r) {
  const int64_t start = written_;
  // Write splits each full 32 KiB read into two paced pieces.
  char buf[32768];
  for (;;) {
    auto n = r.Read(buf);
    // Each return reports the bytes written during this call, also on error; a read of 0 bytes is
    // the end.
    if (!n) return {written_ - start, std::unexpected(std::move(n).error())};
    if (*n == 0) return {written_ - start, {}};
    if (auto w = Write(std::string_view(buf, *n)); !w) return {written_ - start, std::unexpected(std::move(w).error())};
  }
}

}  // namespace pellucine::upload
