// The few primitives the account code needs, all from OpenSSL: SHA-256,
// HMAC-SHA256 with a fixed key, and constant-time comparison.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pellucine::auth {

// 32 raw bytes.
std::string Sha256(std::string_view data);
// 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view data);
// True when a and b have equal length and equal bytes; examines every byte.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// HMAC-SHA256 under one key, set up once so that each signature costs only
// the hashing. Safe to use from many threads at once.
class HmacSha256 {
 public:
  explicit HmacSha256(std::string_view key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  // The 32-byte tag of the concatenation of the parts.
  std::string Sign(std::string_view part1, std::string_view part2 = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pellucine::auth
