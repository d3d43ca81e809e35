// Serving stored bytes with byte ranges and conditional requests: the one
// helper behind file streams, cached images and the web client's files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "httpd/server.h"

namespace pellucine::httpd {

// Random access to the bytes being served.
struct Content {
  int64_t size = 0;
  // Reads up to n bytes at offset into buf; 0 only past the end.
  std::function<core::Result<size_t>(int64_t offset, char* buf, size_t n)> read_at;
  // An open file holding the same bytes, when they come from one: sent with
  // sendfile(2) where the answer needs no transformation.
  int fd = -1;
};

// Answers r with content: honours If-Match, If-Unmodified-Since, If-None-Match,
// If-Modified-Since, If-Range and Range (one range as 206, several as
// multipart/byteranges, none satisfiable as 416). An "ETag" already set on
// w is the validator; modtime (when given) is sent as Last-Modified.
// "Content-Type" defaults to the type of name's extension.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name,
                  std::optional<core::TimePoint> modtime, const Content& content);

// Serves a regular file through ServeContent; 404 when it does not exist or
// is a directory, 403 when it cannot be opened. The file opens close-on-exec.
void ServeFile(ResponseWriter& w, const Request& r, const std::string& path);

// The media type of a file name's extension; "application/octet-stream" when unknown.
std::string ContentTypeByExtension(std::string_view name);

// RFC 9110 dates ("Sun, 06 Nov 1994 08:49:37 GMT"; the two obsolete forms are read too).
std::string FormatHTTPDate(core::TimePoint t);
std::optional<core::TimePoint> ParseHTTPDate(std::string_view s);

}  // namespace pellucine::httpd
