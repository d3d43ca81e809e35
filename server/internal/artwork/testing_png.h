// PNG files written byte by byte for tests that need a real picture, or a
// header alone, without an image library.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pellucine::artwork::testpng {

inline std::string BE32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// One chunk: length, type, data and the CRC of type and data.
inline std::string Chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  return BE32(static_cast<uint32_t>(data.size())) + body + BE32(crc);
}

inline std::string Header(uint32_t w, uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", BE32(w) + BE32(h) + std::string("\x08\x02\x00\x00\x00", 5));
}

// A whole w × h RGB picture of one grey.
inline std::string Grey(uint32_t w, uint32_t h, unsigned char level = 128) {
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) raw += '\0' + std::string(3 * w, static_cast<char>(level));
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  return Header(w, h) + Chunk("IDAT", packed) + Chunk("IEND", "");
}

// A header declaring 8000 × 7000 with no pixel data at all: decoding it would
// fail, so a "too large" answer shows that nothing was decoded.
inline std::string HugeHeader() { return Header(8000, 7000) + std::string("\x00\x01\x00\x00IDAT", 8); }

}  // namespace pellucine::artwork::testpng
