// Server-sent events over a response writer: one flush per event.
#pragma once

#include <string_view>

#include "core/error.h"
#include "httpd/server.h"

namespace pellucine::httpd {

class EventStream {
 public:
  // Sets the stream's headers and sends them at once.
  explicit EventStream(ResponseWriter& w);
  // "event: <name>\ndata: <line>\n\n"; without a name only the data line.
  // Line breaks inside data become further "data:" lines.
  core::Status Send(std::string_view event, std::string_view data);
  // ": <text>\n\n"
  core::Status Comment(std::string_view text);

 private:
  core::Status Emit(const std::string& frame);
  ResponseWriter& w_;
};

}  // namespace pellucine::httpd
