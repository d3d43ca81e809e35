// Reading a recording while it is still being written: at the current end of
// the file the reader waits for more instead of reporting the end, until the
// writer signals the file complete or the reader is closed.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "core/byte_io.h"
#include "core/context.h"
#include "core/error.h"
#include "core/wait_clock.h"

namespace pellucine::growing {

// How long a reader at the end of the file waits before looking again.
inline constexpr std::chrono::milliseconds kPoll{100};

// A readable, closable stream. Read is for one consumer; Close may come from
// another thread while Read waits, and makes that Read return the context's
// error.
class Stream : public core::Reader {
 public:
  virtual core::Status Close() = 0;
};

// Opens path for reading at offset (negative counts as 0). done is requested
// by the writer once the file is complete. An open failure comes back as is;
// a positioning failure closes the file and comes back.
core::Result<std::unique_ptr<Stream>> Open(const core::Context& ctx, const std::string& path, int64_t offset,
                                           std::stop_token done, const core::WaitClock* clock = nullptr);

// The byte offset to start a file of size bytes and duration_ms at want_ms,
// at most 8 s behind the live end, on a 188-byte transport-stream packet
// boundary; returns (offset, position used in ms).
std::pair<int64_t, int64_t> SeekOffset(int64_t size, int64_t duration_ms, int64_t want_ms);

}  // namespace pellucine::growing
