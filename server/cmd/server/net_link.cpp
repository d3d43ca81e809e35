/*
 * Connects the shared network guard to the API's seams and applies the remote-admin switch at
 * start-up.
 */
#include "net_link.h"

#include "api/access.h"

#include "settings/store.h"

namespace pellucine::cmd {

const netguard::Info* NetInfo(const httpd::Request& r) { return r.Value<netguard::Info>(); }

void WireNet(api::Deps& deps, std::shared_ptr<netguard::Guard> guard) {
  deps.Net = api::netLink(guard);
  // The lambda keeps the guard and asks it on every call, so a later SetRemoteAdmin changes the
  // answer for requests already classified.
  deps.Events.AdminAllowed = [guard](const httpd::Request& r) { return guard->Allowed(NetInfo(r)); };
  deps.UploadInfo.remote = [](const httpd::Request& r) {
    const netguard::Info* info = NetInfo(r);
    // With no Info (the link never saw the request) or a proxied request, the client counts as
    // remote whatever its address.
    return !info || info->Proxied || netguard::Classify(info->IP) != "local";
  };
}

core::Status ApplyRemoteAdmin(const core::Context& ctx, const settings::Store& store, netguard::Guard& guard,
                              std::optional<bool> configured) {
  auto stored = store.Get(ctx, "network.remote_admin", "1");
  if (!stored) return core::WrapFail("read remote admin setting", std::move(stored).error());
  guard.SetRemoteAdmin(*stored != "0");
  // Set after the stored value, so a configured one overrides it. A failed read returns before
  // either is applied.
  if (configured) guard.SetRemoteAdmin(*configured);
  return {};
}

}  // namespace pellucine::cmd
