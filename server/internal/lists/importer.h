// The list source of kind "import": pasted lines or an IMDb or Letterboxd
// CSV export, read into titles, each found first among the library's films
// and series (three batch reads before any TMDB request) and then on TMDB,
// and ranked in the text's order. An import list fetched again later only
// refreshes the titles, years and posters of the entries already found.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/queries_media_lists.h"
#include "lists/lists.h"
#include "lists/resolve.h"
#include "tmdb/client.h"

namespace pellucine::lists {

// An import is never more than this many bytes or titles.
inline constexpr size_t kMaxImportBytes = 1 << 20;
inline constexpr size_t kMaxImportTitles = 250;

// One recognised title of an import.
struct Line {
  std::string IMDbID{};     // "tt" and digits, or empty
  int64_t TMDBID = 0;     // 0 when none
  std::string MediaType{};  // "movie", "tv", or empty when the import doesn't say
  std::string Title{};
  int64_t Year = 0;  // 0 when the import gives none
  bool operator==(const Line&) const = default;
};

// What Parse reads: the format word ("lines", "imdb", "letterboxd") and the titles.
struct Parsed {
  std::string Format;
  std::vector<Line> Lines;
};

// One comma-separated record read leniently (quotes optional, a stray quote
// is kept as text, any number of fields); none for a line that doesn't read.
std::optional<std::vector<std::string>> csvFields(std::string_view line);

// Recognises one pasted line; none for a line that names no title.
std::optional<Line> parseLine(std::string_view text);
// Reads an export whose header is the first record.
core::Result<std::vector<Line>> parseCSV(std::string_view text, std::string_view format);

// The first item whose year is year, else one a year off; the first item
// when year is 0; none otherwise.
std::optional<tmdb::ListItem> bestYear(const std::vector<tmdb::ListItem>& items, int64_t year);

class Importer final : public Source {
 public:
  // Without queries the library is not consulted; the client may be absent.
  Importer(std::optional<db::MediaListQueries> q, std::shared_ptr<tmdb::Client> client,
           std::shared_ptr<resolver> find, int workers)
      : q(std::move(q)), tmdb(std::move(client)), find(std::move(find)), Workers(workers) {}

  core::Result<lists::Result> Fetch(const core::Context& ctx, const Request& req) override;
  std::string Kind() const override { return "import"; }
  std::string Name(const lists::Params& params) const override;
  core::Status Validate(const Request& req) override;

  core::Result<Parsed> Parse(std::string_view text) const;
  // One entry per line the media type keeps, in line order. Fails with a
  // database error or the context's error, never with a TMDB failure.
  core::Result<std::vector<Entry>> Resolve(const core::Context& ctx, const std::vector<Line>& lines,
                                           const std::string& media_type) const;
  // The stored entries with fresh titles, years and posters from TMDB.
  core::Result<std::vector<Entry>> Refresh(const core::Context& ctx, const std::vector<Entry>& entries) const;

  // The library's own titles of the lines, by IMDb number, "movie/<id>" or "tv/<id>".
  using libraryTable = std::map<std::string, Entry>;
  core::Result<libraryTable> libraryTitles(const core::Context& ctx, const std::vector<Line>& lines,
                                           const std::string& media_type) const;
  Entry resolveLine(const core::Context& ctx, const std::string& media_type, const libraryTable& library,
                    const Line& line) const;
  // A title on TMDB, films and then series as the media type allows.
  std::optional<tmdb::ListItem> search(const core::Context& ctx, const std::string& title, int64_t year,
                                       const std::string& media_type) const;

 private:
  std::optional<db::MediaListQueries> q;
  std::shared_ptr<tmdb::Client> tmdb;
  std::shared_ptr<resolver> find;

 public:
  int Workers = 1;  // below 1 counts as 1
};

}  // namespace pellucine::lists
