// The network guard's place in serve: its link in the API's middleware chain,
// what the API reads of its verdict, and its remote-admin switch at start-up.
#pragma once

#include <memory>
#include <optional>

#include "api/api.h"
#include "core/context.h"
#include "core/error.h"
#include "netguard/guard.h"

namespace pellucine::settings {
class Store;
}

namespace pellucine::cmd {

// The guard's facts of a request, which the link keeps with the request as
// its netguard::Info value; null when the link did not run.
const netguard::Info* NetInfo(const httpd::Request& r);

// Fills the API's network seams from guard: the link, the admin check of
// event streams (the switch as it is now) and the upload link's view of
// remote clients (a proxy hiding the client, or an address not classed
// "local").
void WireNet(api::Deps& deps, std::shared_ptr<netguard::Guard> guard);

// Sets the remote-admin switch from the setting "network.remote_admin" (on
// unless it is exactly "0"); a configured value wins over the setting.
core::Status ApplyRemoteAdmin(const core::Context& ctx, const settings::Store& store, netguard::Guard& guard,
                              std::optional<bool> configured);

}  // namespace pellucine::cmd
