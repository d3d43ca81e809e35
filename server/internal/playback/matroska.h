// Reads the keyframe times a Matroska or WebM file lists in its Cues index,
// touching only the few header elements and the index, never the media data.
// The walker reads users' files: every size and position is checked against
// the file and against overflow, and anything it cannot make sense of ends in
// an error whose text begins "mkv: ".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pellucine::playback {

// A file the walker reads by position.
class mkvSource {
 public:
  virtual ~mkvSource() = default;
  // Reads up to buf.size() bytes at off: a count (0 at the end), or an error.
  virtual core::Result<size_t> ReadAt(int64_t off, std::span<char> buf) const = 0;
  // The file's size in bytes.
  virtual int64_t Size() const = 0;
};

// Bytes held in memory.
class mkvBytes final : public mkvSource {
 public:
  explicit mkvBytes(std::string_view data) : data_(data) {}
  core::Result<size_t> ReadAt(int64_t off, std::span<char> buf) const override;
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

 private:
  std::string_view data_;
};

// An open file descriptor (not owned), read with pread.
class mkvFile final : public mkvSource {
 public:
  mkvFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  core::Result<size_t> ReadAt(int64_t off, std::span<char> buf) const override;
  int64_t Size() const override { return size_; }

 private:
  int fd_;
  int64_t size_;
};

// One element header.
struct mkvElem {
  int64_t id = 0;         // with its length marker bits kept
  int64_t size = 0;       // payload size; -1 for unknown size
  int64_t dataStart = 0;  // offset of the payload
};

// A child element of a payload held in memory.
struct mkvChild {
  int64_t id = 0;
  std::string_view data;
};

// A read position in a source.
struct mkvCursor {
  const mkvSource& src;
  int64_t pos = 0;
};

// One EBML variable-length number at the cursor: an ID (marker bits kept) or
// a size (marker cleared; all value bits set give -1).
core::Result<int64_t> readVint(mkvCursor& r, bool is_id);
// The element header at the cursor.
core::Result<mkvElem> readElem(mkvCursor& r);
// The child elements of a payload.
core::Result<std::vector<mkvChild>> children(std::string_view payload);
// The unsigned big-endian value of a payload (higher bytes beyond eight are
// shifted out, as unsigned arithmetic does).
uint64_t mkvUint(std::string_view payload);

// The times of the first video track's cue points in nanoseconds, in Cues
// order.
core::Result<std::vector<int64_t>> matroskaKeyframes(const mkvSource& f);

}  // namespace pellucine::playback
