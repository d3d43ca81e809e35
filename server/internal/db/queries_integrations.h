// The stored connections to Radarr, Sonarr and Seerr, one row each.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/domain.h"
#include "db/records_integrations.h"

namespace pellucine::db {

// Inherits Domain's constructors, and each method reaches the database through Domain's db().
class IntegrationQueries : public Domain {
 public:
  using Domain::Domain;

  // webhook_token is set only here; UpdateIntegration takes no kind or token, so both stay as
  // created.
  core::Result<Integration> CreateIntegration(const core::Context& ctx, std::string_view kind, std::string_view name,
                                              std::string_view url, std::string_view api_key,
                                              std::string_view webhook_token, std::string_view path_map,
                                              std::string_view targets);
  core::Result<Integration> GetIntegration(const core::Context& ctx, int64_t id);
  core::Result<std::vector<Integration>> ListIntegrations(const core::Context& ctx);
  core::Result<Integration> UpdateIntegration(const core::Context& ctx, std::string_view name, std::string_view url,
                                              std::string_view api_key, std::string_view path_map,
                                              std::string_view targets, int64_t id);
  // Returns a Status alone; the deleted row is not read back.
  core::Status DeleteIntegration(const core::Context& ctx, int64_t id);
};

}  // namespace pellucine::db
