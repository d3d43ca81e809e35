// Secure random bytes from the operating system's generator.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace pellucine::core {

// n random bytes; fails only when the system generator does.
Result<std::string> RandomBytes(size_t n);
// 2n lower-case hex characters from n random bytes.
Result<std::string> RandomHex(size_t n);
std::string HexEncode(std::string_view bytes);

}  // namespace pellucine::core
