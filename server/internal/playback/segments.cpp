/*
 * Classifies chapters as intro, recap, credits, preview or commercial segments by case-insensitive
 * title patterns plus position and length limits, then reconciles segments from several sources
 * and derives playback markers. EndMarks locates the final credits so ChapterSegments can flag
 * them Final; PickSegments resolves overlaps by source rank, and the marker functions read the
 * chosen set. EndMs 0 means open to the end of the file throughout.
 */
#include "playback/segments.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "probe/media_info.h"

namespace pellucine::playback {

namespace {

// The credits pattern takes a bare "ED", "Ending" or "End" only as the whole title, so "The End of
// Days" stays story.
struct Patterns {
  RE2 credits{R"((?i)\b(credits|outro)\b|^\s*(ed|ending|end)\s*$)"};
  RE2 after{R"((?i)\b(mid|post|after)[\s-]*credits?\b|\bscene\b|\bstinger\b)"};
  RE2 preview{R"((?i)\b(preview|next time|next episode|coming up)\b)"};
  RE2 intro{R"((?i)\b(intro|opening|op|theme|title sequence|main titles?)\b)"};
  RE2 recap{R"((?i)\b(recap|previously)\b)"};
  RE2 commercial{R"((?i)\b(commercials?|adverts?|ad break)\b)"};
};

const Patterns& P() {
  static const Patterns p;
  return p;
}

bool Match(const RE2& re, const std::string& text) { return RE2::PartialMatch(text, re); }

// Lower rank wins in PickSegments; manual and unrecognised sources rank 0 and so beat every
// detector.
int Rank(const std::string& source) {
  if (source == "chapter") return 1;
  if (source == "fingerprint") return 2;
  if (source == "subtitle") return 3;
  if (source == "blackframe") return 4;
  if (source == "external") return 5;
  return 0;  // "manual" and unknown sources
}

// A chapter ends where the next starts, the last at its own EndMs; an end below 1 ms or past the
// duration becomes the duration.
int64_t ChapterEnd(const std::vector<probe::Chapter>& chapters, size_t i, int64_t duration) {
  int64_t end = i + 1 < chapters.size() ? chapters[i + 1].StartMs : chapters[i].EndMs;
  if (end < 1 || end > duration) end = duration;
  return end;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Segment& s) {
  j = nlohmann::ordered_json::object();
  j["id"] = s.ID;
  j["kind"] = s.Kind;
  j["startMs"] = s.StartMs;
  // Open segments omit endMs and from_json reads a missing endMs as 0, so the round trip keeps
  // them open.
  if (s.EndMs != 0) j["endMs"] = s.EndMs;
  j["final"] = s.Final;
  j["source"] = s.Source;
  j["confidence"] = s.Confidence;
}

void from_json(const nlohmann::ordered_json& j, Segment& s) {
  s = Segment{};
  s.ID = j.value("id", int64_t{0});
  s.Kind = j.value("kind", "");
  s.StartMs = j.value("startMs", int64_t{0});
  s.EndMs = j.value("endMs", int64_t{0});
  s.Final = j.value("final", false);
  s.Source = j.value("source", "");
  s.Confidence = j.value("confidence", 0.0);
}

int64_t EndMarks(const std::vector<probe::Chapter>& chapters, int64_t duration) {
  int64_t candidate = 0;
  // Walks back from the last chapter: previews and chapters under 15 s are skipped, each credits
  // chapter in the second half and over 5 s before the end moves the candidate back to its start,
  // and any other chapter stops the walk, so a trailing post-credits scene gives 0.
  for (size_t k = chapters.size(); k-- > 0;) {
    const auto& c = chapters[k];
    if (Match(P().after, c.Title)) break;
    int64_t end = ChapterEnd(chapters, k, duration);
    if (Match(P().credits, c.Title)) {
      if (c.StartMs >= duration / 2 && c.StartMs < duration - 5000) candidate = c.StartMs;
      continue;
    }
    if (Match(P().preview, c.Title) || end - c.StartMs < 15000) continue;
    break;
  }
  return candidate;
}

std::vector<Segment> ChapterSegments(const std::vector<probe::Chapter>& chapters, int64_t duration) {
  int64_t final_start = EndMarks(chapters, duration);
  std::vector<Segment> out;
  for (size_t i = 0; i < chapters.size(); ++i) {
    const auto& c = chapters[i];
    int64_t start = c.StartMs;
    int64_t end = ChapterEnd(chapters, i, duration);
    if (start >= end) continue;
    std::string kind;
    if (Match(P().commercial, c.Title)) {
      kind = "commercial";
    } else if (Match(P().after, c.Title)) {
      continue;
    } else if (Match(P().intro, c.Title)) {
      // Intros must start in the first third and last at most 4 min; recaps allow 5 min; credits
      // and previews must start in the second half.
      if (start < duration / 3 && end - start <= 240000) kind = "intro";
    } else if (Match(P().recap, c.Title)) {
      if (start < duration / 3 && end - start <= 300000) kind = "recap";
    } else if (Match(P().credits, c.Title)) {
      if (start >= duration / 2) kind = "credits";
    } else if (Match(P().preview, c.Title)) {
      if (start >= duration / 2) kind = "preview";
    }
    if (kind.empty()) continue;
    // A same-kind chapter starting exactly where the previous segment ends extends it.
    if (!out.empty() && out.back().Kind == kind && out.back().EndMs == start) {
      out.back().EndMs = end;
      continue;
    }
    out.push_back(Segment{0, kind, start, end, false, "chapter", 1});
  }
  for (auto& s : out) {
    // Done after merging so the gap check compares real ends.
    if (s.EndMs >= duration) s.EndMs = 0;
  }
  for (auto& s : out) {
    if (s.Kind == "credits" && final_start > 0 && final_start >= s.StartMs &&
        (s.EndMs == 0 || final_start < s.EndMs)) {
      s.Final = true;
    }
  }
  return out;
}

std::vector<Segment> PickSegments(const std::vector<Segment>& segments, int64_t duration) {
  std::vector<Segment> sorted = segments;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Segment& a, const Segment& b) { return Rank(a.Source) < Rank(b.Source); });
  auto end_of = [&](const Segment& s) { return s.EndMs == 0 ? duration : s.EndMs; };
  std::vector<Segment> kept;
  for (const auto& s : sorted) {
    // Dropped when a kept segment of the same kind overlaps; intervals are half-open, so touching
    // segments both stay, and different kinds never hide each other.
    bool hidden = std::any_of(kept.begin(), kept.end(), [&](const Segment& k) {
      return k.Kind == s.Kind && k.StartMs < end_of(s) && s.StartMs < end_of(k);
    });
    if (!hidden) kept.push_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Segment& a, const Segment& b) { return a.StartMs < b.StartMs; });
  return kept;
}

std::pair<int64_t, int64_t> CreditsAndStoryEnd(const std::vector<Segment>& segments, int64_t duration) {
  bool any = false;
  int64_t last_end = 0;
  for (const auto& s : segments) {
    if (s.Kind != "credits") continue;
    if (s.Final) return {s.StartMs, s.StartMs};
    any = true;
    // Only non-final credits reach here; last_end is the last one's end in input order.
    last_end = s.EndMs == 0 ? duration : s.EndMs;
  }
  if (!any) return {0, 0};
  int64_t story = duration;
  for (const auto& s : segments) {
    // The earliest preview after those credits ends the story, else the duration.
    if (s.Kind == "preview" && s.StartMs >= last_end && s.StartMs < duration) story = std::min(story, s.StartMs);
  }
  return {0, story};
}

int64_t WatchedAt(const std::vector<Segment>& segments, int64_t duration) {
  // Truncated integer 92 %; an earlier credits start replaces it, so 100 min with credits at 88
  // min gives 88 min.
  int64_t limit = duration * 92 / 100;
  int64_t credits = CreditsAndStoryEnd(segments, duration).first;
  return credits >= 1 ? std::min(credits, limit) : limit;
}

int64_t UpNextAt(int64_t credits, int64_t story_end, int64_t duration) {
  if (credits >= 1 && credits <= duration - 5000) return credits;
  if (duration < 600000) return 0;
  // Credits under 5 s from the end are ignored; the lead is 40 s from 50 min, 35 s from 40 min,
  // else 30 s, and a later story end delays the offer up to the duration.
  int64_t lead = duration >= 3000000 ? 40000 : duration >= 2400000 ? 35000 : 30000;
  int64_t at = std::max(duration - lead, story_end);
  return std::min(at, duration);
}

}  // namespace pellucine::playback
