// Rules shared by every outgoing HTTP client: addresses in errors carry no
// credentials, keys or tokens; a reply is never read beyond a limit; a peer's
// request to retry later is honoured within a cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/byte_io.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/text.h"

namespace pellucine::httpx {

inline constexpr core::Code kErrReplyTooLarge{"the reply is larger than allowed"};

// An error of the HTTP client about one address: "Get "https://host/path": cause".
struct URLError {
  std::string Op;   // the method, as "Get", "Post"
  std::string URL;  // the address
  core::Error Err;  // the cause
};

// A client error about op and url caused by err; it keeps the cause's
// cancellation or deadline code testable.
core::Error MakeURLError(std::string op, std::string url, core::Error err);

// The address without user information, query and fragment; "(address
// hidden)" when it does not parse.
std::string RedactURL(std::string_view url);

// When err is, or wraps, a URLError: a new URLError with the same operation
// and cause and the address redacted (the wrapping layers are dropped).
// Anything else comes back unchanged.
core::Error Redact(const core::Error& err);

// "the reply is larger than allowed (over <limit> bytes)".
core::Error TooLarge(int64_t limit);

// The whole body when it holds at most limit bytes, else the too-large error.
core::Result<std::string> ReadLimited(core::Reader& r, int64_t limit);
// Copies the body to w; more than limit bytes gives the too-large error after
// limit+1 bytes were written (the caller discards them). The count written so
// far comes with any error.
std::pair<int64_t, core::Status> CopyLimited(core::Writer& w, core::Reader& r, int64_t limit);

// The wait a Retry-After value asks for, capped at max and never negative;
// found is false for an empty or unreadable value.
std::pair<core::Duration, bool> RetryAfter(std::string_view value, core::TimePoint now, core::Duration max);

}  // namespace pellucine::httpx
