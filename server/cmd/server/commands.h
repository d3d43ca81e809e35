// The subcommands of the pellucine program, kept apart from main() so they can be tested.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pellucine::cmd {

// Where a subcommand writes; tests capture both.
struct IO {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// Dispatches on the first argument ("serve" when there is none).
core::Status Run(const std::vector<std::string>& args, const IO& io);

// Whether a listen host reaches this machine only.
bool LoopbackOnly(std::string_view host);

// Runs the whole server until its root context ends.
core::Status Serve();

}  // namespace pellucine::cmd
