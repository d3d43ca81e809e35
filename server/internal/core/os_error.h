// Failures of system calls as values: the operation, the path and the
// system's error number, kept as a typed payload so that callers can test the
// number anywhere in a wrapped chain (a full disk, a refused permission).
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pellucine::core {

// The payload of an error that a system call reported.
struct OSError {
  int Errno = 0;
};

// The system's text for an error number, starting lower-case ("no space left
// on device"), as log lines and messages write it.
inline std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// "<op> <path>: <reason>" carrying the error number; without a path, "<op>: <reason>".
inline Error PathError(std::string_view op, std::string_view path, int err) {
  std::string msg(op);
  if (!path.empty()) {
    msg += ' ';
    msg += path;
  }
  msg += ": ";
  msg += ErrnoText(err);
  return Error::Typed(OSError{err}, std::move(msg));
}

// True when the error, or an error it wraps, came from a system call that
// failed with err.
inline bool HasErrno(const Error& e, int err) {
  if (const OSError* os = e.As<OSError>(); os && os->Errno == err) return true;
  for (const Error& cause : e.Causes())
    if (HasErrno(cause, err)) return true;
  return false;
}

}  // namespace pellucine::core
