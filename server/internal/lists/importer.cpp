/*
 * Turns pasted text or an IMDb or Letterboxd CSV export into list entries. Parse checks for UTF-8,
 * strips a BOM, unifies line endings and applies NFC. It then looks in the first lines for a CSV
 * header naming the export kind; otherwise it reads each line as a TMDB link, a tt ID or a title
 * with an optional year. Resolve matches IDs against the local library first and settles the rest
 * through TMDB on worker threads fed one position at a time. Fetch runs validate, parse, resolve
 * and finish in that order, and Refresh re-reads details for entries already found.
 */
#include "lists/importer.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.h"
#include "lists/sources.h"
#include "parser/unicode.h"

namespace pellucine::lists {

namespace {

// Only this many leading lines are checked for a CSV header; a header further down falls through
// to line-by-line parsing.
constexpr size_t kHeaderLines = 21;
constexpr size_t kMaxTitleRunes = 200;
constexpr std::string_view kBOM = "\xEF\xBB\xBF";

const RE2& imdbPattern() {
  // The word boundaries stop a match inside a longer word or digit run; "tt" must be followed by 5
  // to 10 digits.
  static const RE2 re(R"(\btt\d{5,10}\b)");
  return re;
}
const RE2& tmdbLinkPattern() {
  // Allows an optional language segment such as "de" or "pt-BR"; capture 1 is the media type and
  // capture 2 the numeric ID.
  static const RE2 re(R"(themoviedb\.org/(?:[a-z]{2}(?:-[A-Z]{2})?/)?(movie|tv)/(\d+))");
  return re;
}
const RE2& titleYearPattern() {
  // A lazy title, optional spaces, then a four-digit year in parentheses at the very end; "Alien
  // (1979)" gives "Alien" and "1979".
  static const RE2 re(R"(^(.+?)\s*\((\d{4})\)$)");
  return re;
}
const RE2& listNumberPattern() {
  // Matches list numbering such as "12. " or "3) " so it can be stripped before the rest is
  // matched.
  static const RE2 re(R"(^\d{1,4}[.)]\s+)");
  return re;
}

size_t runes(std::string_view s) {
  size_t n = 0;
  for (char c : s) {
    // Counts the bytes that aren't UTF-8 continuation bytes (10xxxxxx), which in valid UTF-8 is
    // the number of code points.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t nl = s.find('\n', start);
    // Text ending in a newline yields a final empty piece, which parseLine skips.
    out.push_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// Reads the record starting at pos, leniently: a quoted field may span lines
// and a quote that doesn't close a field is kept as text. Empty lines are
// skipped; none at the end of the text.
std::optional<std::vector<std::string>> nextRecord(std::string_view s, size_t& pos) {
  while (pos < s.size() && s[pos] == '\n') ++pos;
  // Running out of text returns nullopt, which ends parseCSV's loop.
  if (pos >= s.size()) return std::nullopt;
  std::vector<std::string> fields;
  for (;;) {
    std::string field;
    if (s[pos] == '"') {
      ++pos;
      for (;;) {
        if (pos >= s.size()) break;  // an unclosed quote runs to the end
        char c = s[pos];
        if (c == '"') {
          // Inside quotes, a doubled quote stands for one quote character.
          if (pos + 1 < s.size() && s[pos + 1] == '"') {
            field += '"';
            pos += 2;
            continue;
          }
          // A quote closes the field only before a comma, a newline or the end; otherwise it is
          // kept, so "a"b",c read from the start gives the field a"b.
          if (pos + 1 >= s.size() || s[pos + 1] == ',' || s[pos + 1] == '\n') {
            ++pos;
            break;
          }
          field += '"';
          ++pos;
          continue;
        }
        field += c;
        ++pos;
      }
      // Text after the closing quote and before the separator is kept.
      while (pos < s.size() && s[pos] != ',' && s[pos] != '\n') field += s[pos++];
    } else {
      while (pos < s.size() && s[pos] != ',' && s[pos] != '\n') field += s[pos++];
    }
    fields.push_back(std::move(field));
    if (pos < s.size() && s[pos] == ',') {
      ++pos;
      // A comma at the very end of the text adds one more empty field.
      if (pos >= s.size()) {
        fields.emplace_back();
        break;
      }
      continue;
    }
    if (pos < s.size()) ++pos;  // the newline
    break;
  }
  return fields;
}

std::string cell(const std::vector<std::string>& header, const std::vector<std::string>& record,
                 std::string_view name) {
  int i = column(header, name);
  // A missing column or a record shorter than the header gives an empty cell.
  if (i < 0 || static_cast<size_t>(i) >= record.size()) return "";
  return std::string(core::TrimSpace(record[static_cast<size_t>(i)]));
}

// "" keeps a title without a media type, "skip" drops the row.
std::string imdbType(std::string_view title_type) {
  // Case is ignored, so "TV Series" and "tvSeries" both map to tv; any other non-empty type counts
  // as a movie.
  std::string t = core::AsciiLower(title_type);
  if (t.empty()) return "";
  if (t == "tvseries" || t == "tv series" || t == "tvminiseries" || t == "tv mini series") return "tv";
  if (t == "tvepisode" || t == "tv episode" || t == "videogame" || t == "video game" || t == "podcastseries" ||
      t == "podcastepisode") {
    return "skip";
  }
  return "movie";
}

tmdb::ListItem movieItem(const tmdb::MovieResult& m) {
  return {.MediaType = "movie", .ID = m.ID, .Title = m.Title, .Date = m.ReleaseDate, .PosterPath = m.PosterPath};
}
tmdb::ListItem showItem(const tmdb::TVResult& s) {
  return {.MediaType = "tv", .ID = s.ID, .Title = s.Name, .Date = s.FirstAirDate, .PosterPath = s.PosterPath};
}

// Replaces the entry's media type, TMDB ID, title, year and poster with the match's; the IMDb ID
// already on the entry is kept.
void take(Entry& e, const tmdb::ListItem& it) {
  e.MediaType = it.MediaType;
  e.TMDBID = it.ID;
  e.Title = it.Title;
  e.Year = tmdb::Year(it.Date);
  e.PosterPath = it.PosterPath;
}

}  // namespace

std::optional<std::vector<std::string>> csvFields(std::string_view line) {
  size_t pos = 0;
  // An empty line gives nullopt, because nextRecord finds no text.
  return nextRecord(line, pos);
}

std::optional<Line> parseLine(std::string_view text) {
  std::string_view t = core::TrimSpace(text);
  if (t.empty() || t.starts_with('#')) return std::nullopt;
  re2::StringPiece rest(t.data(), t.size());
  // Consume strips a leading list number only when one is present and leaves rest untouched
  // otherwise.
  RE2::Consume(&rest, listNumberPattern());
  std::string_view line(rest.data(), rest.size());
  std::string type, number;
  if (RE2::PartialMatch(line, tmdbLinkPattern(), &type, &number)) {
    auto id = wholeNumber(number).value_or(0);
    // A link whose number doesn't parse, or is zero, drops the line instead of falling back to an
    // ID or a title.
    if (id <= 0) return std::nullopt;
    return Line{.TMDBID = id, .MediaType = type};
  }
  re2::StringPiece imdb;
  // The single submatch is the first tt ID found anywhere in the line.
  if (imdbPattern().Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, &imdb, 1)) {
    return Line{.IMDbID = std::string(imdb)};
  }
  std::string title, year;
  if (RE2::FullMatch(line, titleYearPattern(), &title, &year)) {
    return Line{.Title = std::string(core::TrimSpace(title)), .Year = wholeNumber(year).value_or(0)};
  }
  // An over-long line with no link, ID or year is dropped instead of being searched as a title.
  if (runes(line) > kMaxTitleRunes) return std::nullopt;
  return Line{.Title = std::string(line)};
}

core::Result<std::vector<Line>> parseCSV(std::string_view text, std::string_view format) {
  size_t pos = 0;
  auto header = nextRecord(text, pos);
  if (!header) return std::unexpected(invalid("The export's header can't be read"));
  std::vector<Line> lines;
  // Reading stops once kMaxImportTitles lines are kept; skipped rows don't count toward that
  // limit.
  while (lines.size() < kMaxImportTitles) {
    auto record = nextRecord(text, pos);
    if (!record) break;
    // A missing or unparsable year gives 0, which bestYear takes as any year.
    int64_t year = wholeNumber(cell(*header, *record, "Year")).value_or(0);
    if (format == "letterboxd") {
      std::string name = cell(*header, *record, "Name");
      if (name.empty()) continue;
      lines.push_back(Line{.MediaType = "movie", .Title = std::move(name), .Year = year});
      continue;
    }
    re2::StringPiece id;
    std::string constant = cell(*header, *record, "Const");
    // IMDb rows without a tt ID in the Const column are dropped.
    if (!imdbPattern().Match(constant, 0, constant.size(), RE2::UNANCHORED, &id, 1)) continue;
    std::string type = imdbType(cell(*header, *record, "Title Type"));
    if (type == "skip") continue;
    lines.push_back(Line{.IMDbID = std::string(id), .MediaType = type, .Title = cell(*header, *record, "Title"),
                         .Year = year});
  }
  if (lines.empty()) return std::unexpected(invalid("The export names no titles"));
  return lines;
}

std::optional<tmdb::ListItem> bestYear(const std::vector<tmdb::ListItem>& items, int64_t year) {
  if (items.empty()) return std::nullopt;
  // With no year given, the first result is taken.
  if (year == 0) return items.front();
  // Exact years are tried across all items before one-year-off ones, so year 2001 with results
  // dated 2002 then 2001 picks 2001; undated results are never picked when a year is given.
  for (int64_t off : {0, 1}) {
    for (const auto& it : items) {
      int64_t y = tmdb::Year(it.Date);
      if (y == 0) continue;
      if (y - year == off || year - y == off) return it;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the source

std::string Importer::Name(const lists::Params& params) const {
  if (params.Format == "imdb") return "an IMDb export";
  if (params.Format == "letterboxd") return "a Letterboxd export";
  return "your list";
}

core::Status Importer::Validate(const Request& req) {
  if (core::TrimSpace(req.Params.Text).empty()) {
    return std::unexpected(invalid("Paste the list, or choose an IMDb or Letterboxd export"));
  }
  if (req.Params.Text.size() > kMaxImportBytes) return std::unexpected(invalid("The import is larger than 1 MB"));
  return {};
}

core::Result<Parsed> Importer::Parse(std::string_view input) const {
  // The size limit is checked here too, so it also holds when Parse is called without Validate.
  if (input.size() > kMaxImportBytes) return std::unexpected(invalid("The import is larger than 1 MB"));
  if (!parser::text::IsValidUTF8(input)) return std::unexpected(invalid("The import isn't text (UTF-8)"));
  // The BOM is valid UTF-8, so it is stripped only after the check passes.
  if (input.starts_with(kBOM)) input.remove_prefix(kBOM.size());
  std::string text;
  text.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // Both "\r\n" and a lone "\r" become "\n", so the CSV reader and splitLines see a single kind
    // of line ending.
    if (input[i] == '\r') {
      text += '\n';
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      text += input[i];
    }
  }
  text = parser::text::NFC(text);
  // The views point into text, which must not change while they are in use.
  auto lines = splitLines(text);

  for (size_t i = 0; i < lines.size() && i < kHeaderLines; ++i) {
    auto fields = csvFields(lines[i]);
    if (!fields) continue;
    // The CSV is parsed from the header line onward, dropping any lines above it; the offset is
    // the view's position within text.
    std::string_view from = std::string_view(text).substr(static_cast<size_t>(lines[i].data() - text.data()));
    // A Const column marks an IMDb export, while a Letterboxd one needs Name, Year and one of the
    // two URL columns; a line with neither falls through to the next line.
    if (hasColumn(*fields, "Const")) return Parsed{.Format = "imdb", .Lines = TRY(parseCSV(from, "imdb"))};
    if (hasColumn(*fields, "Name") && hasColumn(*fields, "Year") &&
        (hasColumn(*fields, "Letterboxd URI") || hasColumn(*fields, "URL"))) {
      return Parsed{.Format = "letterboxd", .Lines = TRY(parseCSV(from, "letterboxd"))};
    }
  }
  // With no header in the leading lines, every line is parsed on its own.
  Parsed out{.Format = "lines", .Lines = {}};
  for (auto l : lines) {
    if (out.Lines.size() >= kMaxImportTitles) break;
    if (auto line = parseLine(l)) out.Lines.push_back(std::move(*line));
  }
  if (out.Lines.empty()) {
    return std::unexpected(invalid(
        "The import names no titles: paste tt IDs, TMDB links or Title (Year) lines, or an IMDb or Letterboxd export"));
  }
  return out;
}

core::Result<lists::Result> Importer::Fetch(const core::Context& ctx, const Request& req) {
  TRY(Validate(req));
  auto parsed = TRY(Parse(req.Params.Text));
  auto entries = TRY(Resolve(ctx, parsed.Lines, req.MediaType));
  return lists::Result{.Entries = finish(std::move(entries), req.MediaType, req.Limit), .URL = "",
                       .Format = parsed.Format};
}

core::Result<Importer::libraryTable> Importer::libraryTitles(const core::Context& ctx, const std::vector<Line>& lines,
                                                             const std::string& media_type) const {
  libraryTable table;
  // Without a library query the table stays empty, and every line is resolved through TMDB.
  if (!q) return table;
  std::vector<std::optional<std::string>> imdb;
  std::vector<int64_t> movies, shows;
  const bool movies_allowed = mediaTypes(media_type).movie;
  for (const auto& l : lines) {
    // IMDb IDs are looked up only among library movies, and only when movies are wanted.
    if (!l.IMDbID.empty() && movies_allowed) imdb.emplace_back(l.IMDbID);
    if (l.TMDBID > 0 && l.MediaType == "movie") movies.push_back(l.TMDBID);
    if (l.TMDBID > 0 && l.MediaType == "tv") shows.push_back(l.TMDBID);
  }
  auto library = *q;
  if (!imdb.empty()) {
    for (const auto& r : TRY(library.ListMoviesByIMDb(ctx, imdb))) {
      if (!r.ImdbID || r.ImdbID->empty()) continue;
      // One map holds all keys: a tt ID for IMDb lookups and "movie/<id>" or "tv/<id>" for TMDB
      // ones; emplace keeps the first row for a key.
      table.emplace(*r.ImdbID, Entry{.MediaType = "movie", .TMDBID = r.TmdbID, .IMDbID = *r.ImdbID,
                                     .Title = r.Title, .Year = r.Year.value_or(0),
                                     .PosterPath = r.PosterPath.value_or("")});
    }
  }
  if (!movies.empty()) {
    for (const auto& r : TRY(library.ListMovieItemsByTMDB(ctx, movies))) {
      table.emplace(fmt::format("movie/{}", r.TmdbID),
                    Entry{.MediaType = "movie", .TMDBID = r.TmdbID, .Title = r.Title, .Year = r.Year.value_or(0),
                          .PosterPath = r.PosterPath.value_or("")});
    }
  }
  if (!shows.empty()) {
    for (const auto& r : TRY(library.ListShowItemsByTMDB(ctx, shows))) {
      table.emplace(fmt::format("tv/{}", r.TmdbID),
                    Entry{.MediaType = "tv", .TMDBID = r.TmdbID, .Title = r.Title, .Year = r.Year.value_or(0),
                          .PosterPath = r.PosterPath.value_or("")});
    }
  }
  return table;
}

Entry Importer::resolveLine(const core::Context& ctx, const std::string& media_type, const libraryTable& library,
                            const Line& line) const {
  Entry e{.MediaType = firstOf({line.MediaType, preferred(media_type)}),
          .IMDbID = line.IMDbID,
          .Title = line.Title,
          .Year = line.Year};
  const bool usable = tmdb::Configured(tmdb.get());
  if (line.TMDBID > 0) {
    e.TMDBID = line.TMDBID;
    // A library hit is returned whole, replacing the title and year the line gave.
    if (auto it = library.find(fmt::format("{}/{}", e.MediaType, line.TMDBID)); it != library.end()) {
      return it->second;
    }
    if (usable) {
      auto found = tmdb->Summary(ctx, e.MediaType, line.TMDBID);
      if (found) {
        e.Title = found->Title;
        e.Year = tmdb::Year(found->Date);
        e.PosterPath = found->PosterPath;
      } else if (found.error().Is(tmdb::kErrTMDBNotFound)) {
        e.TMDBID = 0;
      }
    }
    // When neither the line nor TMDB gave a title, one is built from the ID, such as "TMDB show
    // 1399".
    if (e.Title.empty()) e.Title = fmt::format("TMDB {} {}", e.MediaType == "tv" ? "show" : "movie", line.TMDBID);
    return e;
  }
  if (!line.IMDbID.empty()) {
    if (auto it = library.find(line.IMDbID); it != library.end()) return it->second;
    if (find) {
      auto found = find->find(ctx, "imdb_id", line.IMDbID, firstOf({line.MediaType, media_type}));
      // Only a found match changes the entry; an error or no match leaves the line's data, and the
      // ID becomes the title if there was none.
      if (found && *found) take(e, **found);
    }
    if (e.Title.empty()) e.Title = line.IMDbID;
    return e;
  }
  // Titles are searched only when TMDB is configured; otherwise the entry keeps the line's title
  // and no TMDB ID.
  if (!line.Title.empty() && usable) {
    if (auto found = search(ctx, line.Title, line.Year, firstOf({line.MediaType, media_type}))) take(e, *found);
  }
  return e;
}

std::optional<tmdb::ListItem> Importer::search(const core::Context& ctx, const std::string& title, int64_t year,
                                               const std::string& media_type) const {
  const std::string text = parser::text::NFC(title);
  // Any type other than "movie" or "tv", an empty one included, searches films first and then
  // series.
  const bool films = media_type != "tv", series = media_type != "movie";
  if (films) {
    auto found = tmdb->SearchMovies(ctx, text, year);
    // A search with a year that finds nothing is repeated without the year; a failed retry counts
    // as no results, so series are still tried.
    if (found && found->empty() && year > 0) {
      found = tmdb->SearchMovies(ctx, text, 0);
      if (!found) found = std::vector<tmdb::MovieResult>{};
    }
    if (found) {
      std::vector<tmdb::ListItem> items;
      for (const auto& m : *found) items.push_back(movieItem(m));
      if (auto pick = bestYear(items, year)) return pick;
    }
  }
  if (series) {
    // Series are searched without a year, which leaves bestYear to compare first-air dates against
    // it.
    auto found = tmdb->SearchTV(ctx, text, 0);
    if (found) {
      std::vector<tmdb::ListItem> items;
      for (const auto& s : *found) items.push_back(showItem(s));
      if (auto pick = bestYear(items, year)) return pick;
    }
  }
  return std::nullopt;
}

core::Result<std::vector<Entry>> Importer::Resolve(const core::Context& ctx, const std::vector<Line>& all,
                                                   const std::string& media_type) const {
  const auto kept_types = mediaTypes(media_type);
  std::vector<Line> lines;
  for (const auto& l : all) {
    // Lines with no media type are always kept; typed lines outside the requested kinds are
    // dropped before any lookup.
    if (l.MediaType.empty() || kept_types.keeps(l.MediaType)) lines.push_back(l);
  }
  const auto library = TRY(libraryTitles(ctx, lines, media_type));
  // One slot per kept line keeps the results in input order, whatever order the workers finish in.
  std::vector<Entry> slots(lines.size());

  // An unbuffered hand-off: a position is handed out only when a worker
  // takes it, so a cancellation stops the hand-out at once.
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<size_t> offered;
  bool closed = false;
  auto work = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mu);
        // A worker wakes for a new offer or for closing, and exits when closed with nothing
        // offered.
        cv.wait(lock, [&] { return offered.has_value() || closed; });
        if (!offered) return;
        i = *offered;
        offered.reset();
      }
      // Wakes the feeder, which is waiting for offered to be cleared.
      cv.notify_all();
      try {
        slots[i] = resolveLine(ctx, media_type, library, lines[i]);
      } catch (...) {
        slots[i] = Entry{.MediaType = firstOf({lines[i].MediaType, preferred(media_type)}),
                         .IMDbID = lines[i].IMDbID, .Title = lines[i].Title, .Year = lines[i].Year};
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    // Fewer than one worker still means one thread, and no more threads start than there are
    // lines.
    const int n = std::max(Workers, 1);
    try {
      for (int w = 0; w < n && w < static_cast<int>(lines.size()); ++w) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones that started do the work.
    }
    // If no thread could start, the lines are resolved on this thread, stopping at cancellation.
    if (workers.empty()) {
      for (size_t i = 0; i < lines.size() && !ctx.Done(); ++i) slots[i] = resolveLine(ctx, media_type, library, lines[i]);
    }
    auto stop = ctx.StopToken();
    for (size_t i = 0; i < lines.size() && !workers.empty() && !ctx.Done(); ++i) {
      std::unique_lock lock(mu);
      offered = i;
      cv.notify_all();
      // Waits until a worker takes the position or the stop token fires; after a stop the offer
      // may still be set.
      cv.wait(lock, stop, [&] { return !offered.has_value(); });
      if (offered) {  // cancelled before a worker took it
        offered.reset();
        break;
      }
    }
    {
      std::lock_guard lock(mu);
      // Setting closed under the lock makes every waiting worker see it when woken and return.
      closed = true;
    }
    cv.notify_all();
  }  // the workers finish the lines they hold and are joined here
  // A cancelled run returns the context's error, not the partly filled slots.
  if (auto err = ctx.Err()) return std::unexpected(*err);
  return slots;
}

core::Result<std::vector<Entry>> Importer::Refresh(const core::Context& ctx, const std::vector<Entry>& entries) const {
  // Refresh needs TMDB, so without it the whole call fails.
  if (!tmdb::Configured(tmdb.get())) return core::Fail(tmdb::kErrTMDBNoKey);
  std::vector<Entry> out = entries;
  for (auto& e : out) {
    if (!e.Found()) continue;
    auto found = tmdb->Summary(ctx, e.MediaType, e.TMDBID);
    if (found) {
      e.Title = found->Title;
      e.Year = tmdb::Year(found->Date);
      e.PosterPath = found->PosterPath;
      continue;
    }
    // Cancellation or an invalid key stops the refresh; any other failure leaves that entry as it
    // was.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    if (found.error().Is(tmdb::kErrTMDBInvalidKey)) return std::unexpected(found.error());
  }
  return out;
}

}  // namespace pellucine::lists
