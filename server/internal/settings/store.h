// The key-value store for what the owner changes at run time: one text value
// per text key in the settings table. Plain reads and writes for every
// subsystem, typed ones for the keys owned here (hardware preference, server
// identity and name, remote upload policy). No cache: every read asks the
// database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/context.h"
#include "core/error.h"
#include "db/db.h"
#include "db/queries_settings.h"

namespace pellucine::settings {

inline constexpr std::string_view kHWAccelKey = "transcode.hwaccel";
inline constexpr std::string_view kDeviceKey = "transcode.device";
inline constexpr std::string_view kServerIDKey = "server.id";
inline constexpr std::string_view kServerNameKey = "server.name";
inline constexpr std::string_view kUploadKey = "network.upload";

inline constexpr int64_t kMaxUploadBps = 1000000000000;

// A typed read: always a usable value, with the error that made it a fallback.
template <class T>
struct Read {
  T Value;
  std::optional<core::Error> Err;
};

// The remote upload policy, stored as {"bps":…,"enforce":…}.
struct UploadPreference {
  int64_t Bps = 0;  // bits per second; 0: no limit
  bool Enforce = false;
  core::Status Validate() const;
  friend bool operator==(const UploadPreference&, const UploadPreference&) = default;
};

struct HardwareChoice {
  std::string Backend;
  std::optional<int64_t> Device;  // absent: the backend's default device
  friend bool operator==(const HardwareChoice&, const HardwareChoice&) = default;
};

// The two keys of a sign-in check provider's site and secret keys.
std::pair<std::string, std::string> ChallengeKeys(std::string_view provider);

// The host name without a trailing "." and ".local"; "Pellucine" for none,
// "localhost" or a container id.
std::string DefaultServerName();
// DefaultServerName for a given host name (absent: the lookup failed).
std::string ServerNameFromHost(std::optional<std::string> host);

class Store {
 public:
  explicit Store(db::SettingsQueries q) : q_(q) {}

  // The stored value, or def when the key has no row; other failures are errors.
  core::Result<std::string> Get(const core::Context& ctx, const std::string& key, const std::string& def) const;
  // Stores a non-empty value (stamping updated_at); an empty one deletes the key.
  core::Status Set(const core::Context& ctx, const std::string& key, const std::string& value) const;
  // Set for every pair, in one transaction: all or nothing.
  core::Status SetMany(const core::Context& ctx, const std::map<std::string, std::string>& values) const;

  // The effective transcoding hardware: stored choices win; a configured
  // device applies only to the configured backend.
  Read<HardwareChoice> HardwarePreference(const core::Context& ctx, const std::string& configured_backend,
                                          std::optional<int64_t> configured_device) const;
  // Checks the pair against the hardware rules and stores both keys in one
  // transaction on handle (an empty backend is stored, not deleted).
  core::Status SetHardwarePreference(const core::Context& ctx, db::DB& handle, const std::string& backend,
                                     std::optional<int64_t> device) const;

  // The server's identifier, made once: concurrent first calls agree.
  core::Result<std::string> ServerID(const core::Context& ctx) const;
  // The stored name, else DefaultServerName(); never fails.
  std::string ServerName(const core::Context& ctx) const;

  // The stored upload policy, or the configured one when nothing valid is stored.
  Read<UploadPreference> Upload(const core::Context& ctx, const UploadPreference& configured) const;
  core::Status SetUpload(const core::Context& ctx, const UploadPreference& pref) const;

 private:
  mutable db::SettingsQueries q_;  // a handle wrapper; its methods are not const
};

}  // namespace pellucine::settings
