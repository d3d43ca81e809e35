/*
 * Wraps OpenSSL for hashing, constant-time comparison and keyed HMAC; any OpenSSL failure prints a
 * message and aborts the process instead of returning an error. The HMAC algorithm is fetched once
 * into a function-local static. Each HmacSha256 keys one context when it is built, and Sign copies
 * that context on every call, so the keyed original is never updated.
 */
#include "auth/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>

#include "core/random.h"

namespace pellucine::auth {
namespace {

[[noreturn]] void CryptoFatal(const char* what) {
  std::fprintf(stderr, "fatal: %s\n", what);
  std::abort();
}

EVP_MAC* HmacAlgorithm() {
  // Initialised on first use; the fetched algorithm is kept for the life of the process.
  static EVP_MAC* mac = [] {
    EVP_MAC* m = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!m) CryptoFatal("openssl: HMAC is not available");
    return m;
  }();
  return mac;
}

}  // namespace

std::string Sha256(std::string_view data) {
  std::string out(32, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha256(),
                 nullptr) != 1 ||
      len != 32) {
    CryptoFatal("openssl: SHA-256 failed");
  }
  return out;
}

std::string Sha256Hex(std::string_view data) { return core::HexEncode(Sha256(data)); }

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty inputs are equal without passing their data pointers to CRYPTO_memcmp.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

struct HmacSha256::Impl {
  EVP_MAC_CTX* keyed = nullptr;
};

HmacSha256::HmacSha256(std::string_view key) : impl_(std::make_unique<Impl>()) {
  impl_->keyed = EVP_MAC_CTX_new(HmacAlgorithm());
  if (!impl_->keyed) CryptoFatal("openssl: cannot make an HMAC context");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(impl_->keyed, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
    CryptoFatal("openssl: cannot key HMAC-SHA256");
  }
}

HmacSha256::~HmacSha256() { EVP_MAC_CTX_free(impl_->keyed); }

std::string HmacSha256::Sign(std::string_view part1, std::string_view part2) const {
  // Hashing a copy means each call starts from the freshly keyed state, and the stored context is
  // only read.
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(impl_->keyed);
  if (!ctx) CryptoFatal("openssl: cannot copy an HMAC context");
  std::string out(32, '\0');
  size_t len = 0;
  bool ok = EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(part1.data()), part1.size()) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(part2.data()), part2.size()) == 1 &&
            EVP_MAC_final(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, out.size()) == 1 && len == 32;
  // The copy is freed before the result is checked, so it is released on both paths.
  EVP_MAC_CTX_free(ctx);
  if (!ok) CryptoFatal("openssl: HMAC-SHA256 failed");
  return out;
}

}  // namespace pellucine::auth
