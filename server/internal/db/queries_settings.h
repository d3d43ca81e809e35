// Settings and user preferences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_settings.h"

namespace pellucine::db {

// Reads and writes the settings table and per-user preferences.
class SettingsQueries : public Domain {
 public:
  using Domain::Domain;

  // kErrNoRows when the key is absent.
  core::Result<std::string> GetSetting(const core::Context& ctx, const std::string& key);
  core::Result<std::vector<Setting>> ListSettings(const core::Context& ctx);
  // Writes only a key not yet set.
  core::Status AddSetting(const core::Context& ctx, const std::string& key, const std::string& value);
  // Replaces the value and restamps it even if the value is unchanged.
  core::Status SetSetting(const core::Context& ctx, const std::string& key, const std::string& value);
  core::Status DeleteSetting(const core::Context& ctx, const std::string& key);
  // Rows come back in no set order.
  core::Result<std::vector<ListUserPreferencesRow>> ListUserPreferences(const core::Context& ctx, int64_t user_id);
  // Replaces an existing value for that user and key.
  core::Status UpsertUserPreference(const core::Context& ctx, int64_t user_id, const std::string& key,
                                    const std::string& value);
};

}  // namespace pellucine::db
