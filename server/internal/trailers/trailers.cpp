/*
 * Picks a movie's online trailers from TMDB's video list and turns them into stored JSON and back.
 * Choose filters with Qualifies, stable-sorts with Better, and then keeps distinct keys up to
 * kMaxTrailers. Encode writes the key, name and type fields in a fixed order, and Decode reads
 * that text back: it rejects any malformed list whole and drops single entries whose key is not
 * valid.
 */
#include "trailers/trailers.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/text.h"

namespace pellucine::trailers {

namespace {

const re2::RE2& KeyPattern() {
  // Built once on first use; FullMatch together with the anchors requires the whole key to match.
  static const re2::RE2 pattern("^[A-Za-z0-9_-]{1,64}$");
  return pattern;
}

bool Qualifies(const tmdb::Video& v) {
  // The site matches in any case, but the type must be exactly "Trailer" or "Teaser", so "trailer"
  // is rejected.
  return core::EqualFoldASCII(v.Site, "YouTube") && ValidKey(v.Key) && (v.Type == "Trailer" || v.Type == "Teaser") &&
         (v.Language.empty() || v.Language == "en");
}

// Orders two videos by the five keys; false when they are equal on all.
bool Better(const tmdb::Video& a, const tmdb::Video& b) {
  if (a.Official != b.Official) return a.Official;
  if (a.Type != b.Type) return a.Type == "Trailer";
  if (a.Language != b.Language) return a.Language == "en";
  if (a.Size != b.Size) return a.Size > b.Size;
  // Published times are compared as text, which orders them correctly only when they share one ISO
  // layout, for example "2021-01-01" coming after "2019-01-01".
  return a.PublishedAt > b.PublishedAt;
}

}  // namespace

bool ValidKey(std::string_view key) { return re2::RE2::FullMatch(key, KeyPattern()); }

std::vector<Trailer> Choose(const std::vector<tmdb::Video>& videos) {
  std::vector<const tmdb::Video*> kept;
  for (const auto& v : videos) {
    if (Qualifies(v)) kept.push_back(&v);
  }
  // stable_sort keeps TMDB's order among videos that Better finds equal.
  std::stable_sort(kept.begin(), kept.end(), [](const tmdb::Video* a, const tmdb::Video* b) { return Better(*a, *b); });
  std::vector<Trailer> out;
  for (const auto* v : kept) {
    if (out.size() == kMaxTrailers) break;
    // The list is already sorted, so when keys repeat the first copy seen is the better-ranked one
    // and is the one kept.
    if (std::any_of(out.begin(), out.end(), [&](const Trailer& t) { return t.Key == v->Key; })) continue;
    std::string name(core::TrimSpace(v->Name));
    if (name.empty()) name = v->Type;
    out.push_back({v->Key, std::move(name), v->Type});
  }
  return out;
}

std::string Encode(const std::vector<Trailer>& trailers) {
  // ordered_json keeps the insertion order, so the stored text always reads key, name, type.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& t : trailers) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["key"] = t.Key;
    e["name"] = t.Name;
    e["type"] = t.Type;
    list.push_back(std::move(e));
  }
  // Video names from TMDB may hold invalid UTF-8: written with replacement characters.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<Trailer> Decode(std::string_view stored) {
  // With exceptions off, bad text gives a discarded value instead of throwing.
  auto j = nlohmann::json::parse(stored, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<Trailer> out;
  for (const auto& e : j) {
    if (!e.is_object()) return {};
    Trailer t;
    for (auto [key, field] : {std::pair{"key", &t.Key}, std::pair{"name", &t.Name}, std::pair{"type", &t.Type}}) {
      auto it = e.find(key);
      if (it == e.end() || it->is_null()) continue;
      // A non-object entry or a non-string field rejects the whole list. A missing or null key
      // leaves the key empty, and the ValidKey check below then drops that entry alone.
      if (!it->is_string()) return {};
      *field = it->get<std::string>();
    }
    if (ValidKey(t.Key)) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace pellucine::trailers
