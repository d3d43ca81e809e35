/*
 * Draws random bytes from OpenSSL's RAND_bytes and writes bytes as lower-case hex. RandomHex
 * chains the two and passes a generator failure through as the error.
 */
#include "core/random.h"

#include <openssl/rand.h>

namespace pellucine::core {

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("read random bytes: system generator failed");
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

Result<std::string> RandomHex(size_t n) {
  auto b = TRY(RandomBytes(n));
  return HexEncode(b);
}

}  // namespace pellucine::core
