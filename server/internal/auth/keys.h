// The keys the sign-in limiters count under: a client's own key (the address
// the network guard believes, which for an unconfigured proxy is the proxy
// itself), the key a whole group shares (everyone behind a trusted proxy that
// named no client, or everyone whose address is unknown), and the account name.
#pragma once

#include <string>
#include <string_view>

#include "netguard/guard.h"

namespace pellucine::auth {

// IPv4 (also written IPv4-mapped) in dotted form; IPv6 as its /64 network, so
// one home network shares a key; empty for no address.
std::string addrKey(const netguard::Addr& addr);

struct LimitKeys {
  std::string own;
  std::string shared;
};
// From the request's network facts; a null Info counts as an all-empty one.
LimitKeys limitKeys(const netguard::Info* info);

struct ThrottleKeys {
  std::string nameClient;  // name key "|" own key; empty when the own key is
  std::string own;
  std::string shared;
  std::string name;
};
ThrottleKeys throttleKeys(const netguard::Info* info, std::string_view name);

}  // namespace pellucine::auth
