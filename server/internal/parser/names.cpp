// Reading movie and episode names into a Guess. The order of the rules
// decides what a file is matched against later, so it is deliberate: which
// episode form is tried first, which year counts and which title wins.
#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "parser/internal.h"
#include "parser/parser.h"
#include "parser/patterns.h"
#include "parser/unicode.h"

namespace pellucine::parser {
namespace internal {
namespace {

// A match counts as a tag only at the start of the text or right after one of these separators, so
// a match inside a longer word is passed over.
bool IsTagStart(std::string_view s, size_t pos) {
  if (pos == 0) return true;
  switch (s[pos - 1]) {
    case ' ':
    case '.':
    case '_':
    case '-':
    case '(':
    case '[':
      return true;
    default:
      return false;
  }
}

// Start of the first match of re that opens the text or follows a separator.
long FirstTagStart(const RE2& re, std::string_view s) {
  // When a match starts inside a word, the search resumes at its end. An empty match moves on one
  // byte so the loop cannot stall. pos may equal s.size(), so a match at the very end is still
  // tried.
  size_t pos = 0;
  Match m;
  while (pos <= s.size() && Find(re, s, &m, pos)) {
    if (IsTagStart(s, m.start)) return static_cast<long>(m.start);
    pos = m.end > m.start ? m.end : m.end + 1;
  }
  return -1;
}

// The path as the rules read it: stray bytes as U+FFFD, then NFC, then
// trimmed of "/" and split.
std::string Normalised(std::string_view rel_path) {
  // Repair runs before NFC, so NFC only ever sees valid UTF-8.
  std::string s = text::IsValidUTF8(rel_path) ? std::string(rel_path) : text::RepairUTF8(rel_path);
  return text::NFC(s);
}

// Drops separators and brackets that pair with nothing from both ends, so a
// title cut out of a release name keeps no debris (".Show.Name.", "Film (").
std::string_view TrimDebris(std::string_view s) {
  // Which bracket characters have a partner of their own kind.
  std::vector<bool> paired(s.size(), false);
  // Stack of open bracket positions. A closer pairs only with the innermost opener of the same
  // kind; otherwise both stay unpaired. For example, "Film (" leaves "(" unpaired, so it is
  // trimmed, while "Film (US)" keeps both brackets.
  std::vector<size_t> open;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(i);
    } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
      const char o = s[open.back()];
      if ((o == '(' && c == ')') || (o == '[' && c == ']') || (o == '{' && c == '}')) {
        paired[open.back()] = paired[i] = true;
        open.pop_back();
      }
    }
  }
  // Spaces, '-' and '.' always count as debris; brackets count only when unpaired. Underscores are
  // not in the set, because cleanTitle turns them into spaces before calling this.
  auto debris = [&](size_t i) {
    const char c = s[i];
    if (c == ' ' || c == '-' || c == '.') return true;
    return std::string_view("()[]{}").find(c) != std::string_view::npos && !paired[i];
  };
  // Only the two ends are trimmed; debris inside the text stays.
  size_t b = 0, e = s.size();
  while (b < e && debris(b)) ++b;
  while (e > b && debris(e - 1)) --e;
  return s.substr(b, e - b);
}

}  // namespace

// The whole text must be a number, or the result is 0: "12" gives 12, while "12a" and "" give 0.
// One leading '+' is skipped because from_chars rejects it, but "+-1" still gives 0. Out-of-range
// text makes from_chars report an error, which also gives 0.
int64_t atoi(std::string_view s) {
  int64_t v = 0;
  if (s.empty()) return 0;
  const char* first = s.data();
  if (*first == '+' && s.size() > 1 && s[1] != '-' && s[1] != '+') ++first;
  auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return 0;
  return v;
}

// Holds atoi's value narrowed to int, so text that is not a number gives 0.
std::optional<int> atoiPtr(std::string_view s) { return static_cast<int>(atoi(s)); }

// tm_year counts from 1900, so adding 1900 gives the calendar year in local time.
int CurrentYear(const core::Clock& clock) {
  std::time_t t = std::chrono::system_clock::to_time_t(clock.Now());
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_year + 1900;
}

std::string cleanTitle(std::string_view s) {
  const Patterns& p = P();
  const std::vector<Match> groups = FindAll(p.bracketGroup, s);
  // Whether the name is dotted is read before bracket groups turn into
  // spaces, from the text around them: "[Grp].Show.Name.[720p]" is dotted.
  bool dotted = true;
  size_t pos = 0;
  for (const Match& m : groups) {
    // A space anywhere outside the bracket groups marks the name as spaced, and its dots then stay
    // (for example "Mr. Smith").
    if (s.substr(pos, m.start - pos).find(' ') != std::string_view::npos) dotted = false;
    pos = m.end;
  }
  if (s.substr(pos).find(' ') != std::string_view::npos) dotted = false;

  std::string out;
  out.reserve(s.size() + 4);
  pos = 0;
  for (const Match& m : groups) {
    out.append(s.substr(pos, m.start - pos));
    // A group that opens the name is a release group ("[AB] Show"), even when
    // it reads like a country code; elsewhere a country code stays (US, UK).
    const bool leading = out.find_first_not_of(" ._-") == std::string::npos;
    // group[0] of the bracket match is tested, and a country code is written back in round
    // brackets; any other group becomes one space.
    if (!leading && Contains(p.countryCode, m.group[0])) {
      out.append(" (");
      out.append(m.group[0]);
      out.push_back(')');
    } else {
      out.push_back(' ');
    }
    pos = m.end;
  }
  out.append(s.substr(pos));
  // Assuming neither group is a country code, "[Grp].Show.Name.[720p]" becomes " .Show.Name. ".
  // The dots then become spaces, the spaces collapse and the ends are trimmed, giving "Show Name".
  if (dotted) {
    for (char& c : out)
      if (c == '.') c = ' ';
  }
  for (char& c : out)
    if (c == '_') c = ' ';
  out = text::CollapseSpace(out);
  return std::string(TrimDebris(out));
}

// The earliest start across the resolution, source and tag patterns; -1 only when none of them
// matches at a tag start.
long firstTagIndex(std::string_view s) {
  const Patterns& p = P();
  long best = -1;
  for (const RE2* re : {&p.resolutionToken, &p.sourceToken, &p.tagToken}) {
    long i = FirstTagStart(*re, s);
    if (i >= 0 && (best < 0 || i < best)) best = i;
  }
  return best;
}

// Years are tried from the last match backwards, so a later year wins over an earlier one. Only
// years from 1900 to current_year + 1 count: in 2024, 2025 is accepted and 2026 is skipped.
TitleYear splitTitleYear(std::string_view text, int current_year) {
  const auto years = FindAll(P().yearToken, text);
  for (size_t k = years.size(); k-- > 0;) {
    const Match& m = years[k];
    const int year = static_cast<int>(atoi(m.group[0]));
    if (year < 1900 || year > current_year + 1) continue;
    std::string title = cleanTitle(text.substr(0, m.start));
    // A title that is itself a year (1917, 2012) stays a title.
    if (years.size() == 1 && title.empty()) continue;
    return {std::move(title), year, std::string(text.substr(m.end))};
  }
  // With no usable year, the text is cut at the first tag; rest stays empty when there is no tag.
  const long i = firstTagIndex(text);
  if (i < 0) return {cleanTitle(text), std::nullopt, ""};
  return {cleanTitle(text.substr(0, static_cast<size_t>(i))), std::nullopt,
          std::string(text.substr(static_cast<size_t>(i)))};
}

TitleYear splitMovieTitle(std::string_view text, int current_year) {
  TitleYear r = splitTitleYear(text, current_year);
  // With several year tokens, the first one can still leave an empty title; the whole text is then
  // cleaned instead.
  if (r.title.empty()) r.title = cleanTitle(text);
  if (r.year) {
    // Drops the year when the title still ends with it: title "Film 1999" with year 1999 becomes
    // "Film".
    const std::string suffix = " " + std::to_string(*r.year);
    if (r.title.ends_with(suffix)) r.title.resize(r.title.size() - suffix.size());
  }
  std::string cut = r.title;
  // Edition suffixes are removed only when something remains, so a title made only of a suffix is
  // kept.
  RE2::GlobalReplace(&cut, P().editionSuffix, "");
  if (!cut.empty()) r.title = std::move(cut);
  return r;
}

std::string squash(std::string_view s) { return text::Squash(s); }

// Returns only what differs from the base. The file title is kept when the squashed forms differ.
// The file year is kept unless both years are set and equal: 1999 against 1999 gives nullopt,
// while an unset base year against a file year of 2000 gives 2000.
OtherName otherName(std::string_view title, std::optional<int> year, std::string_view file_title,
                    std::optional<int> file_year) {
  OtherName r;
  if (squash(title) != squash(file_title)) r.title = std::string(file_title);
  if (!(year && file_year && *year == *file_year)) r.year = file_year;
  return r;
}

// Texts are read in order and each slot is filled once, so an id in an earlier text wins. A tmdb
// or tvdb value below 1, or one that is not a number, is ignored. An IMDb value must match imdbRef
// and is stored in lowercase.
void readIDs(Guess& g, const std::vector<std::string_view>& texts) {
  const Patterns& p = P();
  for (std::string_view t : texts) {
    for (const Match& m : FindAll(p.idTag, t)) {
      const std::string source = text::ToLower(m.group[0]);
      const std::string_view value = m.group[1];
      if (source == "tmdb" || source == "tvdb") {
        const int64_t id = atoi(value);
        int64_t& slot = source == "tmdb" ? g.TMDBID : g.TVDBID;
        if (id >= 1 && slot == 0) slot = id;
      } else if (source == "imdb") {
        if (g.IMDBID.empty() && Contains(p.imdbRef, value)) g.IMDBID = text::ToLower(value);
      }
    }
  }
}

// Ids are replaced by a space rather than removed, so the words on either side stay apart.
std::string stripIDs(std::string_view s) {
  std::string out(s);
  RE2::GlobalReplace(&out, P().idTag, " ");
  return std::string(text::TrimSpace(out));
}

// The year must be exactly four characters, and the month and day one or two. The leap rule makes
// 2000 a leap year and 1900 not. For example, ("2020","2","29") gives "2020-02-29",
// ("2021","2","29") gives "", and ("2021","4","5") gives "2021-04-05".
std::string validDate(std::string_view year, std::string_view month, std::string_view day) {
  if (year.size() != 4 || month.empty() || month.size() > 2 || day.empty() || day.size() > 2)
    return "";
  const int64_t y = atoi(year), mo = atoi(month), d = atoi(day);
  if (mo < 1 || mo > 12 || d < 1) return "";
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int last = mo == 2 && leap ? 29 : kDays[mo - 1];
  if (d > last) return "";
  return fmt::format("{:04d}-{:02d}-{:02d}", y, mo, d);
}

std::optional<DateMatch> findDate(std::string_view text) {
  const Patterns& p = P();
  Match m;
  if (Find(p.dateYMD, text, &m)) {
    std::string date = validDate(m.group[0], m.group[1], m.group[2]);
    // A year-first date whose first reading fails is tried with month and day swapped, and no
    // alternative is recorded.
    if (date.empty()) date = validDate(m.group[0], m.group[2], m.group[1]);
    if (!date.empty()) return DateMatch{std::move(date), "", m.start, m.end};
  }
  if (Find(p.dateCompact, text, &m)) {
    std::string date = validDate(m.group[0], m.group[1], m.group[2]);
    if (!date.empty()) return DateMatch{std::move(date), "", m.start, m.end};
  }
  // Year-last dates can be read two ways. Groups 05, 04, 2021 give day-first 2021-04-05 and
  // month-first 2021-05-04, so both are returned. Groups 13, 04, 2021 give only day-first, and 04,
  // 04, 2021 give one date with no alternative.
  if (Find(p.dateDMY, text, &m)) {
    std::string day_first = validDate(m.group[2], m.group[1], m.group[0]);
    std::string month_first = validDate(m.group[2], m.group[0], m.group[1]);
    if (!day_first.empty() && !month_first.empty() && day_first != month_first)
      return DateMatch{std::move(day_first), std::move(month_first), m.start, m.end};
    if (!day_first.empty()) return DateMatch{std::move(day_first), "", m.start, m.end};
    if (!month_first.empty()) return DateMatch{std::move(month_first), "", m.start, m.end};
  }
  return std::nullopt;
}

// Underscores become spaces before the episode patterns and the date search run.
bool isReleaseName(std::string_view name) {
  const Patterns& p = P();
  const std::string s = spaced(name);
  return Contains(p.seasonEpisode, s) || Contains(p.crossEpisode, s) || findDate(s).has_value();
}

// Starts from first and reads episode marks from each '-' separated piece of run. Marks in the
// first piece are appended as found; after a '-' the gap is filled in. A repeat is skipped, while
// a lower number or a gap over 50 stops the list. First 1 with mark 2 in piece 0 and mark 4 in
// piece 1 gives [1,2,3,4].
std::vector<int> expandEpisodes(int first, std::string_view run) {
  std::vector<int> list{first};
  const auto pieces = text::Split(run, '-');
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (const Match& m : FindAll(P().episodeMark, pieces[i])) {
      const int e = static_cast<int>(atoi(m.group[0]));
      const int l = list.back();
      if (e == l) continue;
      if (e < l) return list;
      if (i > 0) {
        if (e - l > 50) return list;
        for (int k = l + 1; k < e; ++k) list.push_back(k);
      }
      list.push_back(e);
    }
  }
  return list;
}

// An inclusive range: (1,3) gives [1,2,3]. A reversed or equal pair, or one more than 50 apart,
// gives only {first}.
std::vector<int> partRange(int first, int last) {
  if (last <= first || last - first > 50) return {first};
  std::vector<int> list;
  for (int k = first; k <= last; ++k) list.push_back(k);
  return list;
}

bool plainName(std::string_view s) {
  return s.find(' ') != std::string_view::npos && !Contains(P().releaseMarker, s);
}

// "4k" and "uhd" map to 2160p; any other match is lowercased, so "1080P" becomes "1080p".
std::string normalizeResolution(std::string_view s) {
  Match m;
  if (!Find(P().resolutionToken, s, &m)) return "";
  std::string r = text::ToLower(m.group[0]);
  if (r == "4k" || r == "uhd") return "2160p";
  return r;
}

// Hyphens are dropped and case ignored before comparing, so "WEB-DL", "web-dl" and "WebDL" all
// give "WEB-DL". An unknown value is returned as given.
std::string normalizeSource(std::string_view match) {
  std::string k;
  for (char c : text::ToLower(match))
    if (c != '-') k.push_back(c);
  if (k == "bluray" || k == "bdrip" || k == "brrip") return "BluRay";
  if (k == "remux" || k == "bdremux") return "Remux";
  if (k == "webdl" || k == "web") return "WEB-DL";
  if (k == "webrip") return "WEBRip";
  if (k == "hdtv") return "HDTV";
  if (k == "dvd" || k == "dvdrip") return "DVD";
  if (k == "hdrip") return "HDRip";
  if (k == "cam" || k == "hdcam" || k == "ts" || k == "telesync") return "CAM";
  return std::string(match);
}

// Whether a token reads as a resolution, source, tag or year; releaseTags uses it to keep such
// words out of the group tag.
bool isKnownToken(std::string_view token) {
  const Patterns& p = P();
  if (Contains(p.resolutionToken, token) || Contains(p.sourceToken, token) ||
      Contains(p.tagToken, token))
    return true;
  return Contains(p.yearToken, " " + std::string(token) + " ");
}

// Only the first source match is used. Every tag match is kept with its dots removed and in
// uppercase. A trailing group that is not a known token is added as "group:NAME".
Tags releaseTags(std::string_view s) {
  const Patterns& p = P();
  Tags t;
  t.resolution = normalizeResolution(s);
  Match m;
  if (Find(p.sourceToken, s, &m)) t.source = normalizeSource(m.group[0]);
  for (const Match& tag : FindAll(p.tagToken, s)) {
    std::string v;
    for (char c : tag.group[0])
      if (c != '.') v.push_back(c);
    t.tags.push_back(text::ToUpper(v));
  }
  if (Find(p.groupSuffix, text::TrimSpace(s), &m) && !isKnownToken(m.group[0])) {
    t.tags.push_back("group:" + std::string(m.group[0]));
  }
  return t;
}

// Leading separators are trimmed. The text before the first tag is the episode title, and the rest
// is read as release tags.
EpisodeTitle splitEpisodeTitle(std::string_view rest) {
  rest = text::TrimLeft(rest, " ._-");
  long i = firstTagIndex(rest);
  const size_t cut = i < 0 ? rest.size() : static_cast<size_t>(i);
  return {cleanTitle(rest.substr(0, cut)), releaseTags(rest.substr(cut))};
}

}  // namespace internal

using namespace internal;

Guess ParseMovie(std::string_view rel_path, const core::Clock& clock) {
  const int year_now = CurrentYear(clock);
  const std::string path = Normalised(rel_path);
  const auto parts = text::Split(text::Trim(path, "/"), '/');
  const std::string_view name = stem(parts.back());
  // Only the file's direct parent counts as the folder; it is empty for a file at the library
  // root.
  const std::string_view folder = parts.size() > 1 ? parts[parts.size() - 2] : std::string_view();

  Guess g;
  g.Kind = Kind::kMovie;
  readIDs(g, {folder, name});  // an id in the folder wins

  const std::string file_text = spaced(stripIDs(name));
  const std::string folder_text = spaced(stripIDs(folder));
  // The folder is the base only when its text holds a year token. Then the title, year and tags
  // come from the folder, and the file name only fills FileTitle and FileYear where it differs.
  const bool from_folder = Contains(P().yearToken, folder_text);
  TitleYear base = splitMovieTitle(from_folder ? folder_text : file_text, year_now);
  g.Title = std::move(base.title);
  g.Year = base.year;
  // With the folder as base, the tags come from the folder name's rest.
  Tags tags = releaseTags(base.rest);
  g.Resolution = std::move(tags.resolution);
  g.Source = std::move(tags.source);
  g.Tags = std::move(tags.tags);

  if (from_folder) {
    TitleYear file = splitMovieTitle(file_text, year_now);
    OtherName other = otherName(g.Title, g.Year, file.title, file.year);
    g.FileTitle = std::move(other.title);
    g.FileYear = other.year;
  }
  return g;
}

Guess ParseEpisode(std::string_view rel_path, const core::Clock& clock) {
  const int year_now = CurrentYear(clock);
  const Patterns& p = P();
  const std::string path = Normalised(rel_path);
  const auto parts = text::Split(text::Trim(path, "/"), '/');
  const size_t n = parts.size();
  const std::string name = spaced(stripIDs(stem(parts.back())));

  Guess g;
  // The kind stays unknown unless an episode number or an air date is found below.
  g.Kind = Kind::kUnknown;

  // Show folder: the top folder, unless it reads as a release name itself.
  if (n > 1 && !isReleaseName(parts[0])) {
    readIDs(g, {parts[0]});  // ids in episode file names are not read
    const std::string f = stripIDs(parts[0]);
    TitleYear ty = splitTitleYear(f, year_now);
    // A plain folder name is not cut at a tag word such as Complete or Dual.
    if (ty.title.empty() || (!ty.year && plainName(f))) {
      g.Title = cleanTitle(f);
    } else {
      g.Title = std::move(ty.title);
    }
    // The year is taken from the split even when the whole folder name was used as the title.
    g.Year = ty.year;
  }

  // Season folder: the last folder between show and file that names a season.
  std::optional<int> folder_season;
  // Scans only the folders between the top folder and the file. A later match overwrites an
  // earlier one, so the deepest season folder wins. "Specials" in any case gives season 0.
  for (size_t i = 1; i + 1 < n; ++i) {
    Match m;
    if (text::EqualFold(parts[i], "specials")) {
      folder_season = 0;
    } else if (Find(p.seasonFolderName, parts[i], &m)) {
      folder_season = static_cast<int>(atoi(m.group[0]));
    }
  }

  // Episode forms, first match decides.
  std::string_view prefix, rest;
  const std::string_view nm = name;
  auto around = [&](size_t start, size_t end) {
    prefix = nm.substr(0, start);
    rest = nm.substr(end);
  };
  Match m;
  // The forms are tried in a fixed order and the first match decides. Each sets prefix (text
  // before the match) and rest (text after it).
  if (Find(p.seasonEpisode, nm, &m)) {
    g.Season = static_cast<int>(atoi(m.group[0]));
    g.Episodes = expandEpisodes(static_cast<int>(atoi(m.group[1])), m.group[2]);
    around(m.start, m.end);
  } else if (Find(p.crossEpisode, nm, &m) || Find(p.spelledSeasonEpisode, nm, &m)) {
    g.Season = static_cast<int>(atoi(m.group[0]));
    g.Episodes = {static_cast<int>(atoi(m.group[1]))};
    around(m.start, m.end);
  } else if (auto date = findDate(nm)) {
    g.AirDate = std::move(date->date);
    g.AirDateAlt = std::move(date->alt);
    around(date->start, date->end);
  } else if (folder_season && Find(p.leadingNumber, nm, &m)) {
    g.Episodes = {static_cast<int>(atoi(m.group[0]))};
    around(0, m.end);
  } else if (Find(p.episodeWord, nm, &m)) {
    g.Episodes = {static_cast<int>(atoi(m.group[0]))};
    around(m.start, m.end);
  } else if (Find(p.partWord, nm, &m)) {
    const int first = static_cast<int>(atoi(m.group[0]));
    g.Episodes = m.Has(1) ? partRange(first, static_cast<int>(atoi(m.group[1])))
                          : std::vector<int>{first};
    around(m.start, m.end);
  }

  // A season read from the name beats the folder's. An episode with no season defaults to season
  // 1, while a date alone leaves the season unset.
  if (!g.Season && folder_season) g.Season = folder_season;
  if (!g.Season && !g.Episodes.empty()) g.Season = 1;
  if (!g.Episodes.empty() || !g.AirDate.empty()) g.Kind = Kind::kEpisode;

  // The text before the marker becomes the title when no show folder gave one; otherwise it is
  // compared with the folder title through otherName.
  if (!prefix.empty()) {
    TitleYear ty = splitTitleYear(prefix, year_now);
    if (ty.title.empty()) ty.title = cleanTitle(prefix);
    if (!g.Title.empty()) {
      OtherName other = otherName(g.Title, g.Year, ty.title, ty.year);
      g.FileTitle = std::move(other.title);
      g.FileYear = other.year;
    } else {
      g.Title = std::move(ty.title);
      g.Year = ty.year;
    }
  }
  if (g.Title.empty()) g.Title = cleanTitle(name);

  if (!rest.empty()) {
    EpisodeTitle et = splitEpisodeTitle(rest);
    g.EpisodeTitle = std::move(et.title);
    g.Resolution = std::move(et.tags.resolution);
    g.Source = std::move(et.tags.source);
    g.Tags = std::move(et.tags.tags);
  } else if (g.Kind == Kind::kUnknown) {
    EpisodeTitle et = splitEpisodeTitle(name);
    g.Resolution = std::move(et.tags.resolution);
    g.Source = std::move(et.tags.source);
    g.Tags = std::move(et.tags.tags);
  }
  return g;
}

// Returns the folder a file groups under, or "" when the path has no folder. For "tv" this is the
// top folder, unless it reads as a release name. For any other library type it is a path joined
// from the first n - 1 parts, given only when the parent folder holds a year token.
std::string MatchFolder(std::string_view library_type, std::string_view rel_path) {
  const auto parts = text::Split(text::Trim(rel_path, "/"), '/');
  const size_t n = parts.size();
  if (n < 2) return "";
  // The folder is handed back byte for byte; the tests read a repaired copy.
  auto readable = [](std::string_view s) {
    return text::IsValidUTF8(s) ? std::string(s) : text::RepairUTF8(s);
  };
  if (library_type == "tv") {
    if (isReleaseName(readable(parts[0]))) return "";
    return std::string(parts[0]);
  }
  if (Contains(P().yearToken, stripIDs(readable(parts[n - 2])))) {
    return text::Join(parts, n - 1, "/");
  }
  return "";
}

}  // namespace pellucine::parser
