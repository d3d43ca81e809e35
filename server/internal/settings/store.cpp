/*
 * Implements the settings store over the settings queries. Plain reads fall back to a default only
 * when the row is missing, writes treat an empty value as a delete, and multi-key writes run in
 * one transaction. Typed reads build on Get and ListSettings and always return a usable fallback
 * value together with the error that caused it. The default server name comes from the host name,
 * with local suffixes and container ids cleaned away.
 */
#include "settings/store.h"

#include <unistd.h>

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/random.h"
#include "db/errors.h"
#include "hwdevice/device.h"

namespace pellucine::settings {

namespace {

// Shared by Set and SetMany so that a transaction's queries follow the same empty-means-delete
// rule.
core::Status SetWith(db::SettingsQueries& q, const core::Context& ctx, const std::string& key, const std::string& value) {
  if (value.empty()) return q.DeleteSetting(ctx, key);
  return q.SetSetting(ctx, key, value);
}

// Matches 12 to 64 lowercase hex digits; uppercase, any other character, or a shorter or longer
// name is not an id.
bool IsContainerID(std::string_view s) {
  if (s.size() < 12 || s.size() > 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<int64_t> ParseInt(std::string_view s) {
  int64_t v = 0;
  // std::from_chars accepts no leading '+', so it is dropped here. The later empty check refuses a
  // lone "+" and empty text, and the end check refuses trailing text such as "2x".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

}  // namespace

core::Status UploadPreference::Validate() const {
  if (Bps < 0 || Bps > kMaxUploadBps) return core::Fail("remote upload bps must be between 0 and 1000000000000");
  return {};
}

std::pair<std::string, std::string> ChallengeKeys(std::string_view provider) {
  std::string p(provider);
  return {"auth." + p + ".site_key", "auth." + p + ".secret_key"};
}

std::string ServerNameFromHost(std::optional<std::string> host) {
  if (!host) return "Pellucine";
  std::string name = *host;
  // The trailing dot goes first, so "mini.local." also loses ".local". The suffix match is
  // case-sensitive, so "mini.LOCAL" is kept. 6 is the length of ".local".
  if (name.ends_with(".")) name.pop_back();
  if (name.ends_with(".local")) name.resize(name.size() - 6);
  if (name.empty() || IsContainerID(name) || name == "localhost") return "Pellucine";
  return name;
}

std::string DefaultServerName() {
  char buf[256] = {};
  // buf is zeroed and one byte is held back, so the name stays terminated even when gethostname
  // truncates it.
  if (::gethostname(buf, sizeof buf - 1) != 0) return ServerNameFromHost(std::nullopt);
  return ServerNameFromHost(std::string(buf));
}

core::Result<std::string> Store::Get(const core::Context& ctx, const std::string& key, const std::string& def) const {
  auto v = q_.GetSetting(ctx, key);
  if (v) return *v;
  if (v.error().Is(db::kErrNoRows)) return def;
  return std::unexpected(std::move(v).error());
}

core::Status Store::Set(const core::Context& ctx, const std::string& key, const std::string& value) const {
  return SetWith(q_, ctx, key, value);
}

core::Status Store::SetMany(const core::Context& ctx, const std::map<std::string, std::string>& values) const {
  // Every write uses the transaction's own queries, so a failure on any key rolls back the ones
  // before it; an empty map commits nothing.
  return db::Transaction(ctx, q_.db(), [&](db::SettingsQueries& tx) -> core::Status {
    for (const auto& [k, v] : values) TRY(SetWith(tx, ctx, k, v));
    return {};
  });
}

Read<HardwareChoice> Store::HardwarePreference(const core::Context& ctx, const std::string& configured_backend,
                                               std::optional<int64_t> configured_device) const {
  auto rows = q_.ListSettings(ctx);
  // On a read error the configured backend is returned with no device.
  if (!rows) return {{configured_backend, std::nullopt}, std::move(rows).error()};
  std::optional<std::string> stored_backend, stored_device;
  for (const auto& r : *rows) {
    if (r.Key == kHWAccelKey) stored_backend = r.Value;
    if (r.Key == kDeviceKey) stored_device = r.Value;
  }
  // With configured nvenc and 1: nothing stored gives nvenc/1. A stored backend other than nvenc
  // leaves the device at "-1". A stored device replaces either value, whatever the backend.
  std::string backend = stored_backend ? *stored_backend : configured_backend;
  std::string device = "-1";
  if (backend == configured_backend && configured_device && *configured_device != -1) {
    device = std::to_string(*configured_device);
  }
  if (stored_device) device = *stored_device;
  auto n = ParseInt(device);
  // An unreadable device keeps the chosen backend, drops the device and quotes the text in the
  // error.
  if (!n) {
    return {{backend, std::nullopt},
            core::Error::Wrap("stored hardware device", core::Error("strconv.Atoi: parsing " + core::Quote(device) + ": invalid syntax"))};
  }
  if (*n == -1) return {{backend, std::nullopt}, std::nullopt};
  return {{backend, *n}, std::nullopt};
}

core::Status Store::SetHardwarePreference(const core::Context& ctx, db::DB& handle, const std::string& backend,
                                          std::optional<int64_t> device) const {
  // Validation runs before the transaction, so a refused pair writes nothing.
  TRY(hwdevice::Validate(backend, device));
  const std::string device_text = (!device || *device == -1) ? "-1" : std::to_string(*device);
  return db::Transaction(ctx, handle, [&](db::SettingsQueries& tx) -> core::Status {
    TRY(tx.SetSetting(ctx, std::string(kHWAccelKey), backend));
    TRY(tx.SetSetting(ctx, std::string(kDeviceKey), device_text));
    return {};
  });
}

core::Result<std::string> Store::ServerID(const core::Context& ctx) const {
  auto existing = TRY(Get(ctx, std::string(kServerIDKey), ""));
  if (!existing.empty()) return existing;
  auto id = TRY(core::RandomHex(16));
  TRY(q_.AddSetting(ctx, std::string(kServerIDKey), id));
  // Returns what is stored rather than id, so concurrent first calls that each made an id all
  // report the one value kept.
  return q_.GetSetting(ctx, std::string(kServerIDKey));
}

std::string Store::ServerName(const core::Context& ctx) const {
  auto v = Get(ctx, std::string(kServerNameKey), "");
  if (v && !v->empty()) return *v;
  return DefaultServerName();
}

Read<UploadPreference> Store::Upload(const core::Context& ctx, const UploadPreference& configured) const {
  // An invalid configured policy is returned as is, with its validation error, and the store is
  // not read.
  if (auto st = configured.Validate(); !st) return {configured, std::move(st).error()};
  auto raw = Get(ctx, std::string(kUploadKey), "");
  if (!raw) return {configured, std::move(raw).error()};
  // No row, or an empty one, means nothing is stored: the result is the configured policy with no
  // error.
  if (raw->empty()) return {configured, std::nullopt};
  UploadPreference stored;
  try {
    auto j = nlohmann::json::parse(*raw);
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "stored value is not an object", nullptr);
    // Missing or null members keep the defaults, so {"enforce":true} reads as bps 0 and enforce
    // true. A non-integer bps or a non-boolean enforce throws and falls back to the configured
    // policy.
    if (auto it = j.find("bps"); it != j.end() && !it->is_null()) {
      if (!it->is_number_integer()) throw nlohmann::json::type_error::create(302, "bps is not an integer", nullptr);
      stored.Bps = it->get<int64_t>();
    }
    if (auto it = j.find("enforce"); it != j.end() && !it->is_null()) stored.Enforce = it->get<bool>();
  } catch (const nlohmann::json::exception& e) {
    return {configured, core::Error::Wrap("stored upload setting", core::Error(e.what()))};
  }
  // A parsed but out-of-range bps, such as -5, also falls back to the configured policy.
  if (auto st = stored.Validate(); !st) return {configured, std::move(st).error()};
  return {stored, std::nullopt};
}

core::Status Store::SetUpload(const core::Context& ctx, const UploadPreference& pref) const {
  TRY(pref.Validate());
  // ordered_json keeps bps before enforce, so the stored text always has that member order.
  nlohmann::ordered_json j{{"bps", pref.Bps}, {"enforce", pref.Enforce}};
  return Set(ctx, std::string(kUploadKey), j.dump());
}

}  // namespace pellucine::settings
