// Unpadded base64 (standard and URL-safe alphabets) and hexadecimal decoding,
// the text forms of stored hashes and signed tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellucine::auth {

enum class Base64Alphabet { kStd, kURL };

// Encodes without padding.
std::string Base64Encode(std::string_view bytes, Base64Alphabet alphabet);
// Decodes unpadded text; nullopt for a padding character, a character outside
// the alphabet, an impossible length (one leftover character) or leftover bits
// that are not zero.
std::optional<std::string> Base64Decode(std::string_view text, Base64Alphabet alphabet);

// Hexadecimal in either letter case; nullopt for an odd length or a non-hex digit.
std::optional<std::string> HexDecode(std::string_view text);

}  // namespace pellucine::auth
