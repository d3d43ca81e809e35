// A core::Writer over a file descriptor the caller owns.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/byte_io.h"
#include "core/os_error.h"

namespace pellucine::core {

class FdWriter final : public Writer {
 public:
  // path names the file in errors.
  FdWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Result<size_t> Write(std::string_view p) override {
    size_t done = 0;
    while (done < p.size()) {
      ssize_t n = ::write(fd_, p.data() + done, p.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(PathError("write", path_, errno));
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace pellucine::core
