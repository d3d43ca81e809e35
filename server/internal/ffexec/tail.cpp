/*
 * Keeps a rolling window of the newest kCapacity bytes under a mutex, so Write and Last may run on
 * different threads.
 */
#include "ffexec/tail.h"

#include "core/text.h"

namespace pellucine::ffexec {

core::Status Tail::Write(std::string_view piece) {
  std::lock_guard lock(mu_);
  if (piece.size() >= kCapacity) {
    buf_.assign(piece.substr(piece.size() - kCapacity));
  } else {
    // For example, with 4000 bytes held and a 200-byte piece, the 104 oldest bytes are dropped.
    if (buf_.size() + piece.size() > kCapacity) buf_.erase(0, buf_.size() + piece.size() - kCapacity);
    buf_.append(piece);
  }
  return {};
}

std::string Tail::Last(size_t n) const {
  std::lock_guard lock(mu_);
  std::string_view v = buf_;
  if (n < v.size()) v = v.substr(v.size() - n);
  return std::string(core::Trim(v));
}

}  // namespace pellucine::ffexec
