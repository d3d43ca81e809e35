// The byte streams a tool run reads from and writes to.
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pellucine::ffexec {

// A sink for a child's output. Write is called from the run's reader thread.
class Writer {
 public:
  virtual ~Writer() = default;
  // An error stops the copy; the run then reports it unless the tool itself failed.
  virtual core::Status Write(std::string_view piece) = 0;
};

// A source for a child's standard input. Read fills buf and returns the count,
// 0 at the end. It is called from the run's stdin thread and must return once
// its source ends: the run's Wait joins that thread.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual core::Result<size_t> Read(std::span<char> buf) = 0;
};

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

// Reads a fixed text.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  core::Result<size_t> Read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), data_.size() - pos_);
    data_.copy(buf.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

}  // namespace pellucine::ffexec
