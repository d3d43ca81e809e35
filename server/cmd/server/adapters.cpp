/*
 * Supplies this platform's adapter scanner, which is empty, and the gpu-adapters command, which
 * either prints the native listing for a given argument or prints the scanner's inventory as
 * indented JSON.
 */
#include <nlohmann/json.hpp>

#include "commands.h"

namespace pellucine::cmd {

// This platform has no adapter scanner: the inventory stays empty.
hwdevice::Scanner NewAdapterScanner() { return {}; }

core::Status GpuAdaptersCommand(const core::Context& ctx, const std::vector<std::string>& args, const Writer& out,
                                const hwdevice::Scanner& scanner) {
  if (args.size() == 2 && args[0] == "--native") {
    std::string listing = TRY(hwdevice::WriteNative(args[1]));
    out(listing + "\n");
    return {};
  }
  if (!args.empty()) return core::Fail("gpu-adapters takes no flags");
  hwdevice::Inventory inv;
  // An empty scanner is skipped, so a default Inventory is serialized; the JSON is written even
  // when the context has an error, which is returned afterwards.
  if (scanner) inv = scanner(ctx);
  nlohmann::ordered_json j = inv;
  out(j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  if (auto err = ctx.Err()) return core::Fail(*err);
  return {};
}

}  // namespace pellucine::cmd
