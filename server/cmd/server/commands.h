// The subcommands of the pellucine program, kept apart from main() so they can be tested.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "config/config.h"
#include "core/error.h"
#include "hwdevice/inventory.h"

namespace pellucine::cmd {

// Where a subcommand writes; tests capture both.
struct IO {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// Dispatches on the first argument ("serve" when there is none).
core::Status Run(const std::vector<std::string>& args, const IO& io);

// A writer of one subcommand's output.
using Writer = std::function<void(std::string_view)>;

// The GPU adapter scanner of this platform; empty where there is none.
hwdevice::Scanner NewAdapterScanner();

// gpu-adapters: prints the adapter inventory as indented JSON, or with
// exactly "--native <namespace>" the native listing of that namespace.
core::Status GpuAdaptersCommand(const core::Context& ctx, const std::vector<std::string>& args, const Writer& out,
                                const hwdevice::Scanner& scanner);

// probe-transcoder: reads the flags -ffmpeg, -hwaccel and -device and checks
// them; usage and flag errors go to log.
core::Status ProbeCommand(const core::Context& ctx, const std::vector<std::string>& args, const Writer& out,
                          const Writer& log, const hwdevice::Scanner& scanner);

// backup: writes one archive of the database and data, to the path given as
// the first argument, or saved into the backups folder (its path printed).
core::Status BackupCommand(const std::vector<std::string>& args, const Writer& out,
                           const config::EnvLookup& env = config::ProcessEnv());

// Whether a listen host reaches this machine only.
bool LoopbackOnly(std::string_view host);

// Runs the whole server until its root context ends.
core::Status Serve();

// Prints the API document: OpenAPI 3.0 when the first argument is exactly
// "-3.0", else 3.1 (other arguments are ignored).
core::Status OpenAPICommand(const std::vector<std::string>& args, const IO& io);

}  // namespace pellucine::cmd
