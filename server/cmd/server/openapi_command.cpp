#include <nlohmann/json.hpp>

#include "api/api.h"
#include "commands.h"
#include "version.h"

namespace pellucine::cmd {

core::Status OpenAPICommand(const std::vector<std::string>& args, const IO& io) {
  // Only "-3.0" right after the command asks for the older document; any
  // other argument is ignored, so scripts that name the version they want
  // ("-3.1") get the current one.
  const bool v30 = !args.empty() && args[0] == "-3.0";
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
