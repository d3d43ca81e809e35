// The event stream of one signed-in browser, read as text, for black-box
// tests that wait for an event or check that one never came.
#pragma once

#include <chrono>
#include <string>

namespace pellucine::testsupport {

class EventStream {
 public:
  // Opens GET /api/events on 127.0.0.1:port with the given "Cookie: ..." line.
  EventStream(int port, const std::string& cookie);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Reads until text has arrived or the time is up; gives all that was read.
  const std::string& ReadUntil(const std::string& text, std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::string got_;
};

}  // namespace pellucine::testsupport
