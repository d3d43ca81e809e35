#include "auth/keys.h"

#include "auth/limiter.h"

namespace pellucine::auth {

std::string addrKey(const netguard::Addr& addr) {
  if (!addr.IsValid()) return "";
  const netguard::Addr a = addr.Unmap().WithoutZone();
  if (a.Is4()) return a.String();
  return netguard::Prefix(a, 64).Masked().String();
}

LimitKeys limitKeys(const netguard::Info* info) {
  static const netguard::Info kEmpty;
  const netguard::Info& in = info ? *info : kEmpty;
  const bool proxy_peer = in.Proxied && (in.unnamed || netguard::Classify(in.IP) != "remote");
  LimitKeys k;
  if (!proxy_peer) {
    k.own = addrKey(in.IP);
    if (k.own.empty()) k.shared = "unknown";
    return k;
  }
  k.shared = "via " + in.IP.String();
  if (in.Forwarded.IsValid()) k.own = addrKey(in.Forwarded) + " " + k.shared;
  return k;
}

ThrottleKeys throttleKeys(const netguard::Info* info, std::string_view name) {
  auto lk = limitKeys(info);
  ThrottleKeys k;
  k.name = limitKey(name);
  k.own = std::move(lk.own);
  k.shared = std::move(lk.shared);
  if (!k.own.empty()) k.nameClient = k.name + "|" + k.own;
  return k;
}

}  // namespace pellucine::auth
