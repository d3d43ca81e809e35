// Marked stretches of a file (intro, recap, credits, preview, commercial), and
// the markers a play carries: where the final credits start, when a play counts
// as watched, and when to offer the next episode.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace pellucine::probe {
struct Chapter;
}

namespace pellucine::playback {

struct Segment {
  int64_t ID = 0;
  std::string Kind;  // "intro", "recap", "credits", "preview", "commercial"
  int64_t StartMs = 0;
  int64_t EndMs = 0;  // 0: to the end of the file
  bool Final = false;
  std::string Source{};  // "manual", "chapter", "fingerprint", "blackframe", "subtitle", "external"
  double Confidence = 0;

  bool operator==(const Segment&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Segment& s);
void from_json(const nlohmann::ordered_json& j, Segment& s);

// The start of the final credits from chapter titles, 0 when none.
int64_t EndMarks(const std::vector<probe::Chapter>& chapters, int64_t duration_ms);
// The segments the chapter titles describe.
std::vector<Segment> ChapterSegments(const std::vector<probe::Chapter>& chapters, int64_t duration_ms);
// One consistent set from segments of several sources, ordered by start.
std::vector<Segment> PickSegments(const std::vector<Segment>& segments, int64_t duration_ms);
// Where the final credits start, and where the story ends when only non-final
// credits are known.
std::pair<int64_t, int64_t> CreditsAndStoryEnd(const std::vector<Segment>& segments, int64_t duration_ms);
// The position past which a play counts as watched.
int64_t WatchedAt(const std::vector<Segment>& segments, int64_t duration_ms);
// When to offer the next episode; 0 for never.
int64_t UpNextAt(int64_t credits_ms, int64_t story_end_ms, int64_t duration_ms);

}  // namespace pellucine::playback
