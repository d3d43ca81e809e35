/*
 * Describes the JSON records for a library's files and serves four operations on them: listing a
 * library's files, one file's detail, a TMDB candidate search and applying a chosen match. Each
 * reply starts from mediaFileFromDB, which turns a database row into a MediaFile and reads the
 * stored guess and candidates leniently, falling back rather than failing. Lists are then filled
 * in two batch passes, titles and episodes from nameMatchedFiles and recording data from
 * decorateRecordingFiles. registerFiles wraps each operation in guarded with its access level:
 * signed in for reading, admin for searching and matching.
 */
#include "api/files.h"

#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "api/access.h"
#include "api/api.h"
#include "api/rematch.h"
#include "core/text.h"
#include "db/stored_time.h"
#include "library/library.h"
#include "metadata/matcher.h"
#include "parser/guess.h"
#include "probe/media_info.h"

namespace pellucine::api {

// ---------------------------------------------------------------- records

void Describe(Record<RecordingGap>& r) {
  r.Name("Gap", "dvr");
  r.Field("start", &RecordingGap::start);
  r.Field("end", &RecordingGap::end);
  r.Field("reason", &RecordingGap::reason);
}

void Describe(Record<Provenance>& r) {
  r.Name("Provenance", "dvr");
  r.Field("channel", &Provenance::channel, {.doc = "The channel's name as stored with the recording"});
  r.Field("number", &Provenance::number, {.doc = "The channel number"});
  r.Field("startedAt", &Provenance::startedAt, {.doc = "When recording began, else its scheduled start"});
  r.Field("gaps", &Provenance::gaps, {.doc = "Holes in the recording"});
  r.Field("ruleId", &Provenance::ruleId, {.doc = "The rule that made it", .omit_empty = true});
  r.Field("adBreaks", &Provenance::adBreaks, {.enum_values = {"finding", "found", "none"}});
}

void Describe(Record<metadata::Candidate>& r) {
  r.Name("Candidate");
  // Encoding goes through metadata::to_json; the fields below document the shape, so their names
  // must agree with what to_json writes.
  r.Encoder([](OJson& out, const metadata::Candidate& c) { metadata::to_json(out, c); });
  r.Field("tmdbId", &metadata::Candidate::TMDBID);
  r.Field("title", &metadata::Candidate::Title);
  r.Field("year", &metadata::Candidate::Year, {.omit_empty = true});
  r.Field("overview", &metadata::Candidate::Overview, {.omit_empty = true});
  r.Field("posterPath", &metadata::Candidate::PosterPath, {.omit_empty = true});
  r.Field("score", &metadata::Candidate::Score, {.doc = "How well it fits, 0 to 1"});
  r.Field("country", &metadata::Candidate::Country, {.omit_empty = true});
}

void Describe(Record<MediaFileEpisode>& r) {
  r.Name("MediaFileEpisode");
  r.Field("seasonNumber", &MediaFileEpisode::seasonNumber);
  r.Field("episodeNumber", &MediaFileEpisode::episodeNumber);
  r.Field("title", &MediaFileEpisode::title, {.omit_empty = true});
}

namespace {

// The MediaFile members, for MediaFile itself and for the records that carry
// them at their top level.
template <class T>
void describeMediaFile(Record<T>& r) {
  // Casts a pointer to a MediaFile member into one of T, which is the identity for MediaFile and
  // needs T to derive from MediaFile, as MediaFileDetail does (getFile assigns into it through
  // MediaFile&).
  auto field = [&r]<class V>(std::string name, V MediaFile::*m, FieldOpts o) {
    r.Field(std::move(name), static_cast<V T::*>(m), std::move(o));
  };
  // recording is filled only by decorateRecordingFiles; a file that has no recording entry leaves
  // it out.
  field("recording", &MediaFile::recording,
        {.doc = "When and where the server recorded this file. From API level 19.", .omit_empty = true});
  field("id", &MediaFile::id, {});
  field("libraryId", &MediaFile::libraryId, {});
  field("path", &MediaFile::path, {.doc = "Absolute path on the server"});
  field("relativePath", &MediaFile::relativePath, {.doc = "The path relative to the library folder that holds it"});
  field("size", &MediaFile::size, {.doc = "Bytes"});
  field("modifiedAt", &MediaFile::modifiedAt, {});
  field("status", &MediaFile::status, {.enum_values = {"present", "missing"}});
  field("parsed", &MediaFile::parsed, {.doc = "What the file name says"});
  field("container", &MediaFile::container, {.omit_empty = true});
  field("videoCodec", &MediaFile::videoCodec, {.omit_empty = true});
  field("audioCodec", &MediaFile::audioCodec, {.omit_empty = true});
  field("width", &MediaFile::width, {.omit_empty = true});
  field("height", &MediaFile::height, {.omit_empty = true});
  field("durationMs", &MediaFile::durationMs, {.omit_empty = true});
  field("hdr", &MediaFile::hdr,
        {.doc = "HDR kind of the main video stream", .omit_empty = true, .enum_values = {"", "hdr10", "hlg", "dolbyvision"}});
  field("dvProfile", &MediaFile::dvProfile, {.doc = "Dolby Vision profile", .omit_empty = true});
  field("probeError", &MediaFile::probeError, {.doc = "Why ffprobe could not read the file", .omit_empty = true});
  field("firstSeenAt", &MediaFile::firstSeenAt, {});
  field("addedAt", &MediaFile::addedAt, {.doc = "When the file joined the library; a moved file keeps it"});
  field("lastSeenAt", &MediaFile::lastSeenAt, {});
  field("matchStatus", &MediaFile::matchStatus, {.enum_values = {"pending", "matched", "unmatched", "failed"}});
  field("matchError", &MediaFile::matchError, {.doc = "Why the file could not be matched", .omit_empty = true});
  field("matchLocked", &MediaFile::matchLocked, {.doc = "A person chose the match"});
  field("matchIgnored", &MediaFile::matchIgnored, {.doc = "A person said the file is not library content"});
  field("movieId", &MediaFile::movieId, {.omit_empty = true});
  field("candidates", &MediaFile::candidates, {.doc = "Stored match candidates, best first", .omit_empty = true});
  field("title", &MediaFile::title,
        {.doc = "Files list only: the matched movie's or show's title. From API level 34.", .omit_empty = true});
  field("year", &MediaFile::year, {.doc = "Files list only: the matched movie's year. From API level 34.", .omit_empty = true});
  field("episode", &MediaFile::episode,
        {.doc = "Files list only: the first episode the file holds. From API level 34.", .omit_empty = true});
}

}  // namespace

void Describe(Record<MediaFile>& r) {
  r.Name("MediaFile");
  describeMediaFile(r);
}

// The MediaFile fields sit at the top level of the detail, beside the extra probe and episode
// fields, not nested under a key.
void Describe(Record<MediaFileDetail>& r) {
  r.Name("MediaFileDetail");
  describeMediaFile(r);
  r.Field("probe", &MediaFileDetail::probe, {.doc = "The full probe result", .omit_empty = true});
  r.Field("episodeId", &MediaFileDetail::episodeId, {.omit_empty = true});
  r.Field("showId", &MediaFileDetail::showId, {.omit_empty = true});
  r.Field("seasonNumber", &MediaFileDetail::seasonNumber, {.omit_empty = true});
  r.Field("episodeNumber", &MediaFileDetail::episodeNumber, {.omit_empty = true});
}

void Describe(Record<MediaFileList>& r) {
  r.Name("MediaFileList");
  r.Field("items", &MediaFileList::items);
  r.Field("total", &MediaFileList::total, {.doc = "Files that match the filter"});
  r.Field("limit", &MediaFileList::limit);
  r.Field("offset", &MediaFileList::offset);
  r.Field("unreadable", &MediaFileList::unreadable,
          {.doc = "Present files of the library that ffprobe could not read, whatever the filter. From API level 34."});
}

void Describe(Record<ListFilesInput>& r) {
  r.Path("id", &ListFilesInput::id, {.doc = "Library ID."});
  r.Query("status", &ListFilesInput::status,
          {.doc = "Filter by file status; omit for all.", .enum_values = {"present", "missing"}});
  r.Query("match", &ListFilesInput::match,
          {.doc = "Filter by match status; omit for all.", .enum_values = {"pending", "matched", "unmatched", "failed"}});
  r.Query("probe", &ListFilesInput::probe,
          {.doc = "failed: only files ffprobe could not read. From API level 34.", .enum_values = {"failed"}});
  r.Query("q", &ListFilesInput::q,
          {.doc = "Words in the file's path, in order, any case. From API level 34.", .max_length = 200});
  r.Query("limit", &ListFilesInput::limit,
          {.doc = "Page size.", .minimum = 1, .maximum = 500, .default_json = "100"});
  r.Query("offset", &ListFilesInput::offset, {.doc = "Rows skipped.", .minimum = 0, .default_json = "0"});
}

namespace {

struct FileIDInput {
  int64_t id = 0;
};
void Describe(Record<FileIDInput>& r) { r.Path("id", &FileIDInput::id, {.doc = "Media file ID."}); }

// q and year are both optional: an empty q and year 0 make searchFileCandidates fill them from the
// parsed guess.
struct SearchCandidatesInput {
  int64_t id = 0;
  std::string q;
  int64_t year = 0;
};
void Describe(Record<SearchCandidatesInput>& r) {
  r.Path("id", &SearchCandidatesInput::id, {.doc = "Media file ID."});
  r.Query("q", &SearchCandidatesInput::q, {.doc = "Title to search for; defaults to the parsed title."});
  r.Query("year", &SearchCandidatesInput::year, {.doc = "Year to narrow the search; 0 for any.", .minimum = 1800});
}

struct ApplyMatchBody {
  int64_t tmdbId = 0;
  std::optional<int64_t> season;
  std::vector<int64_t> episodes;
};
void Describe(Record<ApplyMatchBody>& r) {
  r.Name("ApplyMatchInputBody");
  r.Field("tmdbId", &ApplyMatchBody::tmdbId,
          {.doc = "TMDB movie ID in a movie library, show ID in a TV library.", .minimum = 1});
  r.Field("season", &ApplyMatchBody::season,
          {.doc = "Season number; defaults to what the file name says.", .omit_empty = true});
  r.Field("episodes", &ApplyMatchBody::episodes,
          {.doc = "Episode numbers; default to what the file name says.", .omit_empty = true});
}

// The path id and the JSON body are read into one input.
struct ApplyMatchInput {
  int64_t id = 0;
  ApplyMatchBody body;
};
void Describe(Record<ApplyMatchInput>& r) {
  r.Path("id", &ApplyMatchInput::id, {.doc = "Media file ID."});
  r.Body(&ApplyMatchInput::body);
}

// These wrappers make the whole struct the reply body through r.Body.
struct CandidateListOutput {
  CandidateList body;
};
void Describe(Record<CandidateListOutput>& r) { r.Body(&CandidateListOutput::body); }

struct MediaFileListOutput {
  MediaFileList body;
};
void Describe(Record<MediaFileListOutput>& r) { r.Body(&MediaFileListOutput::body); }

struct MediaFileDetailOutput {
  MediaFileDetail body;
};
void Describe(Record<MediaFileDetailOutput>& r) { r.Body(&MediaFileDetailOutput::body); }

// The stored guess as written, or kind "unknown" titled by the relative path
// when it can't be read or names no kind.
OJson parsedGuess(const std::string& stored, const std::string& relative) {
  // Only an object with a non-empty string kind is taken as a guess, and it is round-tripped
  // through parser::Guess. Anything else, such as "{}", an array, text that isn't JSON, or an
  // exception from from_json, gives a fresh Guess whose title is the relative path.
  try {
    auto j = Json::parse(stored);
    auto kind = j.is_object() ? j.find("kind") : j.end();
    if (kind != j.end() && kind->is_string() && !kind->get_ref<const std::string&>().empty()) {
      parser::Guess g;
      from_json(j, g);
      OJson out;
      to_json(out, g);
      return out;
    }
  } catch (const std::exception&) {
    // fall through: unreadable
  }
  parser::Guess g;
  g.Title = relative;
  OJson out;
  to_json(out, g);
  return out;
}

}  // namespace

// Any failure gives JSON null, which omit_empty keeps out of the detail. Extended is set false
// before encoding; parsing with exceptions off returns a discarded value instead of throwing on
// bad text.
OJson probeReply(const std::string& stored) {
  auto info = probe::Parse(stored);
  if (!info) return nullptr;
  info->Extended = false;
  auto text = probe::Encode(*info);
  if (!text) return nullptr;
  return OJson::parse(*text, nullptr, false);
}

// All or nothing: text that isn't an array, any element that isn't an object, or a value of the
// wrong type (value() throws, caught below) gives an empty list, e.g. [{"tmdbId":5},3] gives none.
// Missing keys take zero or empty defaults.
std::vector<Candidate> storedCandidates(const std::string& stored) {
  std::vector<Candidate> out;
  try {
    auto j = Json::parse(stored);
    if (!j.is_array()) return {};
    for (const auto& e : j) {
      if (!e.is_object()) return {};
      Candidate c;
      c.TMDBID = e.value("tmdbId", int64_t{0});
      c.Title = e.value("title", std::string());
      c.Year = e.value("year", int64_t{0});
      c.Overview = e.value("overview", std::string());
      c.PosterPath = e.value("posterPath", std::string());
      c.Score = e.value("score", 0.0);
      c.Country = e.value("country", std::string());
      out.push_back(std::move(c));
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// ---------------------------------------------------------------- builders

MediaFile mediaFileFromDB(std::string_view root, const db::MediaFile& row) {
  // Nullable columns become "" or 0, which omit_empty then drops from the reply; the integer flags
  // become bools, only 1 counting as true.
  MediaFile f;
  f.id = row.ID;
  f.libraryId = row.LibraryID;
  f.path = row.Path;
  f.size = row.Size;
  f.status = row.Status;
  f.matchStatus = row.MatchStatus;
  f.hdr = row.Hdr;
  f.modifiedAt = db::ParseTime(row.Mtime);
  f.firstSeenAt = db::ParseTime(row.FirstSeenAt);
  f.addedAt = db::ParseTime(row.AddedAt);
  f.lastSeenAt = db::ParseTime(row.LastSeenAt);
  f.container = row.Container.value_or("");
  f.videoCodec = row.VideoCodec.value_or("");
  f.audioCodec = row.AudioCodec.value_or("");
  f.probeError = row.ProbeError.value_or("");
  f.matchError = row.MatchError.value_or("");
  f.width = row.Width.value_or(0);
  f.height = row.Height.value_or(0);
  f.durationMs = row.DurationMs.value_or(0);
  f.dvProfile = row.DvProfile.value_or(0);
  f.movieId = row.MovieID;
  f.matchLocked = row.MatchLocked == 1;
  f.matchIgnored = row.MatchIgnored == 1;
  if (row.MatchCandidates) f.candidates = storedCandidates(*row.MatchCandidates);
  // relativePath is worked out before the guess because parsedGuess uses it as the fallback title.
  f.relativePath = metadata::RelPath(root, row.Path);
  f.parsed = parsedGuess(row.Parsed, f.relativePath);
  return f;
}

// Turns the words into one LIKE pattern, e.g. "star  wars" into "%star%wars%", matching the words
// in order with anything between. Both NFC and NFD forms are returned so paths stored in either
// form match. Blank or all-space text gives none, meaning no path filter.
std::optional<std::pair<std::string, std::string>> pathPatterns(std::string_view q) {
  auto words = core::Fields(q);
  if (words.empty()) return std::nullopt;
  std::string pattern = "%";
  for (auto w : words) {
    pattern += w;
    pattern += '%';
  }
  return std::pair{library::NFC(pattern), library::NFD(pattern)};
}

// One query per kind for the whole page instead of one per file. Files with a movie get the
// movie's title and year; other files whose match status is matched or unmatched are looked up for
// episodes; any other file, or one with no row found, keeps an empty title.
core::Status nameMatchedFiles(const core::Context& ctx, db::FileItemQueries q, std::vector<MediaFile>& files) {
  std::vector<int64_t> movie_ids, file_ids;
  for (const auto& f : files) {
    if (f.movieId) movie_ids.push_back(*f.movieId);
    else if (f.matchStatus == "matched" || f.matchStatus == "unmatched") file_ids.push_back(f.id);
  }
  std::unordered_map<int64_t, db::ListMovieTitlesByIDsRow> movies;
  if (!movie_ids.empty()) {
    // TRY returns the first query error, so a failed lookup fails the whole list instead of
    // leaving titles out.
    auto rows = TRY(q.ListMovieTitlesByIDs(ctx, movie_ids));
    for (auto& m : rows) movies.emplace(m.ID, std::move(m));
  }
  std::unordered_map<int64_t, db::ListFilesEpisodesRow> episodes;
  if (!file_ids.empty()) {
    // Ordered by file, season and episode: the first row of a file is its lowest episode.
    auto rows = TRY(q.ListFilesEpisodes(ctx, file_ids));
    // emplace keeps the first row for each file and ignores the later ones.
    for (auto& e : rows) episodes.emplace(e.MediaFileID, std::move(e));
  }
  for (auto& f : files) {
    if (f.movieId) {
      if (auto it = movies.find(*f.movieId); it != movies.end()) {
        f.title = it->second.Title;
        // A null year becomes 0, which omit_empty leaves out.
        f.year = it->second.Year.value_or(0);
      }
    } else if (auto it = episodes.find(f.id); it != episodes.end()) {
      f.title = it->second.ShowTitle;
      f.episode = MediaFileEpisode{it->second.SeasonNumber, it->second.EpisodeNumber, it->second.EpisodeTitle};
    }
  }
  return {};
}

core::Status decorateRecordingFiles(const core::Context& ctx, const FileRecordings* recordings,
                                    std::vector<MediaFile>& files) {
  // No recordings service or no files means no query, and the files are left as they are.
  if (!recordings || files.empty()) return {};
  std::vector<int64_t> ids;
  ids.reserve(files.size());
  for (const auto& f : files) ids.push_back(f.id);
  auto found = TRY(recordings->Metadata(ctx, ids));
  for (auto& f : files) {
    auto it = found.find(f.id);
    // A file with no entry has recording cleared, so no earlier value survives.
    if (it == found.end()) f.recording.reset();
    else f.recording = it->second;
  }
  return {};
}

// total uses the same filters as the page rows. The probe filter switches both count and list to
// the unreadable queries, while unreadable is always counted over present files with no other
// filter.
core::Result<MediaFileList> listLibraryFiles(const core::Context& ctx, const LibEnv& env, const ListFilesInput& in) {
  auto& q = env.q();
  auto lib = TRY(getLibrary(ctx, q, in.id));
  std::optional<std::string> pattern, pattern_alt;
  if (auto p = pathPatterns(in.q)) {
    pattern = std::move(p->first);
    pattern_alt = std::move(p->second);
  }
  MediaFileList out;
  // limit and offset are echoed back as the request gave them, after the record's bounds.
  out.limit = in.limit;
  out.offset = in.offset;
  std::vector<db::MediaFile> rows;
  if (in.probe == "failed") {
    out.total = TRY(q.CountUnreadableMediaFiles(ctx, lib.ID, in.status, in.match, pattern, pattern_alt));
    rows = TRY(q.ListUnreadableMediaFiles(ctx, lib.ID, in.status, in.match, pattern, pattern_alt, in.offset, in.limit));
  } else {
    out.total = TRY(q.CountMediaFiles(ctx, lib.ID, in.status, in.match, pattern, pattern_alt));
    rows = TRY(q.ListMediaFiles(ctx, lib.ID, in.status, in.match, pattern, pattern_alt, in.offset, in.limit));
  }
  out.unreadable =
      TRY(q.CountUnreadableMediaFiles(ctx, lib.ID, std::string("present"), std::nullopt, std::nullopt, std::nullopt));
  // Each row's relative path is taken against whichever of the library's roots holds it.
  auto roots = TRY(library::Roots(ctx, q, lib));
  out.items.reserve(rows.size());
  for (const auto& row : rows) out.items.push_back(mediaFileFromDB(library::RootOf(roots, row.Path), row));
  // Titles and recordings are added only after every row is built, each pass querying once for the
  // page.
  TRY(nameMatchedFiles(ctx, q, out.items));
  TRY(decorateRecordingFiles(ctx, env.lib->Recordings.get(), out.items));
  return out;
}

core::Result<MediaFileDetail> getFile(const core::Context& ctx, const LibEnv& env, int64_t id) {
  auto& q = env.q();
  auto [row, lib] = TRY(fileAndLibrary(ctx, q, id));
  MediaFileDetail out;
  // Assigns the MediaFile part of the detail; here the relative path is taken against lib.Path,
  // where the list uses the root holding each row.
  static_cast<MediaFile&>(out) = mediaFileFromDB(lib.Path, row);
  if (row.Probe) out.probe = probeReply(*row.Probe);
  // Episode fields are looked up only for files with no movie.
  if (!row.MovieID) {
    // A file without episodes is no failure: the fields stay out.
    if (auto ep = q.GetFileEpisode(ctx, row.ID)) {
      out.episodeId = ep->EpisodeID;
      out.showId = ep->ShowID;
      out.seasonNumber = ep->SeasonNumber;
      out.episodeNumber = ep->EpisodeNumber;
    }
  }
  // decorateRecordingFiles takes a vector of MediaFile, so a copy of the MediaFile part goes in
  // and only its recording is copied back.
  std::vector<MediaFile> one{out};
  TRY(decorateRecordingFiles(ctx, env.lib->Recordings.get(), one));
  out.recording = std::move(one.front().recording);
  return out;
}

core::Result<CandidateList> searchFileCandidates(const core::Context& ctx, const LibEnv& env, int64_t id,
                                                 const std::string& q, int64_t year) {
  auto [row, lib] = TRY(fileAndLibrary(ctx, env.q(), id));
  // Readiness is checked through tmdbReady before searching; its failure is returned as is.
  MatchFixer* fixer = env.lib->Fixer.get();
  TRY(tmdbReady(fixer));
  std::optional<int> y;
  // A year of 0 or less means no year filter.
  if (year > 0) y = static_cast<int>(year);
  std::string query = q;
  // With no query, the title and, when no year was asked for, an integer year come from the same
  // parsed guess the file's reply shows.
  if (query.empty()) {
    // The title as the file's reply shows it: the relative path for a guess
    // that can't be read.
    auto parsed = mediaFileFromDB(lib.Path, row).parsed;
    query = parsed.value("title", std::string());
    if (!y && parsed.contains("year") && parsed["year"].is_number_integer()) y = parsed["year"].get<int>();
  }
  return searchCandidates(ctx, *fixer, lib.Type, query, y);
}

core::Result<MediaFile> applyFileMatch(const core::Context& ctx, const LibEnv& env, int64_t id, int64_t tmdb_id,
                                       std::optional<int64_t> season, const std::vector<int64_t>& episodes) {
  auto [row, lib] = TRY(fileAndLibrary(ctx, env.q(), id));
  // A row with a non-empty ExtraKind is refused with 422 before the fixer is asked.
  if (row.ExtraKind && !row.ExtraKind->empty())
    return core::Fail(NewError(422, "this file is a trailer, which goes with its movie and isn't matched"));
  MatchFixer* fixer = env.lib->Fixer.get();
  TRY(tmdbReady(fixer));
  // Any Apply failure becomes a 422 carrying its message.
  if (auto done = fixer->Apply(ctx, tmdb_id, season, episodes, lib, row); !done)
    return core::Fail(NewError(422, done.error().message()));
  // The row is read again after Apply so the reply shows the new match state, and libraryChanged
  // is published for the file's library.
  auto fresh = TRY(env.q().GetMediaFile(ctx, row.ID));
  libraryChanged(env.bus, fresh.LibraryID);
  return mediaFileFromDB(lib.Path, fresh);
}

// ---------------------------------------------------------------- operations

void registerFiles(API& api, std::shared_ptr<LibraryDeps> lib) {
  // All four operations share one env from libEnv, captured by each handler.
  auto env = libEnv(api, std::move(lib));

  Register<ListFilesInput, MediaFileListOutput>(
      api,
      guarded({.method = "GET", .path = "/api/libraries/{id}/files", .operation_id = "listLibraryFiles",
               .summary = "List the video files in a library", .tags = {"files"}, .errors = {404}},
              Access::kSignedIn, *env),
      [env](httpd::Request& r, ListFilesInput& in) -> core::Result<MediaFileListOutput> {
        return MediaFileListOutput{TRY(listLibraryFiles(r.ctx, *env, in))};
      });

  Register<FileIDInput, MediaFileDetailOutput>(
      api,
      guarded({.method = "GET", .path = "/api/files/{id}", .operation_id = "getFile",
               .summary = "Get a video file with its full probe result", .tags = {"files"}, .errors = {404}},
              Access::kSignedIn, *env),
      [env](httpd::Request& r, FileIDInput& in) -> core::Result<MediaFileDetailOutput> {
        return MediaFileDetailOutput{TRY(getFile(r.ctx, *env, in.id))};
      });

  Register<SearchCandidatesInput, CandidateListOutput>(
      api,
      guarded({.method = "GET", .path = "/api/files/{id}/candidates", .operation_id = "searchFileCandidates",
               .summary = "Search TMDB for possible matches for a file", .tags = {"files"},
               .errors = {404, 502, 503}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, SearchCandidatesInput& in) -> core::Result<CandidateListOutput> {
        return CandidateListOutput{TRY(searchFileCandidates(r.ctx, *env, in.id, in.q, in.year))};
      });

  Register<ApplyMatchInput, MediaFileDetailOutput>(
      api,
      guarded({.method = "POST", .path = "/api/files/{id}/match", .operation_id = "applyFileMatch",
               .summary = "Match a file to a TMDB item chosen by the user",
               .description = "Links the file to the given movie or show and locks the match so automatic matching "
                              "leaves it alone.",
               .tags = {"files"}, .errors = {404, 503}},
              Access::kAdmin, *env),
      [env](httpd::Request& r, ApplyMatchInput& in) -> core::Result<MediaFileDetailOutput> {
        MediaFileDetailOutput out;
        // Only the MediaFile part of the detail is filled, so probe and episode fields stay empty
        // and omit_empty leaves them out of this reply.
        static_cast<MediaFile&>(out.body) =
            TRY(applyFileMatch(r.ctx, *env, in.id, in.body.tmdbId, in.body.season, in.body.episodes));
        return out;
      });
}

}  // namespace pellucine::api
