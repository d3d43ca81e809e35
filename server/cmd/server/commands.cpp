/*
 * Dispatches the subcommand named by the first argument, or serve when there is none, and hands
 * the remaining arguments to it; LoopbackOnly tells whether a host string is localhost or a
 * literal loopback address.
 */
#include "commands.h"

#include <arpa/inet.h>

#include <string>

#include "core/text.h"
#include "version.h"

namespace pellucine::cmd {

bool LoopbackOnly(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

core::Status Run(const std::vector<std::string>& args, const IO& io) {
  std::string name = args.empty() ? "serve" : args[0];
  // With zero or one argument, rest is empty.
  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  if (name == "serve") return Serve();
  if (name == "version") {
    io.out(std::string(version::kVersion) + "\n");
    return {};
  }
  if (name == "probe-transcoder" || name == "gpu-adapters") {
    // The adapter scan and the detection end with this context.
    core::Context ctx;
    hwdevice::Scanner scanner = NewAdapterScanner();
    if (name == "gpu-adapters") return GpuAdaptersCommand(ctx, rest, io.out, scanner);
    return ProbeCommand(ctx, rest, io.out, io.err, scanner);
  }
  if (name == "openapi") return OpenAPICommand(rest, io);
  if (name == "backup") return BackupCommand(rest, io.out);
  return core::Fail("unknown command " + core::Quote(name) +
                    " (expected serve, backup, openapi, probe-transcoder, gpu-adapters or version)");
}

}  // namespace pellucine::cmd
