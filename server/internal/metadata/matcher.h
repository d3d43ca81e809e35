// The matcher links the media files the scanner found to TMDB films, shows
// and episodes. This header holds the Matcher record with the caches and
// locks every matching operation shares, when a library is matched (after
// start, daily, after a scan that changed something, on request), how
// requests fold into one run at a time per library, the match events, the
// name search and references, and the title-folder rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include "core/context.h"
#include "core/error.h"
#include "core/log.h"
#include "core/task_group.h"
#include "core/text.h"
#include "core/wait_clock.h"
#include "db/queries_arrival.h"
#include "db/queries_cast.h"
#include "db/queries_catalogue.h"
#include "db/queries_library.h"
#include "db/queries_match.h"
#include "db/queries_media_file.h"
#include "db/queries_rating.h"
#include "db/queries_related.h"
#include "db/queries_season_map.h"
#include "db/queries_title.h"
#include "events/bus.h"
#include "memo/group.h"
#include "memo/map.h"
#include "metadata/score.h"
#include "parser/guess.h"
#include "tmdb/client.h"

namespace pellucine::watchstate {
class Service;
}

namespace pellucine::metadata {

// What the matcher reads and writes.
using Queries = db::Domains<db::ArrivalQueries, db::CastQueries, db::LibraryQueries, db::MatchQueries,
                            db::MediaFileQueries, db::RatingQueries, db::RelatedQueries, db::SeasonMapQueries,
                            db::TitleQueries, db::CatalogueQueries>;

struct Options {
  int Workers = 0;                 // files of one library matched at once; below 1: 4
  core::Duration StartupDelay{};   // wait after Run starts before every library is matched; below 1 ns: 2 s
  core::Duration BusyWait{};       // how long a write keeps retrying a busy database; below 1 ns: 60 s
  const core::WaitClock* Clock = nullptr;  // timers and cache ages; none: the system clock
  // Where a file-named episode's watch state goes when its file finds its
  // real episode; none: the state is left to the sweep.
  std::shared_ptr<watchstate::Service> Watch{};
};

// "match.started"
struct MatchStarted {
  int64_t LibraryID = 0;
  int64_t Total = 0;
};

// "match.progress", and the progress a running match keeps per library.
struct MatchProgress {
  int64_t LibraryID = 0;
  int64_t Done = 0;
  int64_t Total = 0;
  std::string Current;  // the file finished last; left out when empty
  bool operator==(const MatchProgress&) const = default;
};

// "match.finished"
struct MatchFinished {
  int64_t LibraryID = 0;
  int64_t Matched = 0;
  int64_t Unmatched = 0;
  int64_t Failed = 0;
  int64_t DurationMs = 0;
};

void to_json(nlohmann::json& j, const MatchStarted& v);
void to_json(nlohmann::json& j, const MatchProgress& v);
void to_json(nlohmann::json& j, const MatchFinished& v);

// A file that was read and looked up but has no confident match. Its message
// is a plain sentence for the person.
struct NoMatchError {
  std::string msg;
  bool noShow = false;    // no show found by name; tried again at the end of the run
  bool unlisted = false;  // the show is known but TMDB lists no such season or episode
};

// The error of a no-match record; its text is the message.
core::Error NoMatchOf(NoMatchError e);
template <class... A>
core::Error noMatch(fmt::format_string<A...> f, A&&... args) {
  return NoMatchOf({fmt::format(f, std::forward<A>(args)...)});
}
template <class... A>
core::Error noShow(fmt::format_string<A...> f, A&&... args) {
  return NoMatchOf({fmt::format(f, std::forward<A>(args)...), true, false});
}
template <class... A>
core::Error unlisted(fmt::format_string<A...> f, A&&... args) {
  return NoMatchOf({fmt::format(f, std::forward<A>(args)...), false, true});
}
// Numbers as a no-match message lists them: "[3 4]".
std::string numberList(const std::vector<int64_t>& ns);
// The refusal of a library type the matcher does not handle.
core::Error unsupportedType(std::string_view type);
// Whether err is, or wraps, a no-match error.
bool IsNoMatch(const core::Error& err);

// One TMDB text search.
struct Query {
  std::string text;
  std::optional<int> year;
  bool operator==(const Query&) const = default;
};

// The readings of a file's name, its search groups and its country code.
struct Names {
  std::vector<Reading> readings;
  std::vector<std::vector<Query>> groups;
  std::string country;
};
Names names(std::string_view kind, const parser::Guess& g);

// An outside reference: source "tmdb", "tvdb" or "imdb"; kind "tv" or
// "movie" when a TMDB link says which.
struct Ref {
  std::string source;
  std::string id;
  std::string kind;
  bool operator==(const Ref&) const = default;
};
// The reference in a query text, or none (search the text instead); a
// TheTVDB link with a name in it is refused with a no-match error.
core::Result<std::optional<Ref>> parseRef(std::string_view text);

// What find answers: the chosen candidate (or none), the last ranking, and
// the search failure that ended it, if any.
struct Found {
  std::optional<Candidate> match;
  std::vector<Candidate> ranked;
  std::optional<core::Error> err;
};

// The title folder rules, over a library record whose Path is the root that
// holds the file.
std::string RelPath(std::string_view root, std::string_view path);
std::string Folder(const db::Library& lib, const db::MediaFile& file);
std::pair<std::string, std::string> FolderRange(std::string_view folder, const db::Library& lib);
std::string sharedFolder(const std::vector<std::string>& roots, const std::vector<db::MediaFile>& files,
                         const db::Library& lib);

// The year of a date text ("2023-05-01", "2023"), or none when its first
// four characters are no number above 0.
std::optional<int64_t> yearPtr(std::string_view date);
// The genre names as a JSON array, in TMDB's order; "[]" for none.
std::string GenresJSON(const std::vector<tmdb::Genre>& genres);

// How a group of files would line up with one TMDB title before anything is
// stored; per season for TV.
struct LineUpSeason {
  int64_t Season = 0;  // the season number in the group's file names
  int64_t Files = 0;
  int64_t Found = 0;
  int64_t OnTMDB = 0;  // episodes TMDB lists for that season; 0 when it has none
};
struct LineUp {
  int64_t Total = 0;
  int64_t Found = 0;
  int64_t Unnumbered = 0;
  int64_t Dated = 0;
  int64_t DatedFound = 0;
  std::vector<LineUpSeason> Seasons;
};
// What matching a group by hand did.
struct GroupResult {
  int64_t Matched = 0;
  int64_t NeedEpisodes = 0;
  std::string Folder;
  std::optional<int64_t> ShowID;
  std::optional<int64_t> MovieID;
};
// What moving a title's files to another TMDB title would do.
struct RematchPlan {
  int64_t Files = 0;
  int64_t Found = 0;
  int64_t Watched = 0;
  int64_t WatchedKept = 0;
};
// What moving a title's files did; on a failure, what was done before it.
struct RematchResult {
  int64_t Moved = 0;
  int64_t NeedEpisodes = 0;
  int64_t WatchedKept = 0;
  int64_t WatchedCleared = 0;
  std::string Folder;
  std::optional<int64_t> ShowID;
  std::optional<int64_t> MovieID;
};
void to_json(nlohmann::ordered_json& j, const LineUpSeason& v);
void to_json(nlohmann::ordered_json& j, const LineUp& v);
void to_json(nlohmann::ordered_json& j, const GroupResult& v);
void to_json(nlohmann::ordered_json& j, const RematchPlan& v);
void to_json(nlohmann::ordered_json& j, const RematchResult& v);

// One file of a show: season number to the episode numbers it is linked to.
struct showFile {
  int64_t id = 0;
  std::map<int64_t, std::vector<int64_t>> episodes;
};

class Matcher;

// A season line-up of a show folder: files from season FromSeason, episode
// FromEpisode on are TMDB show TMDBID's season ToSeason, episode ToEpisode
// on, in order, running on into the next TMDB season when one is full.
struct SeasonRule {
  int64_t FromSeason = 0;
  int64_t FromEpisode = 0;
  int64_t TMDBID = 0;
  int64_t ToSeason = 0;
  int64_t ToEpisode = 0;
  bool operator==(const SeasonRule&) const = default;

  // The TMDB season and episode of file episode n, and whether it has a place.
  std::tuple<int64_t, int64_t, bool> place(const std::map<int64_t, int64_t>& counts, int64_t n) const;
  // The common TMDB season and episode numbers of a file's episodes, in the
  // file's order, and whether all of them land in that one season.
  std::tuple<int64_t, std::vector<int64_t>, bool> placeAll(const std::map<int64_t, int64_t>& counts,
                                                           const std::vector<int64_t>& episodes) const;
};
void to_json(nlohmann::json& j, const SeasonRule& r);
void from_json(const nlohmann::json& j, SeasonRule& r);
SeasonRule ruleFromRow(const db::SeasonMap& row);

// The short record of a TMDB show that previews and suggestions show.
struct ShowRef {
  int64_t TMDBID = 0;
  std::string Title;
  int64_t Year = 0;
  std::string PosterPath;
  int64_t Seasons = 0;
  bool operator==(const ShowRef&) const = default;
};
void to_json(nlohmann::json& j, const ShowRef& r);
ShowRef showRef(const tmdb::TVShow& show);

void to_json(nlohmann::ordered_json& j, const SeasonRule& r);
void to_json(nlohmann::ordered_json& j, const ShowRef& r);

// One proposed season rule and where it puts the season's last file.
struct SeasonSuggestion {
  SeasonRule Rule;
  ShowRef Show;  // the show the rule points to
  int64_t LastSeason = 0;
  int64_t LastEpisode = 0;
  int64_t Found = 0;   // files that land on an episode
  std::string Source;  // "order", "runOn", "names", "ownShow" or "neighbour"
  std::string Detail;  // why, in plain words
};
// One season of a group's files that does not line up with TMDB.
struct SeasonLineUp {
  int64_t Season = 0;       // as the files number it
  int64_t FromEpisode = 0;  // the first file episode number that does not line up
  int64_t LastEpisode = 0;
  std::vector<int64_t> FileIDs;
  int64_t OnTMDB = 0;  // episodes the folder's show has for this season on TMDB
  std::optional<SeasonSuggestion> Suggestion;
};
// One file of a season that does not line up.
struct seasonFile {
  int64_t id = 0;
  std::vector<int64_t> episodes;
  std::string title;  // the episode title the name gives
};
void to_json(nlohmann::ordered_json& j, const SeasonSuggestion& v);
void to_json(nlohmann::ordered_json& j, const SeasonLineUp& v);

// Where a season rule would put each file.
struct SeasonChoice {
  int64_t Number = 0;
  std::string Name;
  int64_t EpisodeCount = 0;
  std::string AirDate;
};
struct EpisodeChoice {
  int64_t Season = 0;
  int64_t Number = 0;
  std::string Title;
  std::string AirDate;
};
struct PreviewFile {
  int64_t FileID = 0;
  std::optional<int64_t> Season;
  std::vector<int64_t> Episodes;
  std::vector<EpisodeChoice> To;  // empty when the file has no place
  std::string Reason;             // why the file has no place
};
struct SeasonPreview {
  ShowRef Show;
  std::vector<SeasonChoice> Seasons;
  std::vector<EpisodeChoice> Episodes;
  std::vector<PreviewFile> Files;
  int64_t Found = 0;
};
void to_json(nlohmann::ordered_json& j, const SeasonChoice& v);
void to_json(nlohmann::ordered_json& j, const EpisodeChoice& v);
void to_json(nlohmann::ordered_json& j, const PreviewFile& v);
void to_json(nlohmann::ordered_json& j, const SeasonPreview& v);
// One rule to apply and the files it is applied to.
struct SeasonApply {
  SeasonRule Rule;
  std::vector<db::MediaFile> Files;
};

// Whether a TMDB episode name and a file's episode title name the same episode.
bool sameName(std::string_view tmdb_name, std::string_view file_title);
// one when n is 1, else many.
std::string plural(int64_t n, std::string_view one, std::string_view many);
// Whether a part of an episode order puts every file episode where the rule does.
bool orderAgrees(const SeasonRule& rule, const std::map<int64_t, int64_t>& counts,
                 const std::vector<seasonFile>& files, const tmdb::EpisodeGroupPart& part);
// The suggestion for a rule whose start is moved on through full seasons;
// none when a file has no place under it.
std::optional<SeasonSuggestion> suggestion(const tmdb::TVShow& show, const SeasonRule& rule,
                                           const std::vector<seasonFile>& files, std::string_view source,
                                           std::string detail);

// Episode counts by TMDB season number, specials left out.
std::map<int64_t, int64_t> seasonCounts(const tmdb::TVShow& show);
// Whether a name carries season and episode numbers a rule can place.
bool numbered(const parser::Guess& g);
// The name reading stored with a file; whatever decoded before an error.
parser::Guess guessOf(const db::MediaFile& file);
// The part number in an episode title ("Part 2", "pt.3"), or 0.
int partNumber(std::string_view episode_title);
// The episode the name's episode title clearly names, if any.
std::optional<db::Episode> pickByTitle(std::string_view episode_title, const std::vector<db::Episode>& episodes);
// The title of an episode made from a file name: the file's name without
// its extension, in NFC.
std::string fileTitle(std::string_view path);

// Writes a TMDB season and every episode of it on q, inside the caller's
// transaction; gives the season row.
core::Result<db::Season> writeSeason(const core::Context& ctx, Queries& q, const tmdb::Season& season,
                                     const db::Show& show);

class Matcher {
 public:
  // The TMDB id and TheTVDB id another part of the system knows for a file
  // of the library, each 0 when unknown.
  using Hints = std::function<std::pair<int64_t, int64_t>(const db::Library& lib, const std::string& path)>;
  // One match run of a library: the counts, or the failure.
  using RunFunc =
      std::function<core::Result<MatchFinished>(const core::Context&, bool rematch, bool announce, const db::Library&)>;
  // A fit check of find: whether the candidate fits; first is true until a
  // usable candidate failed the check.
  using Check = std::function<core::Result<bool>(const Candidate&, bool first)>;

  Matcher(Queries q, std::shared_ptr<tmdb::Client> tmdb, events::Bus& bus, core::Logger log, Options opts);
  // Stops and joins the run loops and the single-flight loads.
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // A TMDB client with a key; read anew at every use.
  bool Configured() const;
  void SetHints(Hints h);
  std::shared_ptr<const Hints> hints() const { return hints_.load(); }

  // The matching loop; returns when ctx ends, once every run loop has ended.
  void Run(const core::Context& ctx);
  void Request(int64_t library_id, bool rematch);
  void RequestAll(bool rematch);
  // The progress of a running match, and true; else a zero record and false.
  std::pair<MatchProgress, bool> Progress(int64_t library_id) const;

  // One Hints of several: the first answer with an id wins; (0, 0) when none has one.
  static Hints ChainHints(std::vector<Hints> chain);

  // Seam: what one run does (the library match run by default).
  void SetRun(RunFunc run) { run_ = std::move(run); }

  // Within the package (and its tests).
  const Options& opts() const { return opts_; }
  void request(int64_t library_id, bool rematch, bool announce);
  void setProgress(int64_t library_id, int64_t done, int64_t total, const std::string& current);

  core::Result<std::vector<ScoreInput>> search(const core::Context& ctx, std::string_view kind, std::string_view text,
                                               std::optional<int> year);
  Found find(const core::Context& ctx, std::string_view kind, const Check& check, const parser::Guess& g);
  core::Result<bool> fitsShow(const core::Context& ctx, int64_t show_id, bool strict, const parser::Guess& g);
  core::Result<std::vector<Candidate>> searchByRef(const core::Context& ctx, std::string_view kind, const Ref& ref);
  // The TMDB id the name's outside ids give; 0 for none.
  core::Result<int64_t> nameID(const core::Context& ctx, const db::Library& lib, const parser::Guess& g);

  std::vector<std::string> roots(const core::Context& ctx, const db::Library& lib);
  std::pair<std::vector<std::string>, db::Library> rooted(const core::Context& ctx,
                                                          const std::vector<db::MediaFile>& files,
                                                          const db::Library& lib);
  std::optional<int64_t> folderShow(const core::Context& ctx, const db::Library& lib, const db::MediaFile& file);
  std::optional<int64_t> folderOverride(const core::Context& ctx, const db::Library& lib, const db::MediaFile& file);
  core::Result<tmdb::TVShow> getTV(const core::Context& ctx, int64_t show_id);

  // One library's match run: the counts, or the failure (the context's
  // error when it ended; no "match.finished" then).
  core::Result<MatchFinished> matchLibrary(const core::Context& ctx, bool rematch, bool announce,
                                           const db::Library& lib);
  // A file's status ("matched", "unmatched", "failed") and match error; lib's
  // Path is the library folder holding the file. The outcome is stored.
  std::pair<std::string, std::optional<core::Error>> matchFile(const core::Context& ctx, const db::Library& lib,
                                                               const db::MediaFile& file);
  // Stores a file's outcome in one transaction; every field not given is cleared.
  core::Status record(const core::Context& ctx, int64_t file_id, std::string_view status,
                      std::optional<int64_t> movie_id, const std::optional<std::string>& message, bool locked,
                      std::vector<int64_t> episode_ids, const std::vector<Candidate>& candidates);
  // The first arrival of each episode, inside the caller's transaction.
  core::Status recordArrivals(const core::Context& ctx, Queries& q, int64_t file_id,
                              const std::vector<int64_t>& episode_ids);
  // Gives up on a file whose store found the database busy: "failed" and the error.
  std::pair<std::string, core::Error> leftBusy(const core::Context& ctx, const core::Error& busy,
                                               const db::MediaFile& file);
  // Runs body in one transaction, again while the database is busy, for up to BusyWait.
  using Body = std::function<core::Status(Queries&)>;
  core::Status write(const core::Context& ctx, const Body& body);

  // Ranked candidates of one text search, best first; searched again
  // without the year when the year found nothing.
  core::Result<std::vector<Candidate>> searchOne(const core::Context& ctx, std::string_view kind,
                                                 std::string_view title, std::optional<int> year,
                                                 std::string_view country);
  core::Result<std::vector<Candidate>> searchMovies(const core::Context& ctx, std::string_view query,
                                                    std::optional<int> year);
  // What a film or episode look-up gives: the stored ids, the candidates
  // considered, and the error.
  struct MovieMatch {
    std::optional<int64_t> movie;
    std::vector<Candidate> candidates;
    std::optional<core::Error> err;
  };
  struct EpisodeMatch {
    std::vector<int64_t> episodes;
    std::vector<Candidate> candidates;
    std::optional<core::Error> err;
  };
  core::Result<std::vector<Candidate>> searchShows(const core::Context& ctx, std::string_view query,
                                                   std::optional<int> year);
  MovieMatch matchMovie(const core::Context& ctx, std::optional<int64_t> tmdb_id, const db::Library& lib,
                        const parser::Guess& g);
  EpisodeMatch matchEpisode(const core::Context& ctx, std::optional<int64_t> tmdb_id, const db::Library& lib,
                            const db::MediaFile& file, const parser::Guess& g);
  // Stores a TMDB film with its people, tags, rating and trailers; gives the row id.
  core::Result<int64_t> storeMovie(const core::Context& ctx, int64_t tmdb_id, const db::Library& lib);
  // Stores a TMDB show with its people, tags and every listed season.
  core::Result<db::Show> storeShow(const core::Context& ctx, int64_t tmdb_id, const db::Library& lib);
  core::Result<db::Season> storeSeason(const core::Context& ctx, int64_t number, const db::Show& show);
  // File-named seasons and episodes for numbers TMDB does not list (season
  // number to episode numbers); the episode ids, none for unusable numbers.
  core::Result<std::vector<int64_t>> linkFileNamed(const core::Context& ctx, int64_t tmdb_show_id,
                                                   const std::map<int64_t, std::vector<int64_t>>& numbers,
                                                   std::string_view path, const db::Library& lib);
  // The stored episodes of the numbers in a TMDB season; a no-match marked
  // unlisted when TMDB lists none of them.
  core::Result<std::vector<int64_t>> linkEpisodes(const core::Context& ctx, int64_t tmdb_show_id, int64_t season,
                                                  const std::vector<int64_t>& episodes, const db::Library& lib);
  // Whether a season may be fetched again now: once per 6 h per season.
  bool refetchSeason(int64_t tmdb_show_id, int64_t season);

  // A reading linked by its air date, its year-named season or its numbers.
  core::Result<std::vector<int64_t>> linkGuess(const core::Context& ctx, int64_t tmdb_show_id,
                                               const db::Library& lib, const parser::Guess& g);
  core::Result<db::Show> ensureShow(const core::Context& ctx, int64_t tmdb_show_id, const db::Library& lib);
  core::Result<int64_t> seasonForYear(const core::Context& ctx, int64_t tmdb_show_id, int64_t year,
                                      const db::Library& lib);
  core::Result<int64_t> linkByDate(const core::Context& ctx, int64_t tmdb_show_id, const db::Library& lib,
                                   const parser::Guess& g);
  core::Result<std::vector<db::Episode>> episodesOn(const core::Context& ctx, int64_t tmdb_show_id,
                                                    const std::string& date, bool refetch, const db::Show& show);
  core::Result<std::vector<db::Episode>> withoutSpecials(const core::Context& ctx,
                                                         std::vector<db::Episode> episodes, const db::Show& show);

  // Links by the reading; episodes TMDB does not list become file-named ones.
  EpisodeMatch linkOrName(const core::Context& ctx, int64_t tmdb_show_id, const db::Library& lib,
                          const db::MediaFile& file, const parser::Guess& g);
  // File-named episodes when the linking's error calls for them; none when not due.
  core::Result<std::vector<int64_t>> fileNamed(const core::Context& ctx, int64_t tmdb_show_id,
                                               const core::Error& err, const db::Library& lib,
                                               const db::MediaFile& file, const parser::Guess& g);
  // Hands the watch state of file-named episodes the file no longer links on
  // to its new episodes, and removes those rows.
  core::Status retireFileNamed(const core::Context& ctx, const std::vector<int64_t>& old_ids,
                               const std::vector<int64_t>& new_ids);
  // Removes the library's file-named episodes without files and file-named
  // seasons without episodes; whether it removed any.
  bool sweepFileNamed(const core::Context& ctx, const db::Library& lib);

  // The season line-up stored for the file, if any.
  std::optional<SeasonRule> seasonRule(const core::Context& ctx, const db::Library& lib, const db::MediaFile& file,
                                       const parser::Guess& g);
  core::Result<std::vector<int64_t>> linkByRule(const core::Context& ctx, const SeasonRule& rule,
                                                const db::Library& lib, const parser::Guess& g);
  // A TMDB season with its episodes, cached.
  core::Result<tmdb::Season> seasonList(const core::Context& ctx, int64_t tmdb_show_id, int64_t season);
  // A show's alternative episode orders, cached, each part sorted by Order.
  core::Result<std::vector<tmdb::EpisodeGroup>> episodeOrders(const core::Context& ctx, int64_t tmdb_show_id);

  // The seasons of a group of files matched to one show that do not line up
  // with TMDB, ordered by season, each with a proposed rule when one is found.
  core::Result<std::vector<SeasonLineUp>> SuggestSeasons(const core::Context& ctx,
                                                         const std::vector<db::MediaFile>& files, int64_t tmdb_id,
                                                         const db::Library& lib);
  core::Result<std::optional<SeasonSuggestion>> suggestSeason(const core::Context& ctx, const std::string& folder,
                                                              const tmdb::TVShow& show,
                                                              const std::vector<seasonFile>& files,
                                                              const db::Library& lib, const SeasonLineUp& up);
  using SuggestionOr = core::Result<std::optional<SeasonSuggestion>>;
  SuggestionOr fromOrder(const core::Context& ctx, const tmdb::TVShow& show, const std::vector<seasonFile>& files,
                         const SeasonLineUp& up);
  std::optional<SeasonSuggestion> fromRunOn(const tmdb::TVShow& show, const std::vector<seasonFile>& files,
                                            const SeasonLineUp& up);
  SuggestionOr fromNames(const core::Context& ctx, const tmdb::TVShow& show, const std::vector<seasonFile>& files,
                         const SeasonLineUp& up);
  SuggestionOr fromOwnShow(const core::Context& ctx, const tmdb::TVShow& show, const std::vector<seasonFile>& files,
                           const SeasonLineUp& up);
  SuggestionOr fromNeighbour(const core::Context& ctx, const std::string& folder,
                             const std::vector<seasonFile>& files, const db::Library& lib, const SeasonLineUp& up);
  // How many named files agree with TMDB's episode names under the rule, and
  // how many files carry a name.
  core::Result<std::pair<int64_t, int64_t>> namesAgree(const core::Context& ctx, const tmdb::TVShow& show,
                                                       const SeasonRule& rule, const std::vector<seasonFile>& files);
  // Where a rule would put each file; saves nothing.
  core::Result<SeasonPreview> PreviewSeason(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                            const db::Library& lib, const SeasonRule& rule);
  // Links every covered file by its rule and locks it; remembers each rule
  // for the files' shared folder when asked. On a failure, the counts reached.
  std::pair<GroupResult, core::Status> ApplySeasons(const core::Context& ctx, const std::vector<SeasonApply>& applies,
                                                    bool remember, const db::Library& lib);

  // The titles whose content rating was written.
  int64_t fillContentRatings(const core::Context& ctx, const db::Library& lib);
  // The trailer files whose link changed.
  int64_t linkTrailers(const core::Context& ctx, const db::Library& lib);

  // Matching by hand: the candidates for a typed title or a pasted
  // reference, and one file matched (and locked) to a chosen title.
  core::Result<std::vector<Candidate>> Search(const core::Context& ctx, std::string_view library_type,
                                              std::string_view query, std::optional<int> year);
  core::Status Apply(const core::Context& ctx, int64_t tmdb_id, std::optional<int64_t> season,
                     const std::vector<int64_t>& episodes, const db::Library& lib, const db::MediaFile& file);
  // A selected group of files: how it lines up with a title, and matching
  // it by hand, remembering its folder when asked.
  core::Result<metadata::LineUp> LineUp(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                        int64_t tmdb_id, const db::Library& lib);
  std::pair<GroupResult, core::Status> ApplyGroup(const core::Context& ctx, const std::vector<db::MediaFile>& files,
                                                  int64_t tmdb_id, bool remember, const db::Library& lib);
  // Moving every file of a wrongly matched show or film to another TMDB
  // title, keeping watch state; the moves give what they did before a failure.
  core::Result<std::vector<showFile>> showFiles(const core::Context& ctx, int64_t show_id);
  std::pair<int64_t, bool> episodeByNumber(const core::Context& ctx, int64_t show_id, int64_t season,
                                           int64_t number);
  std::pair<RematchPlan, core::Status> PreviewShowRematch(const core::Context& ctx, int64_t tmdb_id,
                                                          const db::Show& show);
  std::pair<RematchResult, core::Status> RematchShow(const core::Context& ctx, int64_t tmdb_id, bool remember,
                                                     const db::Library& lib, const db::Show& show);
  core::Result<RematchPlan> PreviewMovieRematch(const core::Context& ctx, const db::Movie& movie);
  std::pair<RematchResult, core::Status> RematchMovie(const core::Context& ctx, int64_t tmdb_id, bool remember,
                                                      const db::Library& lib, const db::Movie& movie);

  // Per-show write locks: (library id, TMDB show id).
  class ShowLocks {
   public:
    // Waits for the show's lock; the returned function releases it.
    std::function<void()> lock(int64_t library_id, int64_t tmdb_id);
    size_t size() const;

   private:
    struct Entry {
      std::mutex mu;
      int users = 0;
    };
    mutable std::mutex mu_;
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<Entry>> locks_;
  };
  ShowLocks& shows() { return shows_; }

 private:
  struct State {
    bool running = false;
    bool pending = false;
    bool rematch = false;
    bool announce = false;
    MatchProgress progress;
  };

  core::Context context() const;
  State& stateLocked(int64_t library_id);
  void runLoop(int64_t library_id);
  void announce(int64_t library_id);

  Queries q_;
  std::shared_ptr<tmdb::Client> tmdb_;
  events::Bus& bus_;
  core::Logger log_;
  Options opts_;
  mutable std::mutex mu_;
  core::Context ctx_;
  std::map<int64_t, State> states_;
  ShowLocks shows_;
  // The caches, before flight: the loads in flight write into them.
  memo::Map<int64_t, tmdb::TVShow> tvs_;
  memo::Map<std::string, int64_t> ids_;
  memo::Map<std::string, std::vector<ScoreInput>> searches_;
  memo::Map<std::string, memo::Empty> refetched_;
  memo::Map<std::string, tmdb::Season> seasonLists_;
  memo::Map<int64_t, std::vector<tmdb::EpisodeGroup>> orders_;
  memo::Group flight_;
  std::atomic<std::shared_ptr<const Hints>> hints_;
  RunFunc run_;
  // The run loops; declared last, so they are joined before anything they use goes.
  core::TaskGroup loops_;
};

// The Matcher with its defaults applied; tmdb may be absent.
std::unique_ptr<Matcher> New(Queries q, std::shared_ptr<tmdb::Client> tmdb, events::Bus& bus, core::Logger log,
                             Options opts);

}  // namespace pellucine::metadata
