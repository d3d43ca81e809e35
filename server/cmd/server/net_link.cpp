#include "net_link.h"

#include "settings/store.h"

namespace pellucine::cmd {

const netguard::Info* NetInfo(const httpd::Request& r) { return r.Value<netguard::Info>(); }

api::Middleware NetLink(std::shared_ptr<netguard::Guard> guard) {
  return [guard](httpd::Handler next) -> httpd::Handler {
    return [guard, next](httpd::ResponseWriter& w, httpd::Request& r) {
      netguard::Request in;
      in.RemoteAddr = r.remote_addr;
      in.TLS = false;  // the server speaks plain HTTP
      in.Host = r.host;
      in.Headers.reserve(r.header.Fields().size());
      for (const auto& [name, value] : r.header.Fields()) in.Headers.emplace_back(name, value);
      netguard::Info info = guard->Inspect(in);
      r.client_ip = info.IP.IsValid() ? info.IP.String() : std::string();
      r.SetValue(std::move(info));
      next(w, r);
    };
  };
}

void WireNet(api::Deps& deps, std::shared_ptr<netguard::Guard> guard) {
  deps.Net = NetLink(guard);
  deps.AdminAllowed = [guard](const httpd::Request& r) { return guard->Allowed(NetInfo(r)); };
  deps.UploadInfo.remote = [](const httpd::Request& r) {
    const netguard::Info* info = NetInfo(r);
    return !info || info->Proxied || netguard::Classify(info->IP) != "local";
  };
}

core::Status ApplyRemoteAdmin(const core::Context& ctx, const settings::Store& store, netguard::Guard& guard,
                              std::optional<bool> configured) {
  auto stored = store.Get(ctx, "network.remote_admin", "1");
  if (!stored) return core::WrapFail("read remote admin setting", std::move(stored).error());
  guard.SetRemoteAdmin(*stored != "0");
  if (configured) guard.SetRemoteAdmin(*configured);
  return {};
}

}  // namespace pellucine::cmd
