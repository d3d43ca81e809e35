// Checked access to media files inside their library folder: a stored path is
// never trusted to still lie inside its folder (a folder can be replaced by a
// link, a file by a link elsewhere, a path can hold ".."), and a file opened
// for streaming is opened so that no path component can lead outside.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace pellucine::playback {

inline constexpr core::Code kErrOutsideLibrary{"file is outside its library"};
inline constexpr core::Code kErrNotRegularFile{"media is not a regular file"};

// An open file descriptor, closed when the object dies.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& o) noexcept : fd_(o.Release()) {}
  File& operator=(File&& o) noexcept;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// No error when path lies inside folder, both read lexically and with every
// symbolic link resolved; a folder or file that does not exist passes.
core::Status ValidateLibraryPath(const std::string& folder, const std::string& path);

struct OpenOptions {
  // Open through the component walk kept for kernels without openat2, which
  // refuses every symbolic link, even where openat2 is there (tests of the walk).
  bool ComponentWalk = false;
};

// Opens path for reading, resolving every component strictly beneath folder.
// Errors: kErrOutsideLibrary, kErrNotRegularFile, or the open error.
core::Result<File> OpenLibraryFile(const std::string& folder, const std::string& path, const OpenOptions& opts = {});

namespace detail {
// path relative to folder, read lexically; kErrOutsideLibrary when it leaves it.
core::Result<std::string> LibraryRelative(std::string_view folder, std::string_view path);
}  // namespace detail

}  // namespace pellucine::playback
