// Short-lived tokens that stand in for a session where a client can't send
// the session token: media URLs, Cast receivers and offline downloads. A token
// is its kind's prefix, the base64url body (expiry, SHA-256 of the session
// token, optional record id), "." and the first 16 bytes of HMAC-SHA256 over
// prefix and body. Nothing is stored: the signature alone vouches for it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "auth/crypto.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

namespace pellucine::auth {

inline constexpr std::string_view kMediaTokenPrefix = "m1.";
inline constexpr std::string_view kCastTokenPrefix = "c1.";
inline constexpr std::string_view kOfflineTokenPrefix = "o1.";
inline constexpr std::chrono::hours kMediaTokenTTL{6};
inline constexpr std::chrono::hours kCastTokenTTL{12};
inline constexpr std::chrono::hours kOfflineTokenTTL{6};

inline constexpr core::Code kErrBadMediaToken{"invalid or expired media token"};
inline constexpr core::Code kErrBadCastToken{"invalid or expired cast token"};
inline constexpr core::Code kErrBadOfflineToken{"invalid or expired offline token"};

inline constexpr size_t kTokenTagLength = 16;
inline constexpr size_t kTokenBodyLength = 40;           // expiry + session hash
inline constexpr size_t kMaxOfflineRecordIDLength = 64;  // bytes after the session hash
inline constexpr size_t kMinMediaKeyLength = 16;

// 32 random bytes as 64 hexadecimal characters; a failing random source ends
// the program, since no token could be trusted without a key.
std::string NewMediaKey();
// Decodes a hexadecimal key (either case) of at least 16 bytes.
core::Result<std::string> DecodeMediaKey(std::string_view hex);

bool IsCastToken(std::string_view text);
bool IsOfflineToken(std::string_view text);

// Signs and checks tokens under one media key.
class TokenSigner {
 public:
  TokenSigner(std::string_view key, const core::Clock* clock);

  // The 16-byte tag of prefix + body.
  std::string signAs(std::string_view prefix, std::string_view body) const;
  // A token expiring at now + lifetime, cut down to the whole second.
  std::pair<std::string, core::TimePoint> issueSigned(std::string_view prefix, core::Duration lifetime,
                                                      std::string_view payload) const;
  // The payload (the body after its 8 expiry bytes) of a well-formed, correctly
  // signed and unexpired token whose body length lies in [min_body, max_body];
  // nullopt for every failure, without saying which.
  std::optional<std::string> verifySigned(std::string_view prefix, std::string_view token,
                                          size_t min_body = kTokenBodyLength,
                                          size_t max_body = kTokenBodyLength) const;

 private:
  HmacSha256 mac_;
  const core::Clock* clock_;
};

}  // namespace pellucine::auth
