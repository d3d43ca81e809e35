// What the process log's output keeps and when it is written out: the
// buffer behind standard output's loggers, and the cut applied to client
// texts in log lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellucine::core {

// Writes out what standard output's loggers have buffered, waiting at most
// two seconds. Runs at exit too; call it before ending the process otherwise.
void FlushLogs();

// How much of a client's text (a path, a header value) a log line keeps.
inline constexpr size_t kLoggedTextLimit = 300;
// s cut to at most max bytes, without splitting a UTF-8 sequence, followed
// by "..." when anything was cut.
std::string Clip(std::string_view s, size_t max);

}  // namespace pellucine::core
