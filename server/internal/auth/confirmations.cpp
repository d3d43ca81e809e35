/*
 * Implements the in-memory confirmation table. Record and lookup each prune expired entries first,
 * so the map holds only live confirmations. The drop calls remove the entry of one sign-in, or the
 * entries of every sign-in of one user.
 */
#include "auth/confirmations.h"

#include <iterator>

namespace pellucine::auth {

void confirmations::record(std::string_view sign_in_id, int64_t user_id, bool passkey, core::TimePoint now) {
  prune(now);
  byID_[std::string(sign_in_id)] = confirmation{user_id, now + kConfirmationWindow, passkey};
}

std::optional<ConfirmationInfo> confirmations::lookup(std::string_view sign_in_id, int64_t user_id,
                                                      core::TimePoint now) {
  prune(now);
  auto it = byID_.find(std::string(sign_in_id));
  if (it == byID_.end() || it->second.userID != user_id) return std::nullopt;
  return ConfirmationInfo{it->second.expires, it->second.passkey};
}

void confirmations::prune(core::TimePoint now) {
  // An entry that ends exactly at now counts as expired, so a lookup at record time plus ten
  // minutes finds nothing.
  std::erase_if(byID_, [now](const auto& kv) { return !(kv.second.expires > now); });
}

void confirmations::dropSignIn(std::string_view sign_in_id) { byID_.erase(std::string(sign_in_id)); }

void confirmations::dropUser(int64_t user_id) {
  std::erase_if(byID_, [user_id](const auto& kv) { return kv.second.userID == user_id; });
}

}  // namespace pellucine::auth
