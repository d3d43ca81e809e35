// Byte streams as narrow interfaces, so that bodies, files and pacing layers
// can be stacked without knowing each other: a Reader yields bytes until its
// end, a Writer takes them (and may be flushed).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pellucine::core {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes: a count above 0, 0 at the end of the stream
  // (or for an empty buffer), or an error.
  virtual Result<size_t> Read(std::span<char> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes p, returning how many bytes were written; fewer than p.size() comes
  // with an error.
  virtual Result<size_t> Write(std::string_view p) = 0;
  // Pushes buffered bytes towards their destination; a no-op by default.
  virtual Status Flush() { return {}; }
};

// Reads the rest of a stream into memory.
inline Result<std::string> ReadAll(Reader& r) {
  std::string out;
  char buf[16384];
  for (;;) {
    auto n = r.Read(buf);
    if (!n) return std::unexpected(std::move(n).error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

// A Reader over a text held in memory.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<size_t> Read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), data_.size() - pos_);
    data_.copy(buf.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// A Writer that appends to a text.
class StringWriter final : public Writer {
 public:
  Result<size_t> Write(std::string_view p) override {
    data_.append(p);
    return p.size();
  }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

}  // namespace pellucine::core
