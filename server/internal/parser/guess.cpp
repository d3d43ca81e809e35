/*
 * Turns a Guess into the compact JSON text stored for it, and reads such text back. JSON() writes
 * the object by hand through small append helpers, so the key order and the skipping of unset
 * fields follow the order of its calls. AppendString escapes every string value and repairs
 * invalid UTF-8 first. from_json reads through nlohmann::json after resetting the guess, so absent
 * keys keep their defaults. FromJSON parses and calls from_json, turning any library exception
 * into a kInvalid result; to_json reparses JSON()'s text so embedded guesses keep the stored
 * member order.
 */
#include "parser/guess.h"

#include <nlohmann/json.hpp>

#include "parser/unicode.h"

namespace pellucine::parser {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// A JSON string: control characters, quote and backslash escaped; "<", ">"
// and "&" and the line separators U+2028/U+2029 written as \u escapes so the
// text can sit inside HTML; each byte that is not valid UTF-8 written as \ufffd.
void AppendString(std::string& out, std::string_view s) {
  // Only invalid input is copied and repaired. The copy is kept in a local so that s, when
  // re-pointed at it, stays valid for the whole loop; valid input is read in place.
  const std::string repaired = text::IsValidUTF8(s) ? std::string() : text::RepairUTF8(s);
  if (!repaired.empty()) s = repaired;
  out.push_back('"');
  // The loop walks bytes, not characters, so valid multi-byte sequences are copied one byte at a
  // time unless they are U+2028 or U+2029.
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '<':
      case '>':
      case '&':
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9.
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // Masking with 0xFE accepts both A8 and A9, and the third byte then picks the escape. The
      // check i + 2 < s.size() makes sure both trailing bytes exist. i += 2, together with the
      // loop's ++i, steps past all three bytes.
      out.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  out.push_back('"');
}

// Always writes a leading comma, so it may only follow a member already written; JSON() writes
// kind and title first for that reason. The key is copied without escaping, so it must be plain
// text.
void AppendKey(std::string& out, std::string_view key) {
  out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// An empty string writes nothing, so an empty value and a missing key read back the same.
void AppendText(std::string& out, std::string_view key, const std::string& v) {
  if (v.empty()) return;
  AppendKey(out, key);
  AppendString(out, v);
}

// Any held value is written, 0 included; for example season 0 is written as "season":0.
void AppendOptional(std::string& out, std::string_view key, const std::optional<int>& v) {
  if (!v) return;
  AppendKey(out, key);
  out.append(std::to_string(*v));
}

// Pointer to a member's value as T, or nullptr when the key is absent or null. get_ref throws
// type_error when the member has another type, and FromJSON turns that into a failure.
template <class T>
const T* Member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &it->template get_ref<const T&>();
}

}  // namespace

// Any value not matched by the switch falls through to "unknown".
std::string_view KindText(Kind kind) {
  switch (kind) {
    case Kind::kMovie:
      return "movie";
    case Kind::kEpisode:
      return "episode";
    case Kind::kUnknown:
      break;
  }
  return "unknown";
}

// The comparison is exact and case-sensitive, so "Movie" reads as kUnknown.
Kind KindFromText(std::string_view text) {
  if (text == "movie") return Kind::kMovie;
  if (text == "episode") return Kind::kEpisode;
  return Kind::kUnknown;
}

std::string Guess::JSON() const {
  std::string out;
  out.reserve(96 + Title.size() + EpisodeTitle.size());
  out.append("{\"kind\":");
  AppendString(out, KindText(Kind));
  out.append(",\"title\":");
  AppendString(out, Title);
  AppendOptional(out, "year", Year);
  AppendOptional(out, "season", Season);
  // Episode numbers are written as bare numbers: {3, 4} becomes [3,4].
  if (!Episodes.empty()) {
    AppendKey(out, "episodes");
    out.push_back('[');
    for (size_t i = 0; i < Episodes.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.append(std::to_string(Episodes[i]));
    }
    out.push_back(']');
  }
  AppendText(out, "episodeTitle", EpisodeTitle);
  AppendText(out, "airDate", AirDate);
  AppendText(out, "airDateAlt", AirDateAlt);
  AppendText(out, "fileTitle", FileTitle);
  AppendOptional(out, "fileYear", FileYear);
  // The ids use 0 to mean unset, unlike the optional years, so an id of 0 is never written.
  if (TMDBID != 0) {
    AppendKey(out, "tmdbId");
    out.append(std::to_string(TMDBID));
  }
  if (TVDBID != 0) {
    AppendKey(out, "tvdbId");
    out.append(std::to_string(TVDBID));
  }
  AppendText(out, "imdbId", IMDBID);
  AppendText(out, "resolution", Resolution);
  AppendText(out, "source", Source);
  if (!Tags.empty()) {
    AppendKey(out, "tags");
    out.push_back('[');
    for (size_t i = 0; i < Tags.size(); ++i) {
      if (i > 0) out.push_back(',');
      AppendString(out, Tags[i]);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

// Resets g first so that a reused object keeps nothing from before. A non-object throws
// type_error, which FromJSON catches.
void from_json(const nlohmann::json& j, Guess& g) {
  g = Guess{};
  if (!j.is_object()) throw nlohmann::json::type_error::create(302, "guess is not an object", &j);
  auto text = [&](const char* key, std::string& dst) {
    if (auto* v = Member<std::string>(j, key)) dst = *v;
  };
  // get<int> throws when the member is not a number, so "year":"1999" fails instead of being read
  // as 1999.
  auto optional = [&](const char* key, std::optional<int>& dst) {
    auto it = j.find(key);
    if (it != j.end() && !it->is_null()) dst = it->get<int>();
  };
  // A kind string that is not recognised becomes kUnknown; only a kind of the wrong type fails.
  if (auto* v = Member<std::string>(j, "kind")) g.Kind = KindFromText(*v);
  text("title", g.Title);
  optional("year", g.Year);
  optional("season", g.Season);
  // A list holding anything other than numbers throws, as does an episodes value that is not a
  // list.
  if (auto it = j.find("episodes"); it != j.end() && !it->is_null())
    g.Episodes = it->get<std::vector<int>>();
  text("episodeTitle", g.EpisodeTitle);
  text("airDate", g.AirDate);
  text("airDateAlt", g.AirDateAlt);
  text("fileTitle", g.FileTitle);
  optional("fileYear", g.FileYear);
  if (auto it = j.find("tmdbId"); it != j.end() && !it->is_null()) g.TMDBID = it->get<int64_t>();
  if (auto it = j.find("tvdbId"); it != j.end() && !it->is_null()) g.TVDBID = it->get<int64_t>();
  text("imdbId", g.IMDBID);
  text("resolution", g.Resolution);
  text("source", g.Source);
  if (auto it = j.find("tags"); it != j.end() && !it->is_null())
    g.Tags = it->get<std::vector<std::string>>();
}

void to_json(nlohmann::ordered_json& j, const Guess& g) {
  // The stored text is the one definition of the member order and omissions.
  j = nlohmann::ordered_json::parse(g.JSON());
}

// Only nlohmann exceptions are caught: parse errors on empty or truncated text and type errors
// from from_json. Each becomes kInvalid, with the library's message after the prefix.
core::Result<Guess> Guess::FromJSON(std::string_view text) {
  try {
    Guess g;
    from_json(nlohmann::json::parse(text), g);
    return g;
  } catch (const nlohmann::json::exception& e) {
    return core::Fail(core::kInvalid, std::string("read name guess: ") + e.what());
  }
}

}  // namespace pellucine::parser
