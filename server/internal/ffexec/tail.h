// The end of a child's standard error, kept for error messages.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "ffexec/io.h"

namespace pellucine::ffexec {

// Holds at most the newest 4096 bytes written to it (bytes, not whole lines).
// Every operation may be called from any thread, also while the child runs.
class Tail final : public Writer {
 public:
  static constexpr size_t kCapacity = 4096;

  // Appends a piece; always reports the whole piece as written.
  core::Status Write(std::string_view piece) override;
  // The last n bytes held (all when fewer), trimmed of surrounding white space.
  std::string Last(size_t n) const;
  // Last(4096).
  std::string String() const { return Last(kCapacity); }

 private:
  mutable std::mutex mu_;
  std::string buf_;
};


}  // namespace pellucine::ffexec
