/*
 * Shared helpers of the list sources. Params round-trip through a compact JSON object: Encode
 * writes only non-empty, non-zero fields, and DecodeParams keeps a default wherever a field is
 * missing or mistyped. Errors are built as typed invalid or refused errors, and Describe turns any
 * error into a sentence for people. Every, NextFetch and Backoff set when each kind of list is
 * fetched again, and finish is the last step on a fetched list: it drops other media types and
 * repeats, caps the count and renumbers ranks from 1.
 */
#include "lists/lists.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "db/stored_time.h"
#include "lists/sources.h"
#include "tmdb/client.h"

namespace pellucine::lists {

using std::chrono::hours;
using Json = nlohmann::json;

// ---------------------------------------------------------------- parameters

std::string Params::Encode() const {
  // An ordered object keeps the insertion order below, so equal Params always encode to the same
  // text.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  auto text = [&](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  auto number = [&](const char* key, int64_t v) {
    if (v != 0) j[key] = v;
  };
  text("chart", Chart);
  text("ref", Ref);
  if (!Genres.empty()) j["genres"] = Genres;
  number("yearFrom", YearFrom);
  number("yearTo", YearTo);
  // Zero and NaN are left out, as zero numbers are.
  if (MinRating != 0 && !std::isnan(MinRating)) {
    // A whole rating is written as an integer ("7", not "7.0").
    if (std::trunc(MinRating) == MinRating && std::fabs(MinRating) < 1e15) {
      j["minRating"] = static_cast<int64_t>(MinRating);
    } else {
      j["minRating"] = MinRating;
    }
  }
  number("minVotes", MinVotes);
  text("language", Language);
  text("sortBy", SortBy);
  number("libraryId", LibraryID);
  text("sort", Sort);
  text("filter", Filter);
  text("genre", Genre);
  number("decade", Decade);
  text("format", Format);
  // The replace handler puts replacement characters in place of invalid UTF-8 in strings instead
  // of throwing.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// A JSON integer that fits a signed 64-bit value; reals and larger numbers don't.
std::optional<int64_t> Int(const Json& v) {
  // nlohmann stores non-negative integers as unsigned, so values above the int64 maximum, such as
  // 2^63, are refused here.
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

}  // namespace

std::string LibrarySort(const Params& params) { return params.Sort.empty() ? "added" : params.Sort; }

Params DecodeParams(std::string_view text) {
  Params p;
  // Without exceptions, malformed JSON comes back discarded; that and any non-object give
  // all-default Params.
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return p;
  auto text_field = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  auto int_field = [&](const char* key, int64_t& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (auto v = Int(*it)) out = *v;
  };
  text_field("chart", p.Chart);
  text_field("ref", p.Ref);
  // Genres are all or nothing: [28, "x"] leaves the default list in place.
  if (auto it = j.find("genres"); it != j.end() && it->is_array()) {
    std::vector<int64_t> genres;
    bool ok = true;
    for (const auto& g : *it) {
      auto v = Int(g);
      if (!v) {
        ok = false;
        break;
      }
      genres.push_back(*v);
    }
    if (ok) p.Genres = std::move(genres);
  }
  int_field("yearFrom", p.YearFrom);
  int_field("yearTo", p.YearTo);
  // Any JSON number is taken, integers included.
  if (auto it = j.find("minRating"); it != j.end() && it->is_number()) p.MinRating = it->get<double>();
  int_field("minVotes", p.MinVotes);
  text_field("language", p.Language);
  text_field("sortBy", p.SortBy);
  int_field("libraryId", p.LibraryID);
  text_field("sort", p.Sort);
  text_field("filter", p.Filter);
  text_field("genre", p.Genre);
  int_field("decade", p.Decade);
  text_field("format", p.Format);
  return p;
}

// ---------------------------------------------------------------- errors

core::Error MakeInvalid(std::string reason) {
  // The reason is copied because both the typed payload and the message take it.
  std::string msg = reason;
  // Only invalid errors also carry core::kInvalid, so Is checks against it match them; refused
  // errors carry no such code.
  return core::Error::Typed(InvalidError{std::move(reason)}, std::move(msg), &core::kInvalid);
}

core::Error MakeRefused(std::string reason) {
  std::string msg = reason;
  return core::Error::Typed(RefusedError{std::move(reason)}, std::move(msg));
}

// Typed reasons come first, then known errors; any other error gets the generic retry sentence, so
// its own message is never returned.
std::string Describe(const core::Error& err) {
  if (const auto* e = err.As<InvalidError>()) return e->Reason;
  if (const auto* e = err.As<RefusedError>()) return e->Reason;
  if (err.Is(kErrListsDisabled)) return std::string(kErrListsDisabled.text);
  if (err.Is(tmdb::kErrTMDBNoKey)) return "This server has no TMDB key";
  if (err.Is(tmdb::kErrTMDBInvalidKey)) return "TMDB refused the server's key";
  if (err.Is(tmdb::kErrTMDBNotFound)) return "TMDB has no such list";
  if (err.Is(core::kDeadlineExceeded)) return "The service took too long to answer";
  return "Couldn't fetch the list; it is tried again later";
}

// ---------------------------------------------------------------- kinds and timing

bool Outside(std::string_view kind) { return kind == "tmdb" || kind == "mdblist"; }

bool Fetched(std::string_view kind) { return Outside(kind) || kind == "import"; }

// Discover and collection charts every week, other TMDB lists and MDBList daily, imports every 90
// days; other kinds are zero.
core::Duration Every(std::string_view kind, const lists::Params& params) {
  if (kind == "tmdb") {
    if (params.Chart == "discover" || params.Chart == "collection") return hours(7 * 24);
    return hours(24);
  }
  if (kind == "mdblist") return hours(24);
  if (kind == "import") return hours(90 * 24);
  return core::Duration::zero();
}

std::optional<std::string> NextFetch(std::string_view kind, core::TimePoint now, const lists::Params& params) {
  auto every = Every(kind, params);
  // A zero period, as for a library list, means no next fetch.
  if (every == core::Duration::zero()) return std::nullopt;
  return db::FormatTime(now + std::chrono::duration_cast<core::TimePoint::duration>(every));
}

// n is the failure count: 1 or less waits 1 hour, 2 waits 6, 3 and more wait 24.
core::Duration Backoff(int64_t n) {
  if (n <= 1) return hours(1);
  if (n == 2) return hours(6);
  return hours(24);
}

// ---------------------------------------------------------------- entries

std::vector<Entry> FromRows(const std::vector<db::MediaListEntry>& rows) {
  std::vector<Entry> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    // Missing optional columns become 0 or empty strings.
    out.push_back(Entry{
        .Rank = static_cast<int>(r.Rank),
        .MediaType = r.MediaType,
        .TMDBID = r.TmdbID.value_or(0),
        .IMDbID = r.ImdbID.value_or(""),
        .Title = r.Title,
        .Year = r.Year.value_or(0),
        .PosterPath = r.PosterPath.value_or(""),
        .AddedAt = r.AddedAt.value_or(""),
    });
  }
  return out;
}

namespace {

constexpr int kMaxEntries = 250;

}  // namespace

std::vector<Entry> finish(std::vector<Entry> entries, std::string_view mediaType, int limit) {
  // A limit outside 1 to 250 means 250, so 0 keeps up to 250 entries.
  if (limit < 1 || limit > kMaxEntries) limit = kMaxEntries;
  const auto kept_types = mediaTypes(mediaType);
  std::set<std::pair<std::string, int64_t>> seen;
  std::vector<Entry> out;
  for (auto& e : entries) {
    // The limit is checked before the type filter, so skipped entries don't count toward it.
    if (static_cast<int>(out.size()) >= limit) break;
    if (!kept_types.keeps(e.MediaType)) continue;
    // Titles TMDB didn't find have no id to tell them apart: all stay.
    if (e.TMDBID > 0 && !seen.emplace(e.MediaType, e.TMDBID).second) continue;
    out.push_back(std::move(e));
  }
  // Ranks are renumbered after filtering, so entries kept from original ranks 1 and 3 become 1 and
  // 2.
  for (size_t i = 0; i < out.size(); ++i) out[i].Rank = static_cast<int>(i) + 1;
  return out;
}

}  // namespace pellucine::lists
