#include "ffexec/tail.h"

namespace pellucine::ffexec {

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

core::Status Tail::Write(std::string_view piece) {
  std::lock_guard lock(mu_);
  if (piece.size() >= kCapacity) {
    buf_.assign(piece.substr(piece.size() - kCapacity));
  } else {
    if (buf_.size() + piece.size() > kCapacity) buf_.erase(0, buf_.size() + piece.size() - kCapacity);
    buf_.append(piece);
  }
  return {};
}

std::string Tail::Last(size_t n) const {
  std::lock_guard lock(mu_);
  std::string_view v = buf_;
  if (n < v.size()) v = v.substr(v.size() - n);
  return std::string(TrimSpace(v));
}

}  // namespace pellucine::ffexec
