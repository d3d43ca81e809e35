/*
 * Implements growing::Stream over a file descriptor. At the current end of the file, Read sleeps
 * and polls until bytes arrive, the done token is requested, or the context is canceled. Open
 * gives each reader its own child context and keeps its cancel function for Close, so a Close from
 * another thread wakes a waiting Read through the context's stop token. A mutex keeps Close from
 * closing the descriptor during a read call. SeekOffset maps a wanted time to a byte offset in
 * proportion to size and duration.
 */
#include "growing/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace pellucine::growing {

namespace {

core::Error Errno(const char* op, const std::string& path, int err) {
  return core::Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

class Reader final : public Stream {
 public:
  Reader(core::Context ctx, core::CancelFunc cancel, int fd, std::stop_token done, const core::WaitClock& clock)
      : ctx_(std::move(ctx)), cancel_(std::move(cancel)), fd_(fd), done_(std::move(done)), clock_(clock) {}
  ~Reader() override { (void)Close(); }

  core::Result<size_t> Read(std::span<char> buf) override {
    if (buf.empty()) return size_t{0};
    for (;;) {
      if (auto err = ctx_.Err()) return std::unexpected(*err);
      auto n = ReadOnce(buf);
      // An error or any data returns at once. Zero bytes means the end of what has been written so
      // far.
      if (!n || *n > 0) return n;
      // At the end of what has been written so far.
      if (done_.stop_requested()) return ReadOnce(buf);
      std::stop_source wake;
      // A stop_callback runs at once if stop was already requested, so a cancel or done that comes
      // before the sleep still wakes it.
      std::stop_callback on_ctx(ctx_.StopToken(), [&] { wake.request_stop(); });
      std::stop_callback on_done(done_, [&] { wake.request_stop(); });
      // After the sleep ends, by timeout or by wake, the loop checks the context again before
      // reading.
      clock_.Sleep(kPoll, wake.get_token());
    }
  }

  core::Status Close() override {
    // Canceling comes before taking the lock so that a sleeping Read, which does not hold mu_,
    // wakes and returns the context's error.
    cancel_();
    std::lock_guard lock(mu_);
    if (fd_ < 0) return {};
    // Setting fd_ to -1 makes a second Close, including the one in the destructor, a no-op.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return core::Fail(std::string("close: ") + std::strerror(errno));
    return {};
  }

 private:
  core::Result<size_t> ReadOnce(std::span<char> buf) {
    std::lock_guard lock(mu_);
    if (fd_ < 0) {
      // After Close the context is canceled, so a read reports the cancellation rather than the
      // closed file.
      if (auto err = ctx_.Err()) return std::unexpected(*err);
      return core::Fail("read: file already closed");
    }
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      return core::Fail(std::string("read: ") + std::strerror(errno));
    }
  }

  core::Context ctx_;
  core::CancelFunc cancel_;
  std::mutex mu_;  // guards fd_: Close never closes it under a running read
  int fd_;
  std::stop_token done_;
  const core::WaitClock& clock_;
};

}  // namespace

core::Result<std::unique_ptr<Stream>> Open(const core::Context& ctx, const std::string& path, int64_t offset,
                                           std::stop_token done, const core::WaitClock* clock) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Errno("open", path, errno));
  // A negative offset is clamped to 0.
  if (::lseek(fd, std::max<int64_t>(offset, 0), SEEK_SET) < 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(Errno("seek", path, err));
  }
  auto [rctx, cancel] = core::Context::WithCancel(ctx);
  return std::unique_ptr<Stream>(new Reader(std::move(rctx), std::move(cancel), fd, std::move(done),
                                            clock ? *clock : core::SystemWaitClock::Instance()));
}

std::pair<int64_t, int64_t> SeekOffset(int64_t size, int64_t duration_ms, int64_t want_ms) {
  if (duration_ms < 1) duration_ms = 0;
  // latest is the newest start allowed, 8000 ms before the end, and never below 0.
  const int64_t latest = std::max<int64_t>(duration_ms - 8000, 0);
  const int64_t pos = std::min(std::max<int64_t>(want_ms, 0), latest);
  // An unknown duration or an empty file starts at byte 0, but pos is still returned.
  if (duration_ms == 0 || size < 1) return {0, pos};
  auto offset = static_cast<int64_t>(static_cast<double>(size) * static_cast<double>(pos) / static_cast<double>(duration_ms));
  // For size 60000000, duration 60000 and want 59000, pos is capped at 52000 and the offset is
  // 52000000. Since 52000000 % 188 = 140, the result is 51999860.
  return {offset - offset % 188, pos};
}

}  // namespace pellucine::growing
