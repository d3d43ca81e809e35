/*
 * Implements the offline-download access check, random download ids, and a mutex-guarded table of
 * transfers keyed by record id. Add folds each report into its entry and into a 30-slot per-second
 * byte ring, and List computes bandwidth from that ring. Both prune entries unseen for over 60 s
 * first.
 */
#include "offline/offline.h"

#include <algorithm>

#include "core/random.h"

namespace pellucine::offline {

namespace {

int64_t UnixSeconds(core::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Maps a Unix second to one of 30 ring slots; adding 30 before the second modulo keeps negative
// seconds in range, so -1 gives 29.
size_t Slot(int64_t sec) { return static_cast<size_t>(((sec % 30) + 30) % 30); }

}  // namespace

bool Allowed(std::string_view rule, bool is_admin) {
  return rule == kEveryone || (rule == kAdmins && is_admin);
}

core::Result<std::string> NewID() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  auto bytes = TRY(core::RandomBytes(10));
  std::string out;
  out.reserve(16);
  uint32_t buffer = 0;
  int bits = 0;
  // Ten bytes (80 bits) make exactly sixteen 5-bit letters with no bits left over; at most 12 bits
  // are pending at once, so the 32-bit buffer holds them.
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      out.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
      bits -= 5;
    }
  }
  return out;
}

Transfers::Transfers(const core::Clock* clock) : clock_(clock ? *clock : core::SystemClock::Instance()) {}

// The caller must hold mu_. An entry whose last report is exactly 60 s old is kept.
void Transfers::PruneLocked(core::TimePoint now) {
  std::erase_if(m_, [&](const auto& kv) { return now - kv.second.t.LastSeenAt > std::chrono::seconds(60); });
}

void Transfers::Add(int64_t n, double progress, const Info& info) {
  std::lock_guard lock(mu_);
  const auto now = clock_.Now();
  PruneLocked(now);
  auto [it, fresh] = m_.try_emplace(info.Record);
  Entry& e = it->second;
  if (fresh) e.t.StartedAt = now;
  // Only the Info part is overwritten, so StartedAt, BytesSent and Progress survive each report.
  static_cast<Info&>(e.t) = info;
  e.t.LastSeenAt = now;
  e.t.BytesSent += n;
  e.t.Progress = std::max(e.t.Progress, std::min(progress, 1.0));
  const int64_t sec = UnixSeconds(now);
  const size_t slot = Slot(sec);
  // A slot stamped with another second holds bytes from 30 s or more ago and is reset before this
  // report is added.
  if (e.stamps[slot] != sec) {
    e.stamps[slot] = sec;
    e.buckets[slot] = 0;
  }
  e.buckets[slot] += n;
}

void Transfers::Forget(const std::string& record) {
  std::lock_guard lock(mu_);
  m_.erase(record);
}

std::vector<Transfer> Transfers::List(int64_t user_id) {
  std::lock_guard lock(mu_);
  const auto now = clock_.Now();
  PruneLocked(now);
  const int64_t now_sec = UnixSeconds(now);
  std::vector<Transfer> out;
  for (const auto& [record, e] : m_) {
    if (user_id != 0 && e.t.UserID != user_id) continue;
    Transfer t = e.t;
    // The window is the transfer's age, at least 1 s so a new transfer never divides by zero, and
    // at most 30 s to match the ring; slots count only if their second lies 0 to 29 s back.
    int64_t window = std::chrono::duration_cast<std::chrono::seconds>(now - t.StartedAt).count();
    window = std::clamp<int64_t>(window, 1, 30);
    int64_t bytes = 0;
    for (size_t i = 0; i < e.stamps.size(); ++i) {
      int64_t age = now_sec - e.stamps[i];
      if (age >= 0 && age < 30) bytes += e.buckets[i];
    }
    t.Bandwidth = bytes * 8 / window;
    out.push_back(std::move(t));
  }
  // Ties on StartedAt fall back to the record id, so the order is the same on every call.
  std::sort(out.begin(), out.end(), [](const Transfer& a, const Transfer& b) {
    return a.StartedAt != b.StartedAt ? a.StartedAt < b.StartedAt : a.Record < b.Record;
  });
  return out;
}

}  // namespace pellucine::offline
