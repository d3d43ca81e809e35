// Proofs that the person behind one sign-in recently typed their password or
// used a passkey again. In memory only, keyed by the sign-in's public id; the
// accounts service holds its grant lock around every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/clock.h"

namespace pellucine::auth {

inline constexpr std::chrono::minutes kConfirmationWindow{10};

struct ConfirmationInfo {
  core::TimePoint Until{};
  bool ByPasskey = false;
};

class confirmations {
 public:
  // Prunes, then stores a confirmation that holds until now + 10 minutes,
  // replacing any earlier one of the same sign-in.
  void record(std::string_view sign_in_id, int64_t user_id, bool passkey, core::TimePoint now);
  // Prunes, then the sign-in's confirmation when it belongs to user_id.
  std::optional<ConfirmationInfo> lookup(std::string_view sign_in_id, int64_t user_id, core::TimePoint now);
  // Deletes every entry whose end is not after now.
  void prune(core::TimePoint now);
  void dropSignIn(std::string_view sign_in_id);
  void dropUser(int64_t user_id);
  size_t size() const { return byID_.size(); }

 private:
  struct confirmation {
    int64_t userID = 0;
    core::TimePoint expires{};
    bool passkey = false;
  };
  std::unordered_map<std::string, confirmation> byID_;
};

}  // namespace pellucine::auth
