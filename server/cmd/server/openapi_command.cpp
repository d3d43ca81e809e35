#include <nlohmann/json.hpp>

#include "api/api.h"
#include "core/text.h"
#include "commands.h"
#include "version.h"

namespace pellucine::cmd {

core::Status OpenAPICommand(const std::vector<std::string>& args, const IO& io) {
  bool v30 = false;
  for (const auto& a : args) {
    if (a == "-3.0" || a == "--3.0") v30 = true;
    else return core::Fail("openapi: unknown flag " + core::Quote(a) + " (expected -3.0)");
  }
  api::Deps deps;
  deps.Version = version::kVersion;
  auto assembly = api::New(std::move(deps));
  if (v30) {
    auto doc = api::OpenAPI30(*assembly->api);
    if (!doc) return core::Fail(doc.error());
    io.out(*doc + "\n");
    return {};
  }
  io.out(assembly->api->OpenAPI().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return {};
}

}  // namespace pellucine::cmd
