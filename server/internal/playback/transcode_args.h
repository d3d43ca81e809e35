// What an FFmpeg run of a session is told and what it reports back: the
// quoting of file paths inside filter graphs and the reader of FFmpeg's
// progress output. The argument list itself is `Manager::args`.
#pragma once

#include <string>
#include <string_view>

#include "ffexec/io.h"
#include "playback/session.h"

namespace pellucine::playback {

// A path quoted as a filter option value, so that the filter reads the file
// name unchanged whatever colons, commas, quotes or brackets it holds.
std::string escapeFilterPath(std::string_view path);

// Takes FFmpeg's "-progress pipe:1" output ("key=value" lines) into the
// session's speed and output time. Lines may arrive split over writes.
class progressWriter final : public ffexec::Writer {
 public:
  explicit progressWriter(Session& session) : s(session) {}
  // Always takes every byte.
  core::Status Write(std::string_view piece) override;
  // One trimmed line.
  void line(std::string_view text);

  Session& s;
  std::string partial;  // bytes of an unfinished line
};

}  // namespace pellucine::playback
