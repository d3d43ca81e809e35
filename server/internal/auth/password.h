// Argon2id password hashes in their stored text form
// "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<key>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pellucine::auth {

// Bad input whose reason is shown to the user unchanged.
struct InvalidError {
  std::string Reason;
};
// An error of code core::kInvalid carrying an InvalidError whose message is the reason.
core::Error MakeInvalid(std::string reason);

struct HashParams {
  uint32_t passes = 3;
  uint32_t memory_kib = 64 * 1024;
  uint8_t threads = 2;
  uint32_t key_length = 32;
};

// The parameters new hashes use unless a caller chooses cheaper ones (tests,
// benchmarks); stored hashes carry their own.
inline constexpr HashParams kDefaultHashParams{};
inline constexpr size_t kSaltLength = 16;
inline constexpr size_t kMinPasswordLength = 8;

// A new stored hash of password with a fresh random salt. Fails with an
// InvalidError for a password shorter than 8 bytes.
core::Result<std::string> hashWith(const HashParams& params, std::string_view password);

// The stored text of an already derived key.
std::string encodeHash(uint32_t passes, uint32_t memory_kib, uint8_t threads, uint32_t key_length,
                       std::string_view salt, std::string_view key);

// True only when password derives the stored key. Never fails: malformed text
// and parameters outside sane bounds give false without deriving anything.
bool VerifyPassword(std::string_view stored, std::string_view password);

// How many Argon2id derivations this process has run; lets tests show that a
// path costs a derivation without timing it.
uint64_t DerivationCount();

}  // namespace pellucine::auth
