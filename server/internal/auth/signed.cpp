/*
 * Creates and decodes the media signing key and implements TokenSigner. TokenSigner packs an
 * expiry and a payload into a base64url body and signs it with a truncated HMAC that also covers
 * the token's prefix. issueSigned builds tokens, and verifySigned reverses each step, answering
 * only with the payload or with nothing.
 */
#include "auth/signed.h"

#include <cstdio>
#include <cstdlib>

#include "auth/encoding.h"
#include "core/random.h"

namespace pellucine::auth {

std::string NewMediaKey() {
  // 32 random bytes, hex-encoded to 64 characters.
  auto hex = core::RandomHex(32);
  if (!hex) {
    std::fprintf(stderr, "fatal: make media token key: %s\n", hex.error().what());
    std::abort();
  }
  return *hex;
}

core::Result<std::string> DecodeMediaKey(std::string_view hex) {
  auto key = HexDecode(hex);
  // Odd-length or non-hex input fails to decode. A valid key under 16 bytes, such as 30 hex
  // characters giving 15 bytes, gets the same message.
  if (!key || key->size() < kMinMediaKeyLength) {
    return core::Fail("media token key must be at least 16 hex-encoded bytes");
  }
  return std::move(*key);
}

bool IsCastToken(std::string_view text) { return text.starts_with(kCastTokenPrefix); }
bool IsOfflineToken(std::string_view text) { return text.starts_with(kOfflineTokenPrefix); }

TokenSigner::TokenSigner(std::string_view key, const core::Clock* clock)
    : mac_(key), clock_(clock ? clock : &core::SystemClock::Instance()) {}

std::string TokenSigner::signAs(std::string_view prefix, std::string_view body) const {
  // The prefix is part of the signed data, so a body signed as one token kind fails under any
  // other prefix.
  return mac_.Sign(prefix, body).substr(0, kTokenTagLength);
}

std::pair<std::string, core::TimePoint> TokenSigner::issueSigned(std::string_view prefix, core::Duration lifetime,
                                                                 std::string_view payload) const {
  // Flooring drops sub-second parts, so an issue at hh:00:00.900 plus 6h expires at exactly
  // hh+6:00:00.
  const auto expiry = std::chrono::floor<std::chrono::seconds>(clock_->Now() + lifetime);
  const int64_t secs = expiry.time_since_epoch().count();
  std::string body(8, '\0');
  // The expiry seconds become 8 big-endian bytes, most significant first, ahead of the payload.
  for (int i = 0; i < 8; ++i) body[i] = static_cast<char>((static_cast<uint64_t>(secs) >> (56 - 8 * i)) & 0xff);
  body.append(payload);
  std::string token(prefix);
  token += Base64Encode(body, Base64Alphabet::kURL);
  token += '.';
  token += Base64Encode(signAs(prefix, body), Base64Alphabet::kURL);
  return {std::move(token), core::TimePoint(expiry)};
}

std::optional<std::string> TokenSigner::verifySigned(std::string_view prefix, std::string_view token,
                                                     size_t min_body, size_t max_body) const {
  if (!token.starts_with(prefix)) return std::nullopt;
  token.remove_prefix(prefix.size());
  const size_t dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto body = Base64Decode(token.substr(0, dot), Base64Alphabet::kURL);
  auto tag = Base64Decode(token.substr(dot + 1), Base64Alphabet::kURL);
  // The length checks come before the tag comparison, so a correctly signed body of the wrong size
  // still fails. min_body must be at least 8, since the loop below reads eight expiry bytes.
  if (!body || !tag || body->size() < min_body || body->size() > max_body) return std::nullopt;
  if (!ConstantTimeEqual(*tag, signAs(prefix, *body))) return std::nullopt;
  uint64_t secs = 0;
  for (int i = 0; i < 8; ++i) secs = (secs << 8) | static_cast<uint8_t>((*body)[i]);
  // Only bodies this server signed get here; still keep the time arithmetic in range.
  if (secs > (uint64_t{1} << 33)) return std::nullopt;
  const core::TimePoint expiry{std::chrono::seconds(static_cast<int64_t>(secs))};
  // A token is valid strictly before its expiry and fails at the expiry instant itself.
  if (!(clock_->Now() < expiry)) return std::nullopt;
  return body->substr(8);
}

}  // namespace pellucine::auth
