// The byte streams a tool run reads from and writes to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_io.h"
#include "core/error.h"

namespace pellucine::ffexec {

// A sink for a child's output. Write is called from the run's reader thread.
class Writer {
 public:
  virtual ~Writer() = default;
  // An error stops the copy; the run then reports it unless the tool itself failed.
  virtual core::Status Write(std::string_view piece) = 0;
};

// A source for a child's standard input: Read fills buf and returns the
// count, 0 at the end. It is called from the run's stdin thread and must
// return once its source ends: the run's Wait joins that thread.
using Reader = core::Reader;
using StringReader = core::StringReader;

// Collects everything written, safe to read from another thread.
class StringWriter final : public Writer {
 public:
  core::Status Write(std::string_view piece) override {
    std::lock_guard lock(mu_);
    data_.append(piece);
    return {};
  }
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::move(data_);
  }

 private:
  std::mutex mu_;
  std::string data_;
};


}  // namespace pellucine::ffexec
