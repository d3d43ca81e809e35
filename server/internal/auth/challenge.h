// The sign-in check (a bot check before password sign-in and first-run
// setup) as the account service sees it. The check provider implements it.
#pragma once

#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace pellucine::auth {

// The check ran and did not pass.
inline constexpr core::Code kErrCheckFailed{"the check that you are not a bot did not pass; try it again"};
// The token was refused without being sent; errors of this code also carry
// kErrCheckFailed in their chain.
inline constexpr core::Code kErrNotSendable{"not shaped like a token, so not sent"};

class Challenge {
 public:
  virtual ~Challenge() = default;
  // A check is configured and switched on.
  virtual bool Required() = 0;
  // The provider's free allowance is running short.
  virtual bool Scarce() = 0;
  virtual core::Status Verify(const core::Context& ctx, std::string_view token, std::string_view client_ip) = 0;
};

}  // namespace pellucine::auth
