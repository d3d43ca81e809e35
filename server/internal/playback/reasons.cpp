/*
 * Sorts a reason sentence by its wording alone. A sentence containing any phrase from the ignored
 * list gives empty. Otherwise the first shape in table order that matches sets the kind, and a
 * sentence that matches no shape gives "other".
 */
#include "playback/reasons.h"

namespace pellucine::playback {

bool shapeMatches(std::string_view sentence, std::string_view shape) {
  // With no star, star is npos, so first is the whole shape and the loop is skipped. A starless
  // shape is then a plain prefix test, and an empty shape matches every sentence.
  size_t star = shape.find('*');
  std::string_view first = shape.substr(0, star);
  if (!sentence.starts_with(first)) return false;
  size_t pos = first.size();
  while (star != std::string_view::npos) {
    size_t next = shape.find('*', star + 1);
    std::string_view piece =
        shape.substr(star + 1, next == std::string_view::npos ? std::string_view::npos : next - star - 1);
    // The search starts where the previous piece ended, so the pieces must appear in order. On
    // "video then audio" with "*audio*video", "audio" is found at 11, but no "video" follows 16,
    // so the result is false.
    size_t at = sentence.find(piece, pos);
    if (at == std::string_view::npos) return false;
    pos = at + piece.size();
    star = next;
  }
  return true;
}

std::string ReasonKind(std::string_view sentence) {
  static constexpr std::string_view kIgnored[] = {
      "audio converted to ",        "dialogue boosted", "loud sounds reduced", "loud sounds not reduced",
      "sound settings not applied", "the server cannot convert Dolby Vision",
      " failed, so the transcode runs in software",
  };
  for (auto text : kIgnored) {
    if (sentence.find(text) != std::string_view::npos) return "";
  }
  struct Shape {
    std::string_view shape;
    std::string_view kind;
  };
  // The first match wins, so order matters. "client cannot decode hevc video" is caught by
  // "*video" before "client cannot decode" can call it audio-format.
  static constexpr Shape kShapes[] = {
      {"no video stream", "video-format"},
      {"client cannot play Dolby Vision", "video-format"},
      {"Dolby Vision *is sent as its", "video-format"},
      {"*video", "video-format"},
      {"the screen cannot show", "video-format"},
      {"*exceeds the client's", ""},  // bitrate or resolution, below
      {"client cannot decode", "audio-format"},
      {"*audio channels exceed", "audio-channels"},
      {"PCM audio is copied only", "audio-format"},
      {"subtitle burn-in", "subtitles"},
      {"selected audio track requires a remux", "audio-track"},
      {"audio track * from the person's audio languages", "audio-track"},
      {"client cannot play the", "container"},
  };
  for (const auto& s : kShapes) {
    if (!shapeMatches(sentence, s.shape)) continue;
    // The empty kind marks the "exceeds" shape, and the opening word splits it: "bitrate 6000 kb/s
    // exceeds…" gives bitrate, while "3840x2160 exceeds…" gives resolution.
    if (s.kind.empty()) return sentence.starts_with("bitrate ") ? "bitrate" : "resolution";
    return std::string(s.kind);
  }
  return "other";
}

}  // namespace pellucine::playback
