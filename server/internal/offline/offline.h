// Downloads for offline use: who may download (a server-wide setting), the
// identifier of a new download, and the in-memory table of transfers in
// progress that the activity pages show.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"

namespace pellucine::offline {

inline constexpr std::string_view kAccessKey = "offline.access";
inline constexpr std::string_view kAdmins = "admins";
inline constexpr std::string_view kEveryone = "everyone";
inline constexpr std::string_view kNone = "none";

inline constexpr core::Code kErrBadAccess{"access is none, admins or everyone"};

// What Access and SetAccess need of the settings store.
template <class S>
concept SettingsStore = requires(S& s, const core::Context& ctx, const std::string& k) {
  { s.Get(ctx, k, k) } -> std::convertible_to<core::Result<std::string>>;
  { s.Set(ctx, k, k) } -> std::convertible_to<core::Status>;
};

// The stored rule when it is "everyone" or "none"; "admins" in every other
// case (no store, nothing stored, a failed read, any other text).
template <SettingsStore S>
std::string Access(const core::Context& ctx, S* store) {
  if (!store) return std::string(kAdmins);
  auto v = store->Get(ctx, std::string(kAccessKey), "");
  if (v && (*v == kEveryone || *v == kNone)) return *v;
  return std::string(kAdmins);
}

// Stores "everyone", "admins" or "none"; anything else is refused with
// kErrBadAccess and nothing is stored.
template <SettingsStore S>
core::Status SetAccess(const core::Context& ctx, S& store, std::string_view value) {
  if (value != kEveryone && value != kAdmins && value != kNone) return core::Fail(kErrBadAccess);
  return store.Set(ctx, std::string(kAccessKey), std::string(value));
}

bool Allowed(std::string_view rule, bool is_admin);

// 16 characters of a-z and 2-7 from 10 secure random bytes.
core::Result<std::string> NewID();

// What the caller knows about one transfer, refreshed on every report.
struct Info {
  std::string Record;  // the offline download's id, the table's key
  int64_t UserID = 0;
  std::string UserName;
  std::string DeviceName;
  int64_t FileID = 0;
  std::string Item;
  std::string Quality;
  std::string Mode;
  std::string Network;
  std::string IP;
  std::string SessionID;
  std::string Encoder;
  int64_t SizeBytes = 0;
  bool Estimated = false;
};

struct Transfer : Info {
  core::TimePoint StartedAt{};
  core::TimePoint LastSeenAt{};
  int64_t BytesSent = 0;
  int64_t Bandwidth = 0;  // bits per second, filled in by List
  double Progress = 0;    // 0 to 1, never decreasing
};

class Transfers {
 public:
  explicit Transfers(const core::Clock* clock = nullptr);

  // Records a report of n bytes sent now and the progress so far.
  void Add(int64_t n, double progress, const Info& info);
  void Forget(const std::string& record);
  // The transfers seen within the last minute (all users for 0), oldest first.
  std::vector<Transfer> List(int64_t user_id);

 private:
  struct Entry {
    Transfer t;
    std::array<int64_t, 30> buckets{};
    std::array<int64_t, 30> stamps{};
  };
  void PruneLocked(core::TimePoint now);

  const core::Clock& clock_;
  std::mutex mu_;
  std::unordered_map<std::string, Entry> m_;
};

}  // namespace pellucine::offline
