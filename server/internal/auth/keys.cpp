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
  LimitKeys k;
  // A trusted proxy that named no client: everyone behind it shares one key.
  if (in.Proxied && in.unnamed) {
    k.shared = "via " + in.IP.String();
    return k;
  }
  // Otherwise the key is the address the guard believes. The address that an
  // unconfigured proxy claims is not believed: anyone can send that header,
  // and a made-up address would give every attempt a fresh allowance.
  k.own = addrKey(in.IP);
  if (k.own.empty()) k.shared = "unknown";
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
