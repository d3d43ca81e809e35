// What every list source and the list service share: the source interface and
// the records a fetch passes, the parameters stored with each list, the list
// errors and the sentences shown for them, the refresh intervals and back-off
// of each kind, and finish, the last step of every fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/text.h"
#include "db/records_media_lists.h"

namespace pellucine::lists {

// A source's options, stored as JSON in the list's params column. Every key
// is left out when empty or zero; Text is never stored.
struct Params {
  std::string Chart;
  std::string Ref;
  std::vector<int64_t> Genres;
  int64_t YearFrom = 0;
  int64_t YearTo = 0;
  double MinRating = 0;
  int64_t MinVotes = 0;
  std::string Language;
  std::string SortBy;
  int64_t LibraryID = 0;
  std::string Sort;
  std::string Filter;
  std::string Genre;
  int64_t Decade = 0;
  std::string Format;
  std::string Text;  // an import's pasted or uploaded text

  // The JSON text, keys in the order above.
  std::string Encode() const;
  bool operator==(const Params&) const = default;
};

// Never fails: text that is not a JSON object gives empty parameters, and a
// value of the wrong type leaves only its own field empty.
Params DecodeParams(std::string_view text);
// A library list's grid sort: its sort, "added" when it has none.
std::string LibrarySort(const Params& params);

// What a fetch asks of a source.
struct Request {
  lists::Params Params;
  std::string MediaType;  // "movie", "tv" or "all"
  int Limit = 0;          // the list's entry limit
};

// One title of a fetched list.
struct Entry {
  int Rank = 0;
  std::string MediaType{};  // "movie" or "tv"
  int64_t TMDBID = 0;     // 0: not found at TMDB
  std::string IMDbID{};
  std::string Title{};
  int64_t Year = 0;  // 0: unknown
  std::string PosterPath{};
  std::string AddedAt{};  // watchlist entries only

  bool Found() const { return TMDBID > 0; }
  bool operator==(const Entry&) const = default;
};

// What a fetch gives.
struct Result {
  std::vector<Entry> Entries;
  std::string URL;     // the list's page at its source; empty keeps the stored one
  std::string Format;  // an import's format
};

// Where a kind of list reads its titles from.
class Source {
 public:
  virtual ~Source() = default;
  // Reads the list from its source now.
  virtual core::Result<lists::Result> Fetch(const core::Context& ctx, const Request& req) = 0;
  // The source's kind word.
  virtual std::string Kind() const = 0;
  // The display name for these parameters, shown as the row's source.
  virtual std::string Name(const lists::Params& params) const = 0;
  // Checks a request before a list is previewed or created: an InvalidError
  // or RefusedError tells the person what to change.
  virtual core::Status Validate(const Request& req) = 0;
};

// The person's request is wrong; the reason is shown as it is.
struct InvalidError {
  std::string Reason;
};
// An outside service or the server refused; the reason is shown as it is.
struct RefusedError {
  std::string Reason;
};

// Errors carrying the records above, found anywhere in a chain that wraps them.
core::Error MakeInvalid(std::string reason);
core::Error MakeRefused(std::string reason);
template <class... A>
core::Error invalid(fmt::format_string<A...> format, A&&... args) {
  return MakeInvalid(fmt::format(format, std::forward<A>(args)...));
}

inline constexpr core::Code kErrListsDisabled{
    "lists from outside services are turned off on this server (lists.enabled)"};
inline constexpr core::Code kErrListFetching{"lists: this list is being fetched"};
inline constexpr core::Code kErrLibraryListFetch{"lists: library lists are read from the library, not fetched"};

// Kinds whose titles come from an outside service ("tmdb", "mdblist").
bool Outside(std::string_view kind);
// Kinds that are fetched and stored ("tmdb", "mdblist", "import").
bool Fetched(std::string_view kind);
// How often a list of the kind is fetched again; zero: never.
core::Duration Every(std::string_view kind, const lists::Params& params);
// The stored time of the next fetch, none for a kind that is never fetched.
std::optional<std::string> NextFetch(std::string_view kind, core::TimePoint now, const lists::Params& params);
// The wait before trying again after n failures in a row (this one included).
core::Duration Backoff(int64_t n);

// The sentence stored as a list's error and shown to people.
std::string Describe(const core::Error& err);
template <class T>
std::string Describe(const std::expected<T, core::Error>& r) {
  return r ? std::string() : Describe(r.error());
}

// Stored entry rows as entries; NULL columns become zero values.
std::vector<Entry> FromRows(const std::vector<db::MediaListEntry>& rows);

// The last step of every fetch: at most limit entries (a limit outside
// 1..250 means 250) of the kept media types, each title once, ranked 1, 2, 3...
std::vector<Entry> finish(std::vector<Entry> entries, std::string_view mediaType, int limit);

}  // namespace pellucine::lists
