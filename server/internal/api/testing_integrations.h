// For tests of the catalogue's integrations seam: a service that holds
// nothing, takes no requests and lists none; a test's fake overrides what it
// plays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/integrations.h"

namespace pellucine::api {

class QuietIntegrations : public Integrations {
 public:
  std::optional<RadarrMovie> Movie(const core::Context&, const std::vector<std::string>&, int64_t,
                                   const std::vector<std::string>&) override {
    return std::nullopt;
  }
  RequestTargets Requests() const override { return {}; }
  bool SeerrConfigured() const override { return false; }
  core::Result<std::vector<db::ListOpenRequestsRow>> ListOpenRequests(const core::Context&) override {
    return std::vector<db::ListOpenRequestsRow>{};
  }
  std::optional<SonarrSeries> Series(const core::Context&, const std::vector<std::string>&, int64_t,
                                     const std::vector<std::string>&) override {
    return std::nullopt;
  }
  SonarrSeasons SeriesSeasons(const std::vector<std::string>&, int64_t, const std::vector<std::string>&) override {
    return {};
  }
  std::vector<RequestState> ForMedia(const core::Context&, const RequestPerson&, std::string_view,
                                     int64_t) override {
    return {};
  }
};

}  // namespace pellucine::api
