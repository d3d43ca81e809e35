/*
 * Frames server-sent events onto a ResponseWriter. The constructor fixes the headers and sends
 * them at once. Each frame then goes through Emit, which writes and flushes it, so the client sees
 * every event as soon as it is sent.
 */
#include "httpd/sse.h"

#include <string>

namespace pellucine::httpd {

EventStream::EventStream(ResponseWriter& w) : w_(w) {
  auto& h = w_.header();
  h.Set("Content-Type", "text/event-stream");
  h.Set("Cache-Control", "no-cache");
  h.Set("Connection", "keep-alive");
  // Without a Content-Length the stream stays open-ended and is sent chunked.
  h.Del("Content-Length");
  w_.WriteHeader(200);
  (void)w_.Flush();
}

core::Status EventStream::Send(std::string_view event, std::string_view data) {
  std::string frame;
  if (!event.empty()) {
    frame += "event: ";
    frame += event;
    frame += "\n";
  }
  size_t start = 0;
  for (;;) {
    size_t nl = data.find('\n', start);
    std::string_view line = data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // A "\r" before each "\n" is dropped, so "a\r\nb" gives the same two data lines as "a\nb".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    frame += "data: ";
    frame += line;
    frame += "\n";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  frame += "\n";
  return Emit(frame);
}

core::Status EventStream::Comment(std::string_view text) { return Emit(": " + std::string(text) + "\n\n"); }

core::Status EventStream::Emit(const std::string& frame) {
  TRY(w_.Write(frame));
  return w_.Flush();
}

}  // namespace pellucine::httpd
