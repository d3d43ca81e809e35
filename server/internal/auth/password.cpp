/*
 * Creates and checks Argon2id password hashes in their "$"-separated text form. hashWith checks
 * the length, draws a fresh salt, derives a key with Derive and writes the text with encodeHash.
 * VerifyPassword parses the text back, bounds every parameter, then derives with the stored
 * parameters and salt and compares in constant time. Every derivation goes through Derive, which
 * bumps a process-wide counter that DerivationCount reads.
 */
#include "auth/password.h"

#include <argon2.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <vector>

#include "auth/encoding.h"
#include "core/random.h"

namespace pellucine::auth {
namespace {

// Stored parameters beyond these would let one damaged row exhaust memory or
// time; no hash this server writes comes near them.
constexpr uint32_t kMaxMemoryKiB = 1024 * 1024;  // 1 GiB
// A pass count above this is refused even when the key would match.
constexpr uint32_t kMaxPasses = 64;
// Decoded keys longer than this are refused before any buffer is sized from them.
constexpr size_t kMaxKeyLength = 1024;

// Reads a decimal number that fits in T; advances s past it.
template <class T>
std::optional<T> ReadNumber(std::string_view& s) {
  // Parsing into 64 bits first lets the range check catch values that overflow T: "256" for
  // uint8_t or "4294967296" for uint32_t gives nullopt.
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // No leading digit (ptr unchanged) or a number too large even for uint64_t fails without
  // consuming s.
  if (ec != std::errc() || ptr == s.data()) return std::nullopt;
  if (v > std::numeric_limits<T>::max()) return std::nullopt;
  s.remove_prefix(static_cast<size_t>(ptr - s.data()));
  return static_cast<T>(v);
}

bool Expect(std::string_view& s, std::string_view lit) {
  if (!s.starts_with(lit)) return false;
  s.remove_prefix(lit.size());
  return true;
}

// Relaxed ordering is enough for a counter that only tests read.
std::atomic<uint64_t> derivations{0};

bool Derive(uint32_t passes, uint32_t memory_kib, uint8_t threads, std::string_view password,
            std::string_view salt, std::string& key_out) {
  // Counted before the call, so a derivation that argon2 rejects still counts.
  derivations.fetch_add(1, std::memory_order_relaxed);
  return argon2id_hash_raw(passes, memory_kib, threads, password.data(), password.size(), salt.data(),
                           salt.size(), key_out.data(), key_out.size()) == ARGON2_OK;
}

}  // namespace

core::Error MakeInvalid(std::string reason) {
  // Copied before reason is moved, so the message and the typed payload hold the same text.
  std::string msg = reason;
  return core::Error::Typed(InvalidError{std::move(reason)}, std::move(msg), &core::kInvalid);
}

std::string encodeHash(uint32_t passes, uint32_t memory_kib, uint8_t threads, uint32_t /*key_length*/,
                       std::string_view salt, std::string_view key) {
  // Salt and key are Base64-encoded with the standard alphabet; the version written is
  // ARGON2_VERSION_13.
  return fmt::format("$argon2id$v={}$m={},t={},p={}${}${}", ARGON2_VERSION_13, memory_kib, passes,
                     static_cast<unsigned>(threads), Base64Encode(salt, Base64Alphabet::kStd),
                     Base64Encode(key, Base64Alphabet::kStd));
}

core::Result<std::string> hashWith(const HashParams& params, std::string_view password) {
  // The check counts bytes, so three 3-byte UTF-8 characters (9 bytes) pass.
  if (password.size() < kMinPasswordLength) {
    return core::Fail(MakeInvalid(fmt::format("password must be at least {} characters", kMinPasswordLength)));
  }
  auto salt = TRY(core::RandomBytes(kSaltLength));
  // The key buffer's length sets how many key bytes argon2 derives.
  std::string key(params.key_length, '\0');
  if (!Derive(params.passes, params.memory_kib, params.threads, password, salt, key)) {
    return core::Fail("hash password: argon2id failed");
  }
  return encodeHash(params.passes, params.memory_kib, params.threads, params.key_length, salt, key);
}

uint64_t DerivationCount() { return derivations.load(std::memory_order_relaxed); }

bool VerifyPassword(std::string_view stored, std::string_view password) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    // The leading '$' makes parts[0] empty, so a well-formed hash splits into six pieces: empty,
    // "argon2id", version, parameters, salt, key. A trailing "$extra" gives seven and is refused.
    const size_t pos = stored.find('$', start);
    parts.push_back(stored.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  if (parts.size() != 6 || parts[1] != "argon2id") return false;

  // The version piece parts[2] is never read; the parameters must come exactly in the order m, t,
  // p.
  std::string_view p = parts[3];
  std::optional<uint32_t> memory, passes;
  std::optional<uint8_t> threads;
  if (!Expect(p, "m=") || !(memory = ReadNumber<uint32_t>(p)) || !Expect(p, ",t=") ||
      !(passes = ReadNumber<uint32_t>(p)) || !Expect(p, ",p=") || !(threads = ReadNumber<uint8_t>(p))) {
    return false;
  }
  // Anything after the lane count is ignored.

  if (*passes == 0 || *passes > kMaxPasses || *threads == 0 || *memory > kMaxMemoryKiB ||
      *memory < 8u * *threads) {
    return false;
  }

  auto salt = Base64Decode(parts[4], Base64Alphabet::kStd);
  auto want = Base64Decode(parts[5], Base64Alphabet::kStd);
  if (!salt || !want || want->empty() || want->size() > kMaxKeyLength) return false;

  // The derived key gets the stored key's length, so keys of any length up to kMaxKeyLength
  // verify.
  std::string got(want->size(), '\0');
  if (!Derive(*passes, *memory, *threads, password, *salt, got)) return false;
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
  // much of the key matched.
  return CRYPTO_memcmp(got.data(), want->data(), got.size()) == 0;
}

}  // namespace pellucine::auth
